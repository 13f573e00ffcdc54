// Draws the player's icon: a spring sky in a rounded square, a blossom, and a message window
// with three dots. One list of shapes gives both the SVG and the PNGs, so the two agree.
//
//   quboicon NAME OUTDIR SIZE...
//
// writes OUTDIR/scalable/apps/NAME.svg and OUTDIR/SIZExSIZE/apps/NAME.png for every SIZE
// (the layout of an icon theme folder).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "render/pixelstore.h"
#include "render/pngdump.h"

namespace {

constexpr double kUnits = 256;  // the drawing's own coordinates: a 256 x 256 square

struct Rgb {
  int r, g, b;
};

// A filled shape: a rounded rectangle (a circle is one whose radius is half its side), in a
// colour or a vertical gradient from `top` at y0 to `bottom` at y1, at an opacity.
struct Shape {
  double x0, y0, x1, y1, radius;
  Rgb top, bottom;
  double opacity;
};

std::vector<Shape> IconShapes() {
  std::vector<Shape> shapes;
  auto circle = [&](double cx, double cy, double r, Rgb c, double opacity = 1.0) {
    shapes.push_back({cx - r, cy - r, cx + r, cy + r, r, c, c, opacity});
  };
  // The sky, from blue to the pink of blossoms.
  shapes.push_back({16, 16, 240, 240, 48, {110, 170, 232}, {246, 186, 206}, 1.0});
  // The blossom: five petals round a centre.
  const double pi = std::acos(-1.0);
  for (int i = 0; i < 5; ++i) {
    const double a = -pi / 2 + i * 2 * pi / 5;
    circle(128 + 27 * std::cos(a), 78 + 27 * std::sin(a), 23, {255, 240, 245});
  }
  circle(128, 78, 13, {232, 106, 146});
  // The message window and its three dots.
  shapes.push_back({36, 138, 220, 216, 20, {255, 255, 255}, {255, 255, 255}, 0.92});
  for (int i = 0; i < 3; ++i) circle(92 + 36 * i, 177, 11, {74, 92, 152});
  return shapes;
}

Rgb ColourAt(const Shape& s, double y) {
  if (s.y1 <= s.y0) return s.top;
  const double t = std::clamp((y - s.y0) / (s.y1 - s.y0), 0.0, 1.0);
  auto mix = [t](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * t)); };
  return {mix(s.top.r, s.bottom.r), mix(s.top.g, s.bottom.g), mix(s.top.b, s.bottom.b)};
}

bool Inside(const Shape& s, double x, double y) {
  if (x < s.x0 || x > s.x1 || y < s.y0 || y > s.y1) return false;
  const double cx = std::clamp(x, s.x0 + s.radius, s.x1 - s.radius);
  const double cy = std::clamp(y, s.y0 + s.radius, s.y1 - s.radius);
  return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= s.radius * s.radius;
}

// Premultiplied colour of one sample, the shapes laid over each other in order.
struct Sample {
  double r = 0, g = 0, b = 0, a = 0;
};

void DrawPng(const std::vector<Shape>& shapes, int size, const std::string& path) {
  constexpr int kGrid = 4;  // samples a side in every pixel
  qubo::TDIBSurface image(size, size, 24);
  image.CreateAlpha();
  qubo::TDIBSurface& alpha = *image.Alpha();
  const double scale = kUnits / size;
  for (int py = 0; py < size; ++py) {
    for (int px = 0; px < size; ++px) {
      Sample sum;
      for (int sy = 0; sy < kGrid; ++sy) {
        for (int sx = 0; sx < kGrid; ++sx) {
          const double x = (px + (sx + 0.5) / kGrid) * scale, y = (py + (sy + 0.5) / kGrid) * scale;
          Sample s;
          for (const Shape& shape : shapes) {
            if (!Inside(shape, x, y)) continue;
            const Rgb c = ColourAt(shape, y);
            const double a = shape.opacity;
            s.r = c.r * a + s.r * (1 - a);
            s.g = c.g * a + s.g * (1 - a);
            s.b = c.b * a + s.b * (1 - a);
            s.a = a + s.a * (1 - a);
          }
          sum.r += s.r, sum.g += s.g, sum.b += s.b, sum.a += s.a;
        }
      }
      const double n = kGrid * kGrid;
      const double a = sum.a / n;
      auto byte = [](double v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 255.0))); };
      uint8_t* p = image.Row(py) + px * 3;  // blue, green, red
      if (a > 0) {
        p[0] = byte(sum.b / n / a);
        p[1] = byte(sum.g / n / a);
        p[2] = byte(sum.r / n / a);
      }
      alpha.Row(py)[px] = byte(a * 255);
    }
  }
  qubo::DumpPng(image, path, true);
}

std::string Hex(Rgb c) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c.r, c.g, c.b);
  return buf;
}

void WriteSvg(const std::vector<Shape>& shapes, const std::string& path) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" viewBox=\"0 0 256 256\">\n";
  int gradients = 0;
  std::string defs, body;
  for (const Shape& s : shapes) {
    std::string fill = Hex(s.top);
    if (s.top.r != s.bottom.r || s.top.g != s.bottom.g || s.top.b != s.bottom.b) {
      const std::string id = "g" + std::to_string(++gradients);
      defs += "    <linearGradient id=\"" + id + "\" gradientUnits=\"userSpaceOnUse\" x1=\"0\" y1=\"" +
              std::to_string(s.y0) + "\" x2=\"0\" y2=\"" + std::to_string(s.y1) + "\">\n" +
              "      <stop offset=\"0\" stop-color=\"" + Hex(s.top) + "\"/>\n" +
              "      <stop offset=\"1\" stop-color=\"" + Hex(s.bottom) + "\"/>\n    </linearGradient>\n";
      fill = "url(#" + id + ")";
    }
    char shape[256];
    std::snprintf(shape, sizeof shape,
                  "  <rect x=\"%.3f\" y=\"%.3f\" width=\"%.3f\" height=\"%.3f\" rx=\"%.3f\" fill=\"%s\"", s.x0, s.y0,
                  s.x1 - s.x0, s.y1 - s.y0, s.radius, fill.c_str());
    body += shape;
    if (s.opacity < 1) body += " fill-opacity=\"" + std::to_string(s.opacity) + "\"";
    body += "/>\n";
  }
  if (!defs.empty()) out << "  <defs>\n" << defs << "  </defs>\n";
  out << body << "</svg>\n";
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: quboicon NAME OUTDIR SIZE...\n");
    return 2;
  }
  try {
    namespace fs = std::filesystem;
    const std::string name = argv[1];
    const fs::path dir = argv[2];
    const std::vector<Shape> shapes = IconShapes();
    fs::create_directories(dir / "scalable" / "apps");
    WriteSvg(shapes, (dir / "scalable" / "apps" / (name + ".svg")).string());
    for (int i = 3; i < argc; ++i) {
      const int size = std::atoi(argv[i]);
      if (size < 16 || size > 1024) {
        std::fprintf(stderr, "quboicon: a size from 16 to 1024, not %s\n", argv[i]);
        return 2;
      }
      const std::string sizeDir = std::to_string(size) + "x" + std::to_string(size);
      fs::create_directories(dir / sizeDir / "apps");
      DrawPng(shapes, size, (dir / sizeDir / "apps" / (name + ".png")).string());
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quboicon: %s\n", e.what());
    return 1;
  }
  return 0;
}
