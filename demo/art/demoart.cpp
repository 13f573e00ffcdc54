// Draws the demo's pictures into PNG files and writes the descriptions qubo-tool image build
// turns into layered images. Everything is computed here: the demo carries no picture data.
//
//   demo-art OUTDIR

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <initializer_list>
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

// The title: a night sky over hills and a moon.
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

// A character in three layers, each on its own transparent plane. The first layer holds the
// whole figure, since a layered image takes its transparency from its first layer: the upper
// layers (the hair with its fringe, then the face) only paint inside it.
struct Part {
  double cx, cy, rx, ry;
  Rgb c;
};
void DrawParts(TDIBSurface& s, std::initializer_list<Part> parts) {
  if (s.Alpha() == nullptr) s.CreateAlpha();
  TDIBSurface& a = *s.Alpha();
  for (const Part& p : parts)
    for (int y = int(p.cy - p.ry - 2); y <= int(p.cy + p.ry + 2); ++y)
      for (int x = int(p.cx - p.rx - 2); x <= int(p.cx + p.rx + 2); ++x) {
        if (x < 0 || y < 0 || x >= s.Width() || y >= s.Height()) continue;
        const double d = std::hypot((x + 0.5 - p.cx) / p.rx, (y + 0.5 - p.cy) / p.ry);
        const double cover = std::fmin(1.0, std::fmax(0.0, (1.0 - d) * std::fmin(p.rx, p.ry) + 0.5));
        if (cover <= 0) continue;
        Blend(s, x, y, p.c, cover);
        uint8_t* m = a.Row(y) + x;
        *m = Byte(std::fmax(*m, cover * 255));
      }
}
void DrawBody(TDIBSurface& s) {
  DrawParts(s, {{100, 300, 70, 130, {70, 90, 160}},     // dress
                {100, 180, 18, 14, {250, 220, 200}},    // neck
                {100, 200, 30, 8, {240, 240, 250}},     // collar
                {100, 110, 52, 58, {60, 40, 30}},       // hair
                {100, 122, 40, 44, {250, 220, 200}}});  // face
}
void DrawHair(TDIBSurface& s) {
  DrawParts(s, {{100, 80, 44, 16, {60, 40, 30}},        // fringe
                {80, 70, 14, 5, {110, 80, 60}},         // shine
                {126, 96, 6, 2, {240, 120, 140}}});     // a ribbon
}
void DrawFace(TDIBSurface& s) {
  DrawParts(s, {{85, 122, 5, 7, {40, 40, 60}},         // eyes
                {115, 122, 5, 7, {40, 40, 60}},
                {100, 146, 9, 4, {220, 120, 120}},     // mouth
                {76, 138, 7, 3, {250, 180, 180}},      // cheeks
                {124, 138, 7, 3, {250, 180, 180}}});
}

// Evening: the field under a sunset sky.
void DrawEvening(TDIBSurface& s) {
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) Put(s, x, y, Mix({60, 50, 120}, {250, 150, 90}, double(y) / 300));
  Disc(s, 420, 290, 40, {255, 220, 140}, 0.95);
  for (int y = 300; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const double half = 20 + (y - 300) * 1.1;
      const bool path = std::abs(x - 320.0) < half;
      Put(s, x, y, path ? Mix({170, 120, 100}, {120, 80, 70}, (y - 300) / 180.0)
                        : Mix({70, 90, 60}, {30, 50, 40}, (y - 300) / 180.0));
    }
}

// A translucent panel with a light rim and rounded corners (message window, save slots).
void DrawPanel(TDIBSurface& s, Rgb top, Rgb bottom, double opacity) {
  s.CreateAlpha();
  TDIBSurface& a = *s.Alpha();
  const double w = s.Width(), h = s.Height(), r = 12;
  for (int y = 0; y < s.Height(); ++y)
    for (int x = 0; x < s.Width(); ++x) {
      const double cx = std::fmin(std::fmax(x + 0.5, r + 1), w - r - 1);
      const double cy = std::fmin(std::fmax(y + 0.5, r + 1), h - r - 1);
      const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy) - r;
      const double cover = std::fmin(1.0, std::fmax(0.0, 0.5 - d));
      if (cover <= 0) continue;
      const bool rim = d > -2.0;
      Put(s, x, y, rim ? Rgb{230, 230, 250} : Mix(top, bottom, (y + 0.5) / h));
      a.Row(y)[x] = Byte(cover * (rim ? 255 : 255 * opacity));
    }
}

// A button face: a rounded bar with a soft edge and a light rim, on a transparent plane.
void DrawButton(TDIBSurface& s, Rgb top, Rgb bottom, Rgb rim) {
  s.CreateAlpha();
  TDIBSurface& a = *s.Alpha();
  const double w = s.Width(), h = s.Height(), r = h / 2 - 1;
  for (int y = 0; y < s.Height(); ++y)
    for (int x = 0; x < s.Width(); ++x) {
      // Distance outside the rounded rectangle (negative inside).
      const double cx = std::fmin(std::fmax(x + 0.5, r + 1), w - r - 1), cy = h / 2;
      const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy) - r;
      const double cover = std::fmin(1.0, std::fmax(0.0, 0.5 - d));
      if (cover <= 0) continue;
      const Rgb body = Mix(top, bottom, (y + 0.5) / h);
      Put(s, x, y, d > -2.0 ? rim : body);
      a.Row(y)[x] = Byte(cover * (d > -2.0 ? 255 : 220));
    }
}

// The hill map of the map route: a parchment sheet with a cottage, a pond and the tree on the
// hill, the places the region file outlines (map.regions). The lit copy is what a hovered
// place shows: the same drawing warmed and brightened.
void DrawHillMap(TDIBSurface& s, bool lit) {
  const int w = s.Width(), h = s.Height();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      Rgb c = Mix({236, 222, 186}, {214, 190, 146}, (y + 0.5) / h);
      // Meadows in soft bands, a sandy path winding down from the hill.
      c = Mix(c, {150, 190, 120}, 0.35 + 0.1 * std::sin(x * 0.05 + y * 0.03));
      const double path = std::fabs(x - (200 + 60 * std::sin(y * 0.025)));
      if (path < 9) c = Mix(c, {222, 200, 150}, 1.0 - path / 12);
      // A dark frame round the sheet.
      if (x < 3 || y < 3 || x >= w - 3 || y >= h - 3) c = {96, 70, 44};
      Put(s, x, y, c);
    }
  // The cottage (40..130, 60..140): walls, door and a roof.
  for (int y = 96; y <= 140; ++y)
    for (int x = 48; x <= 122; ++x) Put(s, x, y, (x >= 78 && x <= 92 && y >= 114) ? Rgb{90, 56, 32} : Rgb{196, 150, 100});
  for (int y = 60; y < 96; ++y) {
    const int half = (y - 60) * 45 / 36;
    for (int x = 85 - half; x <= 85 + half; ++x) Put(s, x, y, {176, 62, 48});
  }
  // The pond (250..360, 40..110).
  for (int y = 40; y <= 110; ++y)
    for (int x = 250; x <= 360; ++x) {
      const double dx = (x + 0.5 - 305.5) / 55.5, dy = (y + 0.5 - 75.5) / 35.5;
      const double d = dx * dx + dy * dy;
      if (d <= 1) Put(s, x, y, Mix({70, 130, 200}, {140, 190, 230}, d));
    }
  // The hill (170,250 .. 230,150 .. 290,250) and its tree.
  for (int y = 150; y < 250; ++y) {
    const int half = (y - 150) * 60 / 100;
    for (int x = 230 - half; x <= 230 + half; ++x) Put(s, x, y, Mix({90, 150, 80}, {60, 120, 60}, (y - 150) / 100.0));
  }
  for (int y = 182; y < 206; ++y)
    for (int x = 227; x < 234; ++x) Put(s, x, y, {100, 70, 40});
  Disc(s, 230.5, 176, 18, {50, 110, 50});
  if (!lit) return;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) Put(s, x, y, Mix(Get(s, x, y), {255, 236, 150}, 0.3));
  // A golden rim just inside each place's outline.
  const Rgb gold{255, 200, 60};
  for (int y = 60; y <= 140; ++y)
    for (int x = 40; x <= 130; ++x)
      if (x < 44 || x > 126 || y < 64 || y > 136) Put(s, x, y, gold);
  for (int y = 40; y <= 110; ++y)
    for (int x = 250; x <= 360; ++x) {
      const double dx = (x + 0.5 - 305.5) / 55.5, dy = (y + 0.5 - 75.5) / 35.5;
      const double d = dx * dx + dy * dy;
      if (d <= 1 && d > 0.8) Put(s, x, y, gold);
    }
  for (int y = 150; y < 250; ++y) {
    const int half = (y - 150) * 60 / 100;
    for (int x = 230 - half; x <= 230 + half; ++x)
      if (x < 230 - half + 5 || x > 230 + half - 5 || y > 245) Put(s, x, y, gold);
  }
}

// A band of mist that repeats every width pixels across: soft wisps on a transparent plane,
// whiter in the middle rows.
void DrawMist(TDIBSurface& s) {
  s.CreateAlpha();
  TDIBSurface& a = *s.Alpha();
  const double w = s.Width(), h = s.Height(), pi = 3.14159265358979;
  for (int y = 0; y < s.Height(); ++y)
    for (int x = 0; x < s.Width(); ++x) {
      const double u = 2 * pi * (x + 0.5) / w, v = (y + 0.5) / h;
      const double wisp = 0.5 + 0.3 * std::sin(u + 6 * v) + 0.2 * std::sin(3 * u - 4 * v + 1.1);
      const double band = std::sin(pi * v);
      Put(s, x, y, Mix({150, 140, 190}, {235, 230, 250}, wisp));
      a.Row(y)[x] = Byte(255 * 0.42 * wisp * band * band);
    }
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
    TDIBSurface title(kWidth, kHeight, 24), field(kWidth, kHeight, 24), evening(kWidth, kHeight, 24);
    DrawTitle(title);
    DrawField(field);
    DrawEvening(evening);
    qubo::DumpPng(title, dir + "/title.png");
    qubo::DumpPng(field, dir + "/field.png");
    qubo::DumpPng(evening, dir + "/evening.png");
    TDIBSurface body(200, 440, 24), head(200, 440, 24), face(200, 440, 24);
    DrawBody(body);
    DrawHair(head);
    DrawFace(face);
    qubo::DumpPng(body, dir + "/chara_body.png", true);
    qubo::DumpPng(head, dir + "/chara_hair.png", true);
    qubo::DumpPng(face, dir + "/chara_face.png", true);
    const struct {
      const char* name;
      Rgb top, bottom, rim;
    } buttons[] = {{"button", {60, 70, 120}, {30, 34, 70}, {200, 205, 230}},
                   {"button_hover", {110, 120, 190}, {60, 66, 130}, {255, 255, 255}},
                   {"button_pressed", {30, 34, 70}, {60, 70, 120}, {255, 230, 160}}};
    for (const auto& b : buttons) {
      // The title's buttons and the small ones of the scenes ("s" before the name).
      for (const std::string prefix : {"", "s"}) {
        const std::string name = prefix + b.name;
        TDIBSurface bar(prefix.empty() ? 220 : 96, prefix.empty() ? 44 : 30, 24);
        DrawButton(bar, b.top, b.bottom, b.rim);
        qubo::DumpPng(bar, dir + "/" + name + ".png", true);
        Write(dir + "/" + name + ".desc", "depth 24\nframe\nlayer " + name + ".png name=face\n");
      }
    }
    TDIBSurface map(400, 260, 24), mapLit(400, 260, 24);
    DrawHillMap(map, false);
    DrawHillMap(mapLit, true);
    qubo::DumpPng(map, dir + "/map.png");
    qubo::DumpPng(mapLit, dir + "/map_hover.png");
    Write(dir + "/map.desc", "depth 24\nframe\nlayer map.png name=map\n");
    Write(dir + "/map_hover.desc", "depth 24\nframe\nlayer map_hover.png name=map\n");
    TDIBSurface window(600, 130, 24), slot(180, 160, 24);
    DrawPanel(window, {20, 24, 60}, {10, 12, 30}, 0.78);
    DrawPanel(slot, {40, 44, 90}, {20, 22, 50}, 0.85);
    qubo::DumpPng(window, dir + "/window.png", true);
    qubo::DumpPng(slot, dir + "/slot.png", true);
    Write(dir + "/window.desc", "depth 24\nframe\nlayer window.png name=window\n");
    Write(dir + "/slot.desc", "depth 24\nframe\nlayer slot.png name=slot\n");
    // The plate the title's name slides in on, and the mist scrolling over the hills.
    TDIBSurface plate(480, 84, 24), mist(256, 64, 24);
    DrawPanel(plate, {70, 60, 120}, {36, 30, 80}, 0.55);
    DrawMist(mist);
    qubo::DumpPng(plate, dir + "/plate.png", true);
    qubo::DumpPng(mist, dir + "/mist.png", true);
    Write(dir + "/plate.desc", "depth 24\nframe\nlayer plate.png name=plate\n");
    Write(dir + "/mist.desc", "depth 24\nframe\nlayer mist.png name=mist\n");
    Write(dir + "/title.desc", "depth 24\nframe\nlayer title.png name=sky\n");
    Write(dir + "/field.desc", "depth 24\nframe\nlayer field.png name=field\n");
    Write(dir + "/evening.desc", "depth 24\nframe\nlayer evening.png name=evening\n");
    Write(dir + "/chara.desc",
          "depth 24\nframe\nlayer chara_body.png name=body\nlayer chara_hair.png name=hair\n"
          "layer chara_face.png name=face\n");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "demo-art: %s\n", e.what());
    return 1;
  }
  return 0;
}
