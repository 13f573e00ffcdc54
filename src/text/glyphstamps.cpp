#include "text/glyphstamps.h"

#include <algorithm>
#include <cstring>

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

// ((k * colour + (255 - k) * background) >> 8) within each channel mask.
struct Blender {
  uint32_t masks[3];
  explicit Blender(const TCustomDIBX& s) : masks{s.RedMask(), s.GreenMask(), s.BlueMask()} {}
  uint32_t operator()(uint32_t k, uint32_t colour, uint32_t background) const {
    uint32_t out = 0;
    for (uint32_t m : masks) {
      const uint64_t v = (uint64_t{k} * (colour & m) + uint64_t{255 - k} * (background & m)) >> 8;
      out |= static_cast<uint32_t>(v) & m;
    }
    return out;
  }
};

// The over operation on one pixel: m is the mask byte, s the colour pixel (null when the
// colour surface takes no colour).
inline void Over(uint8_t* s, int bytes, uint8_t* m, uint32_t q, uint32_t colour, const Blender& blend) {
  if (q == 255) {
    if (s) WriteColour(s, bytes, colour);
    *m = 255;
    return;
  }
  const uint32_t old = *m;
  const uint32_t now = old + q * (255 - old) / 255;
  *m = static_cast<uint8_t>(now);
  const uint32_t k = now == 0 ? 255 : q * 255 / now;
  if (s) WriteColour(s, bytes, blend(k, colour, ReadColour(s, bytes)));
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

void StampDilated(TCustomDIBX& glyph, TCustomDIBX& s, TCustomDIBX& m, int32_t x, int32_t y, uint32_t colour,
                  int32_t radius) {
  if (!IsMask(m) || glyph.StorageBitCount() != 8 || glyph.IsEmpty() || radius < 0) return;
  const TRect clip = JointClip(s, m);
  if (rects::Empty(clip)) return;
  const Rows g = RowsOf(glyph), d = RowsOf(s), k = RowsOf(m);
  if (!g.top || !k.top) return;
  const bool colourOn = IsColourTarget(s) && d.top;
  const Blender blend(s);
  const int64_t r = radius;
  // Inside: every target of the grown box lies within the clip, so no test per target.
  const bool inside = int64_t{x} - r >= clip.left && int64_t{y} - r >= clip.top &&
                      int64_t{x} + glyph.Width() + r <= clip.right && int64_t{y} + glyph.Height() + r <= clip.bottom;
  for (int32_t py = 0; py < glyph.Height(); ++py) {
    const uint8_t* row = g.At(0, py);
    for (int32_t px = 0; px < glyph.Width(); ++px) {
      const uint32_t q = row[px];
      if (!q) continue;
      for (int64_t oy = -r; oy <= r; ++oy) {
        const int64_t ty = int64_t{y} + py + oy;
        if (!inside && (ty < clip.top || ty >= clip.bottom)) continue;
        for (int64_t ox = -r; ox <= r; ++ox) {
          if (ox == 0 && oy == 0) continue;
          const int64_t tx = int64_t{x} + px + ox;
          if (!inside && (tx < clip.left || tx >= clip.right)) continue;
          const int32_t cx = static_cast<int32_t>(tx), cy = static_cast<int32_t>(ty);
          Over(colourOn ? d.At(cx, cy) : nullptr, d.bytes, k.At(cx, cy), q, colour, blend);
        }
      }
    }
  }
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
