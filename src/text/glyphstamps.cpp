#include "text/glyphstamps.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "render/dibx.h"

namespace qubo {

namespace {

std::array<uint8_t, 256> MakeTable(int level) {
  std::array<uint8_t, 256> t{};
  for (int g = 0; g < 256; ++g) {
    int v = 0;
    switch (level) {
      case 0:
        v = g ? 255 : 0;
        break;
      case 1: {
        static constexpr uint8_t kGray2[5] = {0, 79, 127, 207, 255};
        v = kGray2[std::min(g, 4)];
        break;
      }
      case 2: {
        const int c = std::min(g, 16);
        v = c == 0 ? 0 : 31 + 12 * c + (c >= 8 ? 32 : 0);
        break;
      }
      default: {
        const int c = std::min(g, 64);
        const int k = (c >= 8) + (c >= 24) + (c >= 40);
        v = c == 0 ? 0 : 15 + 3 * c + 16 * k;
        break;
      }
    }
    t[static_cast<size_t>(g)] = static_cast<uint8_t>(v);
  }
  return t;
}

// A glyph placed at (x, y) and cut to a clip: the first glyph pixel read, the first
// destination pixel written and the size of what is left.
struct Placement {
  int32_t gx = 0, gy = 0, dx = 0, dy = 0, w = 0, h = 0;
};

bool Place(const TCustomDIBX& glyph, int32_t x, int32_t y, const TRect& clip, Placement& p) {
  if (glyph.IsEmpty() || rects::Empty(clip)) return false;
  const int64_t l = std::max<int64_t>(x, clip.left), t = std::max<int64_t>(y, clip.top);
  const int64_t r = std::min<int64_t>(int64_t{x} + glyph.Width(), clip.right);
  const int64_t b = std::min<int64_t>(int64_t{y} + glyph.Height(), clip.bottom);
  if (r <= l || b <= t) return false;
  p.dx = static_cast<int32_t>(l);
  p.dy = static_cast<int32_t>(t);
  p.gx = static_cast<int32_t>(l - x);
  p.gy = static_cast<int32_t>(t - y);
  p.w = static_cast<int32_t>(r - l);
  p.h = static_cast<int32_t>(b - t);
  return true;
}

// Rows of a surface: the top row's address and the pitch, or null.
struct Rows {
  uint8_t* top = nullptr;
  int64_t pitch = 0;
  int bytes = 0;  // per pixel
  uint8_t* At(int32_t x, int32_t y) const { return top + y * pitch + int64_t{x} * bytes; }
};

Rows RowsOf(TCustomDIBX& s) {
  Rows r;
  if (s.IsEmpty()) return r;
  r.top = s.Lock(0, 0);
  r.pitch = s.Pitch();
  r.bytes = s.StorageBitCount() / 8;
  return r;
}

bool IsColourTarget(const TCustomDIBX& s) {
  const int bits = s.StorageBitCount();
  return bits == 16 || bits == 32;
}

bool IsMask(const TCustomDIBX& m) { return m.StorageBitCount() == 8; }

uint32_t ReadColour(const uint8_t* p, int bytes) {
  if (bytes == 2) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
  }
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

void WriteColour(uint8_t* p, int bytes, uint32_t v) {
  if (bytes == 2) {
    const uint16_t w = static_cast<uint16_t>(v);
    std::memcpy(p, &w, 2);
  } else {
    std::memcpy(p, &v, 4);
  }
}

// ((k * colour + (255 - k) * background) >> 8) within each channel mask. With the 8-8-8
// masks red and blue are computed together: each product stays below 65536, so the two
// channels cannot reach each other.
struct Blender {
  uint32_t masks[3];
  bool rgb888;
  explicit Blender(const TCustomDIBX& s)
      : masks{s.RedMask(), s.GreenMask(), s.BlueMask()},
        rgb888(masks[0] == 0xFF0000 && masks[1] == 0x00FF00 && masks[2] == 0x0000FF) {}
  uint32_t operator()(uint32_t k, uint32_t colour, uint32_t background) const {
    if (rgb888) {
      const uint32_t rb = ((k * (colour & 0xFF00FF) + (255 - k) * (background & 0xFF00FF)) >> 8) & 0xFF00FF;
      const uint32_t g = ((k * (colour & 0x00FF00) + (255 - k) * (background & 0x00FF00)) >> 8) & 0x00FF00;
      return rb | g;
    }
    uint32_t out = 0;
    for (uint32_t m : masks) {
      const uint64_t v = (uint64_t{k} * (colour & m) + uint64_t{255 - k} * (background & m)) >> 8;
      out |= static_cast<uint32_t>(v) & m;
    }
    return out;
  }
};

// The integer divisions of the over operation, by table: the mask after composing q over
// m (m + q * (255 - m) / 255) and the colour weight q * 255 / mask.
struct OverTables {
  uint8_t mask[256][256];
  uint8_t weight[256][256];
  OverTables() {
    for (uint32_t q = 0; q < 256; ++q)
      for (uint32_t m = 0; m < 256; ++m) {
        mask[q][m] = static_cast<uint8_t>(m + q * (255 - m) / 255);
        weight[q][m] = static_cast<uint8_t>(m == 0 ? 255 : std::min<uint32_t>(255, q * 255 / m));
      }
  }
};

const OverTables& Tables() {
  static const OverTables t;
  return t;
}

// The over operation on one pixel: m is the mask byte, s the colour pixel (null when the
// colour surface takes no colour).
inline void Over(uint8_t* s, int bytes, uint8_t* m, uint32_t q, uint32_t colour, const Blender& blend) {
  if (q == 255) {
    if (s) WriteColour(s, bytes, colour);
    *m = 255;
    return;
  }
  const OverTables& t = Tables();
  const uint8_t now = t.mask[q][*m];
  *m = now;
  if (s) WriteColour(s, bytes, blend(t.weight[q][now], colour, ReadColour(s, bytes)));
}

TRect JointClip(const TCustomDIBX& s, const TCustomDIBX& m) { return rects::Intersect(s.ClipRect(), m.ClipRect()); }

}  // namespace

const std::array<uint8_t, 256>& CoverageTable(int level) {
  static const std::array<uint8_t, 256> tables[4] = {MakeTable(0), MakeTable(1), MakeTable(2), MakeTable(3)};
  return tables[std::clamp(level, 0, 3)];
}

void StampSolid(TCustomDIBX& glyph, TCustomDIBX& s, int32_t x, int32_t y, uint32_t colour) {
  Placement p;
  if (!IsColourTarget(s) || glyph.StorageBitCount() != 8 || !Place(glyph, x, y, s.ClipRect(), p)) return;
  const Rows g = RowsOf(glyph), d = RowsOf(s);
  if (!g.top || !d.top) return;
  for (int32_t j = 0; j < p.h; ++j) {
    const uint8_t* q = g.At(p.gx, p.gy + j);
    uint8_t* o = d.At(p.dx, p.dy + j);
    for (int32_t i = 0; i < p.w; ++i, o += d.bytes)
      if (q[i]) WriteColour(o, d.bytes, colour);
  }
}

void StampMax(TCustomDIBX& glyph, TCustomDIBX& m, int32_t x, int32_t y) {
  Placement p;
  if (!IsMask(m) || glyph.StorageBitCount() != 8 || !Place(glyph, x, y, m.ClipRect(), p)) return;
  const Rows g = RowsOf(glyph), d = RowsOf(m);
  if (!g.top || !d.top) return;
  for (int32_t j = 0; j < p.h; ++j) {
    const uint8_t* q = g.At(p.gx, p.gy + j);
    uint8_t* o = d.At(p.dx, p.dy + j);
    for (int32_t i = 0; i < p.w; ++i) o[i] = std::max(o[i], q[i]);
  }
}

void StampMask(TCustomDIBX& glyph, TCustomDIBX& m, int32_t x, int32_t y) {
  Placement p;
  if (!IsMask(m) || glyph.StorageBitCount() != 8 || !Place(glyph, x, y, m.ClipRect(), p)) return;
  const Rows g = RowsOf(glyph), d = RowsOf(m);
  if (!g.top || !d.top) return;
  for (int32_t j = 0; j < p.h; ++j) {
    const uint8_t* q = g.At(p.gx, p.gy + j);
    uint8_t* o = d.At(p.dx, p.dy + j);
    for (int32_t i = 0; i < p.w; ++i)
      if (q[i]) o[i] = 255;
  }
}

void StampBlend(TCustomDIBX& glyph, TCustomDIBX& s, int32_t x, int32_t y, uint32_t colour, uint32_t background) {
  Placement p;
  if (!IsColourTarget(s) || glyph.StorageBitCount() != 8 || !Place(glyph, x, y, s.ClipRect(), p)) return;
  const Rows g = RowsOf(glyph), d = RowsOf(s);
  if (!g.top || !d.top) return;
  const Blender blend(s);
  for (int32_t j = 0; j < p.h; ++j) {
    const uint8_t* q = g.At(p.gx, p.gy + j);
    uint8_t* o = d.At(p.dx, p.dy + j);
    for (int32_t i = 0; i < p.w; ++i, o += d.bytes) {
      if (q[i] == 255)
        WriteColour(o, d.bytes, colour);
      else if (q[i])
        WriteColour(o, d.bytes, blend(q[i], colour, background));
    }
  }
}

void StampOver(TCustomDIBX& glyph, TCustomDIBX& s, TCustomDIBX& m, int32_t x, int32_t y, uint32_t colour) {
  Placement p;
  if (!IsMask(m) || glyph.StorageBitCount() != 8 || !Place(glyph, x, y, JointClip(s, m), p)) return;
  const Rows g = RowsOf(glyph), d = RowsOf(s), k = RowsOf(m);
  if (!g.top || !k.top) return;
  const bool colourOn = IsColourTarget(s) && d.top;
  const Blender blend(s);
  for (int32_t j = 0; j < p.h; ++j) {
    const uint8_t* q = g.At(p.gx, p.gy + j);
    uint8_t* o = colourOn ? d.At(p.dx, p.dy + j) : nullptr;
    uint8_t* mm = k.At(p.dx, p.dy + j);
    for (int32_t i = 0; i < p.w; ++i) {
      if (q[i]) Over(o ? o + int64_t{i} * d.bytes : nullptr, d.bytes, mm + i, q[i], colour, blend);
    }
  }
}

// StampDilated applies, for every glyph pixel p in raster order and every offset o, the over
// operation at p + o. Each operation touches only its own target, so the operations a target
// t receives are those of the glyph pixels in the window around t, in raster order of the
// glyph pixels. A full-coverage operation sets the target outright, so only the operations
// after the window's last full pixel matter; those are applied here target by target, from
// that pixel (or from the target's own state when there is none) to the window's end, visiting
// only the partly covered pixels (kept per row as a list, with an index by column). The result
// is the same as applying every operation in its order.
namespace {

struct DilationTables {
  std::vector<int32_t> lastFull;     // per glyph pixel: last full column at or left of it, or -1
  std::vector<int32_t> firstPartial; // per row, columns 0..gw: index of the first partial pixel at or right of it
  std::vector<uint8_t> partialQ;     // the coverage of the partly covered pixels in raster order
  std::vector<int32_t> coveredRows;  // per row: 1 when any pixel is covered
};

// The last full pixel in raster order of the window rows [y0, y1] x columns [x0, x1], leaving
// out the centre (cx, cy).
inline bool LastFullInWindow(const int32_t* table, int32_t gw, int32_t x0, int32_t x1, int32_t y0, int32_t y1,
                             int32_t cx, int32_t cy, int32_t& fx, int32_t& fy) {
  for (int32_t y = y1; y >= y0; --y) {
    const int32_t* row = table + int64_t{y} * gw;
    int32_t c = row[x1];
    if (c >= x0 && y == cy && c == cx) c = c > 0 ? row[c - 1] : -1;
    if (c >= x0) {
      fx = c;
      fy = y;
      return true;
    }
  }
  return false;
}

// Colour arithmetic of the dilation: none (the mask alone), the 8-8-8 masks, or any masks.
struct NoColour {
  static constexpr bool kOn = false;
  uint32_t operator()(uint32_t, uint32_t, uint32_t) const { return 0; }
};
struct Rgb888Colour {
  static constexpr bool kOn = true;
  uint32_t operator()(uint32_t k, uint32_t colour, uint32_t background) const {
    const uint32_t rb = ((k * (colour & 0xFF00FF) + (255 - k) * (background & 0xFF00FF)) >> 8) & 0xFF00FF;
    const uint32_t g = ((k * (colour & 0x00FF00) + (255 - k) * (background & 0x00FF00)) >> 8) & 0x00FF00;
    return rb | g;
  }
};
struct MaskedColour {
  static constexpr bool kOn = true;
  const Blender* blend;
  uint32_t operator()(uint32_t k, uint32_t colour, uint32_t background) const { return (*blend)(k, colour, background); }
};

struct DilationJob {
  const Rows *g, *d, *k;
  int32_t x, y, gw, gh, r;
  int64_t tx0, tx1, ty0, ty1;
  uint32_t colour;
};

template <class Colour>
void DilateTargets(const DilationJob& job, const DilationTables& t, Colour blend) {
  const OverTables& tables = Tables();
  const int32_t gw = job.gw, gh = job.gh, r = job.r;
  const Rows &d = *job.d, &k = *job.k;
  const int32_t* lastFull = t.lastFull.data();
  const int32_t* firstPartial = t.firstPartial.data();
  const uint8_t* partialQ = t.partialQ.data();
  const int64_t fpPitch = int64_t{gw} + 1;
  for (int64_t ty = job.ty0; ty < job.ty1; ++ty) {
    const int32_t wy0 = static_cast<int32_t>(std::max<int64_t>(0, ty - r));
    const int32_t wy1 = static_cast<int32_t>(std::min<int64_t>(gh - 1, ty + r));
    if (wy0 > wy1) continue;
    bool any = false;
    for (int32_t py = wy0; py <= wy1 && !any; ++py) any = t.coveredRows[static_cast<size_t>(py)] != 0;
    if (!any) continue;
    const int32_t cy = static_cast<int32_t>(ty);
    const int32_t dy = static_cast<int32_t>(int64_t{job.y} + ty);
    uint8_t* maskRow = k.At(0, dy);
    uint8_t* colourRow = Colour::kOn ? d.At(0, dy) : nullptr;
    for (int64_t tx = job.tx0; tx < job.tx1; ++tx) {
      const int32_t wx0 = static_cast<int32_t>(std::max<int64_t>(0, tx - r));
      const int32_t wx1 = static_cast<int32_t>(std::min<int64_t>(gw - 1, tx + r));
      if (wx0 > wx1) continue;
      const int32_t cx = static_cast<int32_t>(tx);
      const int32_t dx = static_cast<int32_t>(int64_t{job.x} + tx);
      uint8_t* mp = maskRow + dx;
      uint8_t* sp = Colour::kOn ? colourRow + int64_t{dx} * d.bytes : nullptr;
      // The centre's own partial pixel, which the window leaves out (-1: none).
      int32_t skip = -1;
      if (cy >= 0 && cy < gh && cx >= 0 && cx < gw) {
        const int32_t i = firstPartial[int64_t{cy} * fpPitch + cx];
        if (i < firstPartial[int64_t{cy} * fpPitch + cx + 1]) skip = i;
      }
      uint32_t mv, sv = 0;
      int32_t fx, fy, sx, sy;
      if (LastFullInWindow(lastFull, gw, wx0, wx1, wy0, wy1, cx, cy, fx, fy)) {
        // From a full pixel on the mask stays 255 (m + q * 0 / 255) and the colour weight is
        // q * 255 / 255 = q: only the colour moves.
        *mp = 255;
        if (!Colour::kOn) continue;
        sv = job.colour;
        for (int32_t py = fy; py <= wy1; ++py) {
          const int32_t* fp = firstPartial + int64_t{py} * fpPitch;
          const int32_t end = fp[wx1 + 1];
          for (int32_t i = fp[py == fy ? fx + 1 : wx0]; i < end; ++i)
            if (i != skip) sv = blend(partialQ[i], job.colour, sv);
        }
        WriteColour(sp, d.bytes, sv);
        continue;
      } else {
        sx = wx0, sy = wy0;
        // Nothing partial in the window either: the target is untouched.
        bool partial = false;
        for (int32_t py = wy0; py <= wy1 && !partial; ++py) {
          const int32_t* fp = firstPartial + int64_t{py} * fpPitch;
          const int32_t n = fp[wx1 + 1] - fp[wx0];
          partial = n > 1 || (n == 1 && fp[wx0] != skip);
        }
        if (!partial) continue;
        mv = *mp;
        if (Colour::kOn) sv = ReadColour(sp, d.bytes);
      }
      for (int32_t py = sy; py <= wy1; ++py) {
        const int32_t* fp = firstPartial + int64_t{py} * fpPitch;
        const int32_t end = fp[wx1 + 1];
        for (int32_t i = fp[py == sy ? sx : wx0]; i < end; ++i) {
          if (i == skip) continue;
          const uint32_t c = partialQ[i];
          mv = tables.mask[c][mv];
          if (Colour::kOn) sv = blend(tables.weight[c][mv], job.colour, sv);
        }
      }
      *mp = static_cast<uint8_t>(mv);
      if (Colour::kOn) WriteColour(sp, d.bytes, sv);
    }
  }
}

}  // namespace

void StampDilated(TCustomDIBX& glyph, TCustomDIBX& s, TCustomDIBX& m, int32_t x, int32_t y, uint32_t colour,
                  int32_t radius) {
  if (!IsMask(m) || glyph.StorageBitCount() != 8 || glyph.IsEmpty() || radius < 0) return;
  const TRect clip = JointClip(s, m);
  if (rects::Empty(clip)) return;
  const Rows g = RowsOf(glyph), d = RowsOf(s), k = RowsOf(m);
  if (!g.top || !k.top) return;
  const bool colourOn = IsColourTarget(s) && d.top;
  const Blender blend(s);
  const int32_t gw = glyph.Width(), gh = glyph.Height(), r = radius;

  thread_local DilationTables t;
  t.lastFull.resize(static_cast<size_t>(gw) * static_cast<size_t>(gh));
  t.firstPartial.resize((static_cast<size_t>(gw) + 1) * static_cast<size_t>(gh));
  t.coveredRows.assign(static_cast<size_t>(gh), 0);
  t.partialQ.clear();
  for (int32_t py = 0; py < gh; ++py) {
    const uint8_t* q = g.At(0, py);
    int32_t* full = t.lastFull.data() + int64_t{py} * gw;
    int32_t* fp = t.firstPartial.data() + int64_t{py} * (int64_t{gw} + 1);
    int32_t lf = -1;
    for (int32_t px = 0; px < gw; ++px) {
      fp[px] = static_cast<int32_t>(t.partialQ.size());
      if (q[px] == 255) lf = px;
      if (q[px]) t.coveredRows[static_cast<size_t>(py)] = 1;
      if (q[px] && q[px] != 255) t.partialQ.push_back(q[px]);
      full[px] = lf;
    }
    fp[gw] = static_cast<int32_t>(t.partialQ.size());
  }

  // Targets: the glyph box grown by r, within the clip (glyph coordinates).
  DilationJob job{&g, &d, &k, x, y, gw, gh, r, 0, 0, 0, 0, colour};
  job.tx0 = std::max<int64_t>(-int64_t{r}, int64_t{clip.left} - x);
  job.tx1 = std::min<int64_t>(int64_t{gw} + r, int64_t{clip.right} - x);
  job.ty0 = std::max<int64_t>(-int64_t{r}, int64_t{clip.top} - y);
  job.ty1 = std::min<int64_t>(int64_t{gh} + r, int64_t{clip.bottom} - y);
  if (!colourOn)
    DilateTargets(job, t, NoColour{});
  else if (blend.rgb888)
    DilateTargets(job, t, Rgb888Colour{});
  else
    DilateTargets(job, t, MaskedColour{&blend});
}

void CopyCoverage(TCustomDIBX& glyph, TCustomDIBX& m, int32_t x, int32_t y) {
  Placement p;
  if (!IsMask(m) || glyph.StorageBitCount() != 8 || !Place(glyph, x, y, m.ClipRect(), p)) return;
  const Rows g = RowsOf(glyph), d = RowsOf(m);
  if (!g.top || !d.top) return;
  for (int32_t j = 0; j < p.h; ++j)
    std::memcpy(d.At(p.dx, p.dy + j), g.At(p.gx, p.gy + j), static_cast<size_t>(p.w));
}

void FillBand(TCustomDIBX& dest, const TRect& r, uint32_t value) {
  const int bits = dest.StorageBitCount();
  if (bits != 8 && bits != 16 && bits != 32) return;
  const TRect c = rects::Intersect(r, dest.ClipRect());
  if (rects::Empty(c)) return;
  const Rows d = RowsOf(dest);
  if (!d.top) return;
  for (int32_t y = c.top; y < c.bottom; ++y) {
    uint8_t* o = d.At(c.left, y);
    if (bits == 8) {
      std::memset(o, static_cast<int>(value & 0xFF), static_cast<size_t>(c.right - c.left));
    } else {
      for (int32_t x = c.left; x < c.right; ++x, o += d.bytes) WriteColour(o, d.bytes, value);
    }
  }
}

}  // namespace qubo
