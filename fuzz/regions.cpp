// Fuzzes the region-file reader: a file that loads is swept with hit tests over and around
// each region's box, filled into a small mask, and written back, which must give the bytes
// that were read.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "authoring/regionwriter.h"
#include "render/dibx.h"
#include "render/regionshapes.h"
#include "support/errors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qubo;
  if (size > (1 << 16)) return 0;
  TRegionFile file;
  try {
    file = ReadRegionFile(data, size);
  } catch (const QuboError&) {
    return 0;
  }
  if (authoring::WriteRegionFile(file) != std::vector<uint8_t>(data, data + size)) std::abort();
  TDIBX mask;
  mask.SetSize(24, 24, 8);
  std::vector<TPixelSpan> spans;
  for (const TMapRegion& r : file.regions) {
    const TWindingShape shape(r);
    const TRect box = shape.Bounds();
    // A sweep around the box's corner and across the origin, a bounded number of points.
    for (int32_t dy = -3; dy < 9; ++dy)
      for (int32_t dx = -3; dx < 9; ++dx) {
        const int32_t x = static_cast<int32_t>(static_cast<uint32_t>(box.left) + static_cast<uint32_t>(dx));
        const int32_t y = static_cast<int32_t>(static_cast<uint32_t>(box.top) + static_cast<uint32_t>(dy));
        const bool hit = shape.Contains(x, y);
        shape.RowSpans(y, spans);
        bool inSpan = false;
        for (const TPixelSpan& s : spans) inSpan |= x >= s.x0 && x < s.x1;
        if (hit != inSpan) std::abort();
        shape.Contains(dx, dy);
      }
    mask.Clear(0);
    shape.Fill(mask, 0, 0, 255);
    shape.Fill(mask, -int64_t{box.left}, -int64_t{box.top}, 128);
  }
  return 0;
}
