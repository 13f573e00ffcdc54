// Region files and the winding-rule rasteriser of map images.

#include "render/regionshapes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "render/dibx.h"
#include "support/errors.h"

namespace qubo {

// ---- The region file

namespace {

// A forward-only reader of little-endian fields over a byte buffer. Each read first checks that
// enough bytes are left, so pos_ never passes size_ and Left() cannot wrap.
class TRegionParser {
 public:
  TRegionParser(const uint8_t* data, size_t size) : p_(data), size_(size) {}
  size_t Offset() const { return pos_; }
  size_t Left() const { return size_ - pos_; }
  // Every parse error goes through here as "offset N: what", where N is the byte offset the caller
  // passes.
  [[noreturn]] void Fail(size_t at, const std::string& what) const {
    throw FormatError("offset " + std::to_string(at) + ": " + what);
  }
  void Need(size_t n, const char* what) const {
    // A short read is reported at pos_, the start of the field that could not be read.
    if (Left() < n) Fail(pos_, std::string("cut short in ") + what);
  }
  int32_t I32(const char* what) {
    Need(4, what);
    // Bytes 01 00 00 80 give 0x80000001, which the cast turns into -2147483647.
    const uint32_t v = uint32_t{p_[pos_]} | uint32_t{p_[pos_ + 1]} << 8 | uint32_t{p_[pos_ + 2]} << 16 |
                       uint32_t{p_[pos_ + 3]} << 24;
    pos_ += 4;
    return static_cast<int32_t>(v);
  }
  uint8_t U8(const char* what) {
    Need(1, what);
    return p_[pos_++];
  }
  void Bytes(std::string& out, size_t n, const char* what) {
    Need(n, what);
    out.assign(reinterpret_cast<const char*>(p_ + pos_), n);
    pos_ += n;
  }
  // Copies everything not yet read and leaves the parser at the end; it is empty when the regions
  // used up the whole buffer.
  std::vector<uint8_t> Rest() {
    std::vector<uint8_t> out(p_ + pos_, p_ + size_);
    pos_ = size_;
    return out;
  }

 private:
  const uint8_t* p_;
  size_t size_;
  size_t pos_ = 0;
};

// The fewest bytes a region takes: name count, kind, point count.
constexpr size_t kMinRegionBytes = 4 + 1 + 4;

}  // namespace

// Reads the count, then each region as name length, name bytes, kind byte, and then either four
// bounds or a point count with its points. Whatever follows is kept as the tail.
TRegionFile ReadRegionFile(const uint8_t* data, size_t size) {
  TRegionParser in(data, size);
  TRegionFile file;
  const size_t countAt = in.Offset();
  const int32_t count = in.I32("the region count");
  // A count of zero or below reads no regions, but its exact value is kept so the file can be
  // written back unchanged.
  if (count <= 0) file.emptyCount = count;
  if (count > 0) {
    // Each region takes at least 9 bytes, so with 100 bytes left at most 11 regions fit. The count
    // is checked before reserve so a huge count allocates nothing.
    if (static_cast<uint64_t>(count) > in.Left() / kMinRegionBytes)
      in.Fail(countAt, "region count " + std::to_string(count) + " past the end of the file");
    file.regions.reserve(static_cast<size_t>(count));
  }
  for (int32_t i = 0; i < count; ++i) {
    TMapRegion r;
    const size_t nameAt = in.Offset();
    const int32_t n = in.I32("a region name");
    if (n > 0) {
      // This check reports the offset of the length field itself, not the later offset at which
      // Bytes would fail.
      if (static_cast<uint64_t>(n) > in.Left()) in.Fail(nameAt, "name length " + std::to_string(n) + " past the end");
      in.Bytes(r.name, static_cast<size_t>(n), "a region name");
    } else {
      // Lengths of zero or below read no bytes and are kept as given.
      r.emptyNameCount = n;
    }
    r.kind = in.U8("a region kind");
    // Kinds 0 and 1 store four 32-bit bounds; any other kind stores points.
    if (!r.IsPolygon()) {
      r.left = in.I32("a region's bounds");
      r.top = in.I32("a region's bounds");
      r.right = in.I32("a region's bounds");
      r.bottom = in.I32("a region's bounds");
    } else {
      const size_t mAt = in.Offset();
      const int32_t m = in.I32("a point count");
      if (m < 0) in.Fail(mAt, "negative point count " + std::to_string(m));
      // Each point is 8 bytes, so the count is checked against the bytes left before resize
      // allocates anything.
      if (static_cast<uint64_t>(m) > in.Left() / 8)
        in.Fail(mAt, "point count " + std::to_string(m) + " past the end of the file");
      r.points.resize(static_cast<size_t>(m));
      for (TRegionPoint& pt : r.points) {
        pt.x = in.I32("a point");
        pt.y = in.I32("a point");
      }
    }
    file.regions.push_back(std::move(r));
  }
  file.tail = in.Rest();
  return file;
}

// ---- The rasteriser

namespace {

constexpr int64_t kI32Min = std::numeric_limits<int32_t>::min();
constexpr int64_t kI32Max = std::numeric_limits<int32_t>::max();

// Narrows a 64-bit coordinate to the int32 range that TRect holds.
int32_t Clamp32(int64_t v) { return static_cast<int32_t>(std::clamp(v, kI32Min, kI32Max)); }

// The first pixel whose centre lies at or right of x.
int64_t FirstPixelFrom(long double x) { return static_cast<int64_t>(std::ceil(x - 0.5L)); }

// Where an edge crosses a row's centre line, together with that edge's winding direction.
struct TCrossing {
  long double x;
  int32_t dir;
};

// One buffer per thread that every polygon RowSpans call on that thread clears and refills. Rows
// then reuse its capacity instead of allocating each time.
std::vector<TCrossing>& CrossingScratch() {
  thread_local std::vector<TCrossing> scratch;
  return scratch;
}

}  // namespace

// Kind 0 becomes a rectangle, 1 an ellipse, and any other kind a polygon of the stored points.
TWindingShape::TWindingShape(const TMapRegion& r) {
  if (r.kind == 0)
    *this = Rectangle(r.left, r.top, r.right, r.bottom);
  else if (r.kind == 1)
    *this = Ellipse(r.left, r.top, r.right, r.bottom);
  else
    *this = Polygon(r.points);
}

TWindingShape TWindingShape::Rectangle(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  TWindingShape s;
  s.kind_ = Kind::Rect;
  // Inclusive bounds become a half-open box in 64 bits. For example, left 5 and right 2 give left_
  // 2 and right_ 6, which is four columns. A right of INT32_MAX plus one cannot overflow here.
  s.left_ = std::min(left, right), s.right_ = int64_t{std::max(left, right)} + 1;
  s.top_ = std::min(top, bottom), s.bottom_ = int64_t{std::max(top, bottom)} + 1;
  return s;
}

TWindingShape TWindingShape::Ellipse(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  TWindingShape s = Rectangle(left, top, right, bottom);
  s.kind_ = Kind::Ellipse;
  return s;
}

TWindingShape TWindingShape::Polygon(const std::vector<TRegionPoint>& points) {
  TWindingShape s;
  // Fewer than three points encloses nothing, so the shape stays Empty.
  if (points.size() < 3) return s;
  s.kind_ = Kind::Polygon;
  // The box is the min and max of the points without +1. Spans end at the first pixel centre at or
  // right of a crossing, so they never reach the largest x.
  s.left_ = s.right_ = points[0].x;
  s.top_ = s.bottom_ = points[0].y;
  for (size_t i = 0; i < points.size(); ++i) {
    const TRegionPoint& a = points[i];
    const TRegionPoint& b = points[(i + 1) % points.size()];
    s.left_ = std::min<int64_t>(s.left_, a.x), s.right_ = std::max<int64_t>(s.right_, a.x);
    s.top_ = std::min<int64_t>(s.top_, a.y), s.bottom_ = std::max<int64_t>(s.bottom_, a.y);
    if (a.y == b.y) continue;  // a level edge crosses no row centre
    Edge e;
    const bool down = a.y < b.y;
    const TRegionPoint& lo = down ? a : b;
    const TRegionPoint& hi = down ? b : a;
    e.ya = lo.y, e.yb = hi.y;
    e.xa = lo.x;
    // The x difference is taken in 64 bits before dividing. For example, an edge from (0,0) to
    // (10,4) gets slope 2.5.
    e.slope = static_cast<long double>(int64_t{hi.x} - lo.x) / static_cast<long double>(e.yb - e.ya);
    e.dir = down ? 1 : -1;
    s.edges_.push_back(e);
  }
  // When every edge is level, no row centre is crossed and the shape is treated as empty.
  if (s.edges_.empty()) s.kind_ = Kind::Empty;
  return s;
}

TRect TWindingShape::Bounds() const {
  // A zero-width or zero-height box yields an empty TRect rather than a degenerate one.
  if (kind_ == Kind::Empty || right_ <= left_ || bottom_ <= top_) return TRect{};
  return rects::Make(Clamp32(left_), Clamp32(top_), Clamp32(right_), Clamp32(bottom_));
}

bool TWindingShape::Contains(int32_t x, int32_t y) const {
  if (kind_ == Kind::Empty || x < left_ || x >= right_ || y < top_ || y >= bottom_) return false;
  switch (kind_) {
    case Kind::Rect:
      return true;
    case Kind::Polygon: {
      // The winding number left of the pixel's centre, as RowSpans counts it.
      const long double yc = static_cast<long double>(y) + 0.5L;
      int32_t winding = 0;
      for (const Edge& e : edges_) {
        // Edges are half-open in y, so a vertex shared by two edges is counted once. RowSpans uses
        // the same test.
        if (yc < static_cast<long double>(e.ya) || yc >= static_cast<long double>(e.yb)) continue;
        const long double xc = e.xa + (yc - static_cast<long double>(e.ya)) * e.slope;
        // Adds the direction of each crossing at or left of x + 0.5. This is the winding RowSpans
        // has reached when it gets to pixel x, so both agree on the result.
        if (FirstPixelFrom(xc) <= x) winding += e.dir;
      }
      return winding != 0;
    }
    default: {
      int64_t x0 = 0, x1 = 0;
      return EllipseRow(y, x0, x1) && x >= x0 && x < x1;
    }
  }
}

bool TWindingShape::EllipseRow(int64_t y, int64_t& x0, int64_t& x1) const {
  const long double cx = (static_cast<long double>(left_) + static_cast<long double>(right_)) / 2;
  const long double cy = (static_cast<long double>(top_) + static_cast<long double>(bottom_)) / 2;
  const long double rx = static_cast<long double>(right_ - left_) / 2;
  const long double ry = static_cast<long double>(bottom_ - top_) / 2;
  const long double dy = (static_cast<long double>(y) + 0.5L - cy) / ry;
  const long double q = 1 - dy * dy;
  // Rows beyond the vertical radius make q negative. The negated test also rejects NaN.
  if (!(q >= 0)) return false;
  const long double half = rx * std::sqrt(q);
  x0 = std::max(FirstPixelFrom(cx - half), left_);
  // The last pixel whose centre is at or left of cx + half, plus one for the exclusive end.
  x1 = std::min(static_cast<int64_t>(std::floor(cx + half - 0.5L)) + 1, right_);
  return x1 > x0;
}

void TWindingShape::RowSpans(int64_t y, std::vector<TPixelSpan>& out) const {
  out.clear();
  if (kind_ == Kind::Empty || y < top_ || y >= bottom_) return;
  switch (kind_) {
    case Kind::Rect:
      out.push_back({left_, right_});
      return;
    case Kind::Ellipse: {
      int64_t x0 = 0, x1 = 0;
      if (EllipseRow(y, x0, x1)) out.push_back({x0, x1});
      return;
    }
    case Kind::Polygon: {
      std::vector<TCrossing>& cross = CrossingScratch();
      cross.clear();
      const long double yc = static_cast<long double>(y) + 0.5L;
      for (const Edge& e : edges_) {
        if (yc < static_cast<long double>(e.ya) || yc >= static_cast<long double>(e.yb)) continue;
        cross.push_back({e.xa + (yc - static_cast<long double>(e.ya)) * e.slope, e.dir});
      }
      std::sort(cross.begin(), cross.end(), [](const TCrossing& a, const TCrossing& b) { return a.x < b.x; });
      int32_t winding = 0;
      int64_t start = 0;
      for (const TCrossing& c : cross) {
        const int32_t before = winding;
        winding += c.dir;
        // A run opens when the winding leaves zero and closes when it returns to zero. Each edge
        // becomes the first pixel centre at or right of its crossing.
        if (before == 0 && winding != 0) {
          start = FirstPixelFrom(c.x);
        } else if (before != 0 && winding == 0) {
          const int64_t end = FirstPixelFrom(c.x);
          // Two crossings between the same pair of pixel centres cover no pixel and are dropped.
          if (end <= start) continue;
          // Crossings are sorted, so a new run cannot start before the last one ended, but it can
          // start exactly there. For example, ends at 3.2 and a restart at 3.4 both map to pixel
          // 3, so the two runs are merged.
          if (!out.empty() && out.back().x1 >= start)
            out.back().x1 = std::max(out.back().x1, end);
          else
            out.push_back({start, end});
        }
      }
      return;
    }
    default:
      return;
  }
}

void TWindingShape::ForEachSpan(const TRect& area, int64_t dx, int64_t dy,
                                const std::function<void(int32_t, int32_t, int32_t)>& each) const {
  if (kind_ == Kind::Empty || rects::Empty(area)) return;
  // Only rows where the area and the moved box overlap are visited. Shapes whose columns miss the
  // area return before any row is scanned.
  const int64_t y0 = std::max<int64_t>(area.top, top_ + dy), y1 = std::min<int64_t>(area.bottom, bottom_ + dy);
  if (y1 <= y0 || std::max<int64_t>(area.left, left_ + dx) >= std::min<int64_t>(area.right, right_ + dx)) return;
  std::vector<TPixelSpan> spans;
  for (int64_t y = y0; y < y1; ++y) {
    // Spans are computed in the shape's own coordinates, then moved by dx and clipped. After
    // clipping they lie within the area's int32 bounds.
    RowSpans(y - dy, spans);
    for (const TPixelSpan& s : spans) {
      const int64_t a = std::max<int64_t>(s.x0 + dx, area.left), b = std::min<int64_t>(s.x1 + dx, area.right);
      if (b > a) each(static_cast<int32_t>(y), static_cast<int32_t>(a), static_cast<int32_t>(b));
    }
  }
}

void TWindingShape::Fill(TCustomDIBX& mask, int64_t dx, int64_t dy, uint8_t value) const {
  // Only 8-bit surfaces are filled, where one byte per pixel makes x1 - x0 the memset length.
  if (mask.BitCount() != 8 || mask.IsEmpty()) return;
  ForEachSpan(mask.ClipRect(), dx, dy, [&](int32_t y, int32_t x0, int32_t x1) {
    // Each span locks the surface at its first pixel and unlocks it after writing. A null pointer
    // skips that span.
    if (uint8_t* row = mask.Lock(x0, y)) {
      std::memset(row, value, static_cast<size_t>(x1 - x0));
      mask.Unlock();
    }
  });
}

}  // namespace qubo
