#pragma once
// Fingerprints and PNG copies of presented frames, for the headless back end and tests; the
// choice of scaling that both back ends share.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace qubo::platform {

// A 64-bit fingerprint of the width, the height and, row by row, the B, G and R bytes of
// every pixel. The unused top byte and the row padding take no part, so equal pictures hash
// equal whatever their pitch. A frame without pixels hashes its size.
uint64_t HashFrame(const FrameView& frame);

// Writes the frame as an 8-bit RGB PNG file. False when the frame is empty or the file
// cannot be written.
bool WriteFramePng(const FrameView& frame, const std::string& path);

// A frame is usable when it has pixels, a positive size and a pitch that is a multiple of 4
// and at least 4 * width.
bool IsValidFrame(const FrameView& frame);

// How a frame of frameW x frameH, shown on a logical surface of logicalW x logicalH, reaches
// an output of outW x outH pixels: the logical surface is fitted with its aspect kept.
struct ScaleChoice {
  bool integerScale = false;  // the logical surface is scaled by a whole factor only
  bool linear = false;        // linear filtering (else nearest-neighbour)
  double factorX = 1, factorY = 1;  // frame pixels to output pixels
};
// Sizes of 0 or less count as 1.
ScaleChoice ChooseScale(ScaleMode mode, int32_t outW, int32_t outH, int32_t logicalW, int32_t logicalH,
                        int32_t frameW, int32_t frameH);

// "auto", "nearest", "integer", "linear", and back (ASCII, any letter case).
const char* ScaleModeName(ScaleMode mode);
std::optional<ScaleMode> ParseScaleMode(const std::string& name);

}  // namespace qubo::platform
