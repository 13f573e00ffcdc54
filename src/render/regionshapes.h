#pragma once
// Clickable outlines of map images: the region file (a count, then per region a name, a kind
// byte and a rectangle, an ellipse or a polygon) and the one scan-line rasteriser that both
// hit tests and masks go through.
//
// Pixels are sampled at their centres. A rectangle or ellipse covers its bounds inclusively
// (left .. right, top .. bottom; swapped bounds are put in order). A polygon is filled by the
// non-zero winding rule, its last point joined back to its first. Every coordinate is held in
// 64 bits, so outlines anywhere in the 32-bit range neither overflow nor lose pixels.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "render/rect.h"

namespace qubo {

class TCustomDIBX;

struct TRegionPoint {
  int32_t x = 0, y = 0;
  bool operator==(const TRegionPoint&) const = default;
};

// One region as stored. kind 0 is a rectangle, 1 an ellipse, any other value a polygon.
struct TMapRegion {
  std::string name;
  // The stored byte count when the name is empty (0 or a negative count), kept so that the
  // file writes back byte for byte.
  int32_t emptyNameCount = 0;
  uint8_t kind = 0;
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  std::vector<TRegionPoint> points;
  bool IsPolygon() const { return kind > 1; }
  bool operator==(const TMapRegion&) const = default;
};

struct TRegionFile {
  std::vector<TMapRegion> regions;
  // The stored count of a file without regions (0 or below), kept for a byte-exact rewrite.
  int32_t emptyCount = 0;
  // Bytes after the last region (ignored by the player, kept for a byte-exact rewrite).
  std::vector<uint8_t> tail;
  bool operator==(const TRegionFile&) const = default;
};

// Parses a region file. A count of 0 or below holds no regions. FormatError "offset N: ..."
// for a file cut short, a region or point count larger than the bytes left could hold, or a
// negative point count; nothing is allocated for a count before it is checked.
TRegionFile ReadRegionFile(const uint8_t* data, size_t size);

// A half-open run of pixels [x0, x1) on one row.
struct TPixelSpan {
  int64_t x0 = 0, x1 = 0;
};

// A region ready for sampling.
class TWindingShape {
 public:
  TWindingShape() = default;
  explicit TWindingShape(const TMapRegion& region);
  static TWindingShape Rectangle(int32_t left, int32_t top, int32_t right, int32_t bottom);
  static TWindingShape Ellipse(int32_t left, int32_t top, int32_t right, int32_t bottom);
  static TWindingShape Polygon(const std::vector<TRegionPoint>& points);

  // The pixels the shape may cover, right and bottom exclusive, held to the 32-bit range
  // (empty for a shape that covers nothing).
  TRect Bounds() const;
  // Whether pixel (x, y) is covered: exactly when some span of row y holds x.
  bool Contains(int32_t x, int32_t y) const;
  // The covered runs of row y, left to right, disjoint and not touching (out is replaced).
  void RowSpans(int64_t y, std::vector<TPixelSpan>& out) const;
  // Calls each(y, x0, x1) for every covered run of the shape moved by (dx, dy) inside area
  // (right and bottom exclusive), the runs already cut to area.
  void ForEachSpan(const TRect& area, int64_t dx, int64_t dy,
                   const std::function<void(int32_t y, int32_t x0, int32_t x1)>& each) const;
  // Sets every covered pixel of an 8-bit surface, the shape moved by (dx, dy), to value,
  // within the surface's clip.
  void Fill(TCustomDIBX& mask, int64_t dx, int64_t dy, uint8_t value) const;

 private:
  enum class Kind : uint8_t { Empty, Rect, Ellipse, Polygon };
  struct Edge {
    int64_t ya, yb;        // ya < yb
    long double xa, slope;  // x at ya, dx / dy
    int32_t dir;           // +1 downward, -1 upward
  };
  // The covered run of row y of an ellipse.
  bool EllipseRow(int64_t y, int64_t& x0, int64_t& x1) const;

  Kind kind_ = Kind::Empty;
  int64_t left_ = 0, top_ = 0, right_ = 0, bottom_ = 0;  // covered box, half-open
  std::vector<Edge> edges_;
};

}  // namespace qubo
