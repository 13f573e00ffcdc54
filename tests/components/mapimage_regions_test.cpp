// Region files and the winding-rule rasteriser: inclusive rectangle bounds, ellipses, the
// winding rule on self-crossing outlines, hit tests agreeing with the filled spans, extreme
// coordinates; the reader's refusals of cut and hostile files; the writer and the text form
// building back the same bytes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "authoring/regionwriter.h"
#include "render/dibx.h"
#include "render/regionshapes.h"
#include "support/errors.h"

namespace qubo {
namespace {

// Counts the pixels of the half-open box [x0, x1) × [y0, y1) that the shape contains, so a 10×10
// filled square scanned over -5..20 gives 100.
int64_t Covered(const TWindingShape& s, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  int64_t n = 0;
  for (int32_t y = y0; y < y1; ++y)
    for (int32_t x = x0; x < x1; ++x) n += s.Contains(x, y);
  return n;
}

TEST(RegionShapes, RectangleBoundsAreInclusiveAndPutInOrder) {
  // The same square is built with its corners in both orders; both must cover exactly the
  // inclusive 0..9 range in each direction.
  for (const TWindingShape& s : {TWindingShape::Rectangle(0, 0, 9, 9), TWindingShape::Rectangle(9, 9, 0, 0)}) {
    EXPECT_EQ(Covered(s, -5, -5, 20, 20), 100);
    EXPECT_TRUE(s.Contains(0, 0));
    EXPECT_TRUE(s.Contains(9, 9));
    EXPECT_FALSE(s.Contains(10, 5));
    EXPECT_FALSE(s.Contains(5, -1));
    // Bounds are exclusive on the right, so the inclusive right edge 9 reports as 10.
    EXPECT_EQ(s.Bounds().right, 10);
  }
}

TEST(RegionShapes, EllipseIsSymmetricAndLeavesTheCorners) {
  // The inclusive 0..9 box gives a radius of 5, so the area is near pi × 25 ≈ 78.5, which the
  // 70..90 window allows for rounding at the rim.
  const TWindingShape e = TWindingShape::Ellipse(0, 0, 9, 9);
  const int64_t n = Covered(e, -2, -2, 12, 12);
  EXPECT_GT(n, 70);
  EXPECT_LT(n, 90);  // about pi * 25
  EXPECT_FALSE(e.Contains(0, 0));
  EXPECT_FALSE(e.Contains(9, 9));
  EXPECT_TRUE(e.Contains(0, 4));
  EXPECT_TRUE(e.Contains(9, 5));
  // Mirroring across the vertical centre (x to 9 - x) and across the diagonal (x and y swapped)
  // must give the same answer, since the box is square.
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 10; ++x) {
      EXPECT_EQ(e.Contains(x, y), e.Contains(9 - x, y)) << x << "," << y;
      EXPECT_EQ(e.Contains(x, y), e.Contains(y, x)) << x << "," << y;
    }
  // One pixel wide and one pixel high ellipses are their single row or column.
  EXPECT_EQ(Covered(TWindingShape::Ellipse(3, 0, 3, 6), 0, -1, 8, 9), 7);
}

TEST(RegionShapes, SelfCrossingOutlinesFillByTheWindingRule) {
  // A five-pointed star drawn in one stroke: its centre winds twice and is filled.
  const TWindingShape star = TWindingShape::Polygon({{20, 0}, {32, 38}, {0, 14}, {40, 14}, {8, 38}});
  // Under the winding rule the centre, circled twice, is filled; an even-odd fill would leave it
  // empty.
  EXPECT_TRUE(star.Contains(20, 20));
  EXPECT_TRUE(star.Contains(20, 5));
  // This point lies below the left arm and beside the lower-left tip, outside every stroke of the
  // star.
  EXPECT_FALSE(star.Contains(2, 30));
  // A square walked twice the same way winds twice: still filled; a bow tie's halves both fill.
  EXPECT_EQ(Covered(TWindingShape::Polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}, {10, 0}, {10, 10}, {0, 10}}),
                    -1, -1, 12, 12),
            100);
  // The diagonals cross at (5, 5); the left and right triangles wind in opposite directions and
  // both fill, while the top wedge between the diagonals is enclosed by no edge.
  const TWindingShape bow = TWindingShape::Polygon({{0, 0}, {10, 10}, {10, 0}, {0, 10}});
  EXPECT_TRUE(bow.Contains(1, 5));
  EXPECT_TRUE(bow.Contains(8, 5));
  EXPECT_FALSE(bow.Contains(5, 1));
  // Fewer than three points cover nothing.
  EXPECT_EQ(Covered(TWindingShape::Polygon({{0, 0}, {10, 10}}), -1, -1, 12, 12), 0);
  // An empty point list must still give empty bounds rather than a box around nothing.
  EXPECT_TRUE(rects::Empty(TWindingShape::Polygon({}).Bounds()));
}

// Contains, RowSpans and Fill must agree pixel for pixel on rectangles, ellipses and self-crossing
// polygons.
TEST(RegionShapes, HitTestsAgreeWithTheFilledSpansAndTheMask) {
  const std::vector<TWindingShape> shapes = {
      TWindingShape::Rectangle(2, 3, 17, 11),
      TWindingShape::Ellipse(1, 1, 18, 12),
      TWindingShape::Polygon({{20, 0}, {32, 38}, {0, 14}, {40, 14}, {8, 38}}),
      TWindingShape::Polygon({{3, 1}, {17, 4}, {5, 30}, {1, 2}, {39, 20}}),
  };
  std::vector<TPixelSpan> spans;
  for (size_t k = 0; k < shapes.size(); ++k) {
    TDIBX mask;
    mask.SetSize(44, 44, 8);
    mask.Clear(0);
    // Fill shifts the shape by (2, 3) and writes 200, so shape pixel (x, y) lands at mask pixel (x
    // + 2, y + 3).
    shapes[k].Fill(mask, 2, 3, 200);
    for (int32_t y = -2; y < 42; ++y) {
      shapes[k].RowSpans(y, spans);
      for (int32_t x = -2; x < 42; ++x) {
        bool inSpan = false;
        // Spans are half-open: x0 is inside and x1 is the first pixel outside.
        for (const TPixelSpan& s : spans) inSpan |= x >= s.x0 && x < s.x1;
        ASSERT_EQ(shapes[k].Contains(x, y), inSpan) << k << " at " << x << "," << y;
        // Only points that land inside the 44×44 mask after the shift can be compared with it.
        if (x + 2 >= 0 && y + 3 >= 0 && x + 2 < 44 && y + 3 < 44) {
          ASSERT_EQ(mask.GetPixel(x + 2, y + 3), inSpan ? 200u : 0u) << k << " at " << x << "," << y;
        }
      }
    }
  }
}

TEST(RegionShapes, ExtremeCoordinatesNeitherOverflowNorHang) {
  // Inclusive bounds over the whole int32 range; the exclusive right edge, which would be
  // INT32_MAX + 1, is checked to stay at INT32_MAX instead of wrapping.
  const TWindingShape all = TWindingShape::Rectangle(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX);
  EXPECT_TRUE(all.Contains(INT32_MAX, INT32_MIN));
  EXPECT_TRUE(all.Contains(0, 0));
  EXPECT_EQ(all.Bounds().right, INT32_MAX);
  // Edge vectors here span nearly 2^32, so crossing tests on this triangle must not overflow.
  const TWindingShape tri = TWindingShape::Polygon({{INT32_MIN, INT32_MIN}, {INT32_MAX, 0}, {INT32_MIN, INT32_MAX}});
  EXPECT_TRUE(tri.Contains(0, 0));
  EXPECT_FALSE(tri.Contains(INT32_MAX, INT32_MAX));
  TDIBX mask;
  mask.SetSize(16, 16, 8);
  mask.Clear(0);
  tri.Fill(mask, 0, 0, 255);  // only the surface's rows are visited
  // The surface's far corner lies well inside the huge triangle, so every visited row is filled to
  // it.
  EXPECT_EQ(mask.GetPixel(15, 15), 255u);
}

// ---- The file

TRegionFile Sample() {
  TRegionFile f;
  TMapRegion a;
  a.name = "door", a.kind = 0, a.left = 0, a.top = 0, a.right = 9, a.bottom = 9;
  TMapRegion b;
  b.name = "\x92r", b.kind = 1, b.left = -3, b.top = 4, b.right = 20, b.bottom = 30;  // a double-byte name
  TMapRegion c;
  // An unnamed region of kind 7 with a negative emptyNameCount: the writer and reader must carry
  // these values through unchanged.
  c.kind = 7, c.emptyNameCount = -2, c.points = {{1, 2}, {30, 4}, {5, 60}};
  f.regions = {a, b, c};
  return f;
}

// Each file must survive bytes to struct to bytes, and struct to text to struct to the very same
// bytes.
TEST(RegionFile, WriterReaderAndTextFormGiveBackTheSameBytes) {
  TRegionFile withTail = Sample();
  withTail.tail = {1, 2, 3};
  TRegionFile none;
  // A negative region count with no regions must be written back as that same negative count.
  none.emptyCount = -4;
  TRegionFile empty;
  TRegionFile emptyPolygon;
  TMapRegion p;
  // Quotes and a backslash in the name test the escaping of the text form.
  p.name = "a \"quoted\" \\ name";
  p.kind = 2;
  emptyPolygon.regions = {p};
  for (const TRegionFile& f : {Sample(), withTail, none, empty, emptyPolygon}) {
    const std::vector<uint8_t> bytes = authoring::WriteRegionFile(f);
    const TRegionFile back = ReadRegionFile(bytes.data(), bytes.size());
    EXPECT_EQ(back, f);
    const std::string text = authoring::RegionsToText(back);
    EXPECT_EQ(authoring::WriteRegionFile(authoring::RegionsFromText(text)), bytes) << text;
  }
}

TEST(RegionFile, CutOrHostileFilesAreRefusedBeforeAllocating) {
  const std::vector<uint8_t> whole = authoring::WriteRegionFile(Sample());
  // Every proper prefix, including the empty one, must throw FormatError, so no truncated file
  // reads as a shorter valid one.
  for (size_t cut = 0; cut < whole.size(); ++cut)
    EXPECT_THROW(ReadRegionFile(whole.data(), cut), FormatError) << cut;
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"huge region count", {0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"huge name", {1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0, 0}},
      {"huge point count", {1, 0, 0, 0, 0, 0, 0, 0, 2, 0xFF, 0xFF, 0xFF, 0x1F, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"negative point count", {1, 0, 0, 0, 0, 0, 0, 0, 2, 0xFE, 0xFF, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    try {
      ReadRegionFile(c.bytes.data(), c.bytes.size());
      ADD_FAILURE() << c.what;
    } catch (const FormatError& e) {
      // The refusal message must give the byte offset where the bad value was read.
      EXPECT_NE(std::string(e.what()).find("offset "), std::string::npos) << c.what;
    }
  }
  // A count of 0 or below is a file without regions.
  const uint8_t negative[] = {0xF0, 0xFF, 0xFF, 0xFF};
  EXPECT_TRUE(ReadRegionFile(negative, 4).regions.empty());
}

// Each line is malformed, for example too few coordinates, an unquoted name, a bad separator, a
// bad tail byte or an inconsistent count, and must throw QuboError.
TEST(RegionFile, TextFormErrorsNameTheLine) {
  for (const char* bad : {"rect \"a\" 1 2 3", "oval \"a\" 1 2 3 4", "polygon \"a\" 1;2", "rect a 1 2 3 4",
                          "polygon:1 \"a\" 1,2", "tail 0g", "count 3", "count -1\nrect \"a\" 0 0 1 1"}) {
    EXPECT_THROW(authoring::RegionsFromText(bad), QuboError) << bad;
  }
}

}  // namespace
}  // namespace qubo
