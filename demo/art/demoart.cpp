// Draws the demo's pictures into PNG files and writes the descriptions qubo-tool image build
// turns into layered images. Everything is computed here: the demo carries no picture data.
//
//   demo-art OUTDIR

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>

#include "render/pixelstore.h"
#include "render/pngdump.h"

namespace {

using qubo::TDIBSurface;

constexpr int kWidth = 640;
constexpr int kHeight = 480;

struct Rgb {
  double r, g, b;
};

Rgb Mix(Rgb a, Rgb b, double t) {
  t = std::fmin(1.0, std::fmax(0.0, t));
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

uint8_t Byte(double v) { return static_cast<uint8_t>(std::lround(std::fmin(255.0, std::fmax(0.0, v)))); }

void Put(TDIBSurface& s, int x, int y, Rgb c) {
  if (x < 0 || y < 0 || x >= s.Width() || y >= s.Height()) return;
  uint8_t* p = s.Row(y) + x * 3;  // 24-bit storage: blue, green, red
  p[0] = Byte(c.b);
  p[1] = Byte(c.g);
  p[2] = Byte(c.r);
}

Rgb Get(const TDIBSurface& s, int x, int y) {
  const uint8_t* p = s.Row(y) + x * 3;
  return {double(p[2]), double(p[1]), double(p[0])};
}

// Blends c over the pixel with coverage a (0..1).
void Blend(TDIBSurface& s, int x, int y, Rgb c, double a) {
  if (x < 0 || y < 0 || x >= s.Width() || y >= s.Height() || a <= 0) return;
  Put(s, x, y, Mix(Get(s, x, y), c, a));
}

// A filled disc with a soft one-pixel edge.
void Disc(TDIBSurface& s, double cx, double cy, double radius, Rgb c, double alpha = 1.0) {
  for (int y = int(cy - radius - 2); y <= int(cy + radius + 2); ++y)
    for (int x = int(cx - radius - 2); x <= int(cx + radius + 2); ++x) {
      const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
      Blend(s, x, y, c, alpha * std::fmin(1.0, std::fmax(0.0, radius - d + 0.5)));
    }
}

// A small deterministic generator, so every build draws the same stars.
struct Lcg {
  uint32_t v;
  double Next() {
    v = v * 1664525u + 1013904223u;
    return double(v >> 8) / double(1u << 24);
  }
};

// The title: a night sky over hills, a moon and a band for the title caption.
void DrawTitle(TDIBSurface& s) {
  const Rgb top{12, 16, 48}, horizon{92, 60, 120};
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) Put(s, x, y, Mix(top, horizon, double(y) / (kHeight * 0.75)));
  Lcg rng{20261213};
  for (int i = 0; i < 160; ++i) {
    const double x = rng.Next() * kWidth, y = rng.Next() * kHeight * 0.6, b = 0.4 + 0.6 * rng.Next();
    const double size = 0.6 + rng.Next();
    if (std::hypot(x - 500, y - 110) > 52) Disc(s, x, y, size, {255, 250, 230}, b);  // none behind the moon
  }
  // A crescent: the moon's disc less a disc beside it, both with soft edges.
  for (int y = 50; y < 170; ++y)
    for (int x = 440; x < 560; ++x) {
      const double moon = std::fmin(1.0, std::fmax(0.0, 48 - std::hypot(x + 0.5 - 500, y + 0.5 - 110) + 0.5));
      const double shade = std::fmin(1.0, std::fmax(0.0, 44 - std::hypot(x + 0.5 - 522, y + 0.5 - 98) + 0.5));
      Blend(s, x, y, {255, 244, 200}, moon * (1.0 - shade));
    }
  for (int x = 0; x < kWidth; ++x) {
    const double h1 = 360 + 30 * std::sin(x / 90.0) + 12 * std::sin(x / 23.0);
    const double h2 = 400 + 20 * std::sin(x / 60.0 + 1.3);
    for (int y = int(h1); y < kHeight; ++y) Put(s, x, y, Mix({40, 30, 70}, {20, 18, 40}, (y - h1) / 120));
    for (int y = int(h2); y < kHeight; ++y) Put(s, x, y, Mix({24, 40, 52}, {10, 16, 24}, (y - h2) / 80));
  }
  for (int y = 170; y < 250; ++y)
    for (int x = 80; x < 560; ++x) Blend(s, x, y, {255, 255, 255}, 0.18);
}

// A daytime scene: sky, clouds, a path between lawns.
void DrawField(TDIBSurface& s) {
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) Put(s, x, y, Mix({110, 170, 240}, {210, 230, 250}, double(y) / 300));
  Lcg rng{7};
  for (int i = 0; i < 6; ++i) {
    const double cx = 60 + rng.Next() * 520, cy = 50 + rng.Next() * 120;
    for (int k = 0; k < 5; ++k) Disc(s, cx + k * 18 - 36, cy + 6 * std::sin(k * 1.7), 22 - std::abs(k - 2) * 3, {255, 255, 255}, 0.9);
  }
  for (int y = 300; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const double half = 20 + (y - 300) * 1.1;
      const bool path = std::abs(x - 320.0) < half;
      Put(s, x, y, path ? Mix({220, 200, 160}, {190, 170, 130}, (y - 300) / 180.0) : Mix({90, 170, 80}, {50, 120, 50}, (y - 300) / 180.0));
    }
}

// A character: a simple figure on a transparent plane (the alpha plane is drawn alongside).
void DrawCharacter(TDIBSurface& s) {
  s.CreateAlpha();
  TDIBSurface& a = *s.Alpha();
  auto part = [&](double cx, double cy, double rx, double ry, Rgb c) {
    for (int y = int(cy - ry - 2); y <= int(cy + ry + 2); ++y)
      for (int x = int(cx - rx - 2); x <= int(cx + rx + 2); ++x) {
        if (x < 0 || y < 0 || x >= s.Width() || y >= s.Height()) continue;
        const double d = std::hypot((x + 0.5 - cx) / rx, (y + 0.5 - cy) / ry);
        const double cover = std::fmin(1.0, std::fmax(0.0, (1.0 - d) * std::fmin(rx, ry) + 0.5));
        if (cover <= 0) continue;
        Blend(s, x, y, c, cover);
        uint8_t* m = a.Row(y) + x;
        *m = Byte(std::fmax(*m, cover * 255));
      }
  };
  part(100, 300, 70, 130, {70, 90, 160});    // dress
  part(100, 110, 52, 58, {60, 40, 30});      // hair
  part(100, 122, 40, 44, {250, 220, 200});   // face
  part(85, 120, 5, 7, {40, 40, 60});         // eyes
  part(115, 120, 5, 7, {40, 40, 60});
  part(100, 145, 9, 4, {220, 120, 120});     // mouth
  part(100, 180, 18, 14, {250, 220, 200});   // neck
}

void Write(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
  if (!f) throw std::runtime_error("cannot write " + path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: demo-art OUTDIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  try {
    TDIBSurface title(kWidth, kHeight, 24), field(kWidth, kHeight, 24), chara(200, 440, 24);
    DrawTitle(title);
    DrawField(field);
    DrawCharacter(chara);
    qubo::DumpPng(title, dir + "/title.png");
    qubo::DumpPng(field, dir + "/field.png");
    qubo::DumpPng(chara, dir + "/chara.png", true);
    Write(dir + "/title.desc", "depth 24\nframe\nlayer title.png name=sky\n");
    Write(dir + "/field.desc", "depth 24\nframe\nlayer field.png name=field\n");
    Write(dir + "/chara.desc", "depth 24\nframe\nlayer chara.png name=body\n");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "demo-art: %s\n", e.what());
    return 1;
  }
  return 0;
}
