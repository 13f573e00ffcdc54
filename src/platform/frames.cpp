// Frame hashes and PNG writing (libpng reports errors by longjmp: the setjmp function owns no
// object with a destructor).

#include "platform/frames.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

namespace qubo::platform {

bool IsValidFrame(const FrameView& frame) {
  // The product is taken in 64 bits so 4 * width cannot overflow; a zero or negative pitch fails
  // because 4 * width is positive.
  return frame.pixels && frame.width > 0 && frame.height > 0 &&
         frame.pitchBytes % 4 == 0 &&
         static_cast<int64_t>(frame.pitchBytes) >= 4 * static_cast<int64_t>(frame.width);
}

ScaleChoice ChooseScale(ScaleMode mode, int32_t outW, int32_t outH, int32_t logicalW, int32_t logicalH,
                        int32_t frameW, int32_t frameH) {
  // Clamping to 1 keeps every division below away from zero.
  auto atLeast1 = [](int32_t v) { return static_cast<double>(std::max<int32_t>(1, v)); };
  const double ow = atLeast1(outW), oh = atLeast1(outH), lw = atLeast1(logicalW), lh = atLeast1(logicalH);
  const double fw = atLeast1(frameW), fh = atLeast1(frameH);
  // The largest factor that fits both sides with the aspect kept: output 1920x1080 for logical
  // 640x480 gives min(3, 2.25) = 2.25.
  double fit = std::min(ow / lw, oh / lh);
  ScaleChoice c;
  // When the output is smaller than the logical surface (fit below 1), Integer falls back to the
  // fractional fit and, below, to linear filtering.
  if (mode == ScaleMode::Integer && std::floor(fit) >= 1) {
    c.integerScale = true;
    fit = std::floor(fit);
  }
  // Converts the logical fit to frame pixels: a 320x240 frame on a 640x480 logical surface with
  // fit 2 gives factorX 4.
  c.factorX = fit * lw / fw;
  c.factorY = fit * lh / fh;
  // The tolerance absorbs floating-point error; factors below 1 never count as whole.
  auto whole = [](double f) { return std::fabs(f - std::round(f)) < 1e-9 && std::round(f) >= 1; };
  switch (mode) {
    case ScaleMode::Auto:
      // Auto uses nearest-neighbour only when both factors are whole numbers.
      c.linear = !(whole(c.factorX) && whole(c.factorY));
      break;
    case ScaleMode::Nearest:
      c.linear = false;
      break;
    case ScaleMode::Integer:
      c.linear = !c.integerScale;
      break;
    case ScaleMode::Linear:
      c.linear = true;
      break;
  }
  return c;
}

const char* ScaleModeName(ScaleMode mode) {
  switch (mode) {
    case ScaleMode::Auto:
      return "auto";
    case ScaleMode::Nearest:
      return "nearest";
    case ScaleMode::Integer:
      return "integer";
    case ScaleMode::Linear:
      return "linear";
  }
  // Reached only for a value outside the four enumerators.
  return "auto";
}

std::optional<ScaleMode> ParseScaleMode(const std::string& name) {
  std::string lower = name;
  for (char& ch : lower) {
    // Only ASCII letters are lowered, so non-ASCII names never match.
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  for (ScaleMode m : {ScaleMode::Auto, ScaleMode::Nearest, ScaleMode::Integer, ScaleMode::Linear}) {
    if (lower == ScaleModeName(m)) return m;
  }
  return std::nullopt;
}

uint64_t HashFrame(const FrameView& frame) {
  // The size through FNV-1a, then the pixels two at a time as 64-bit words (the top byte of
  // each cleared) through four independent multiply-xor lanes, folded together at the end:
  // about a word a cycle, against a byte per multiply for plain FNV.
  uint64_t h = 0xcbf29ce484222325ull;
  // Width then height, four bytes each taken by shifts, so the result does not depend on the
  // host's byte order.
  for (int32_t v : {frame.width, frame.height}) {
    for (int i = 0; i < 4; ++i) {
      h ^= static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
      h *= 0x100000001b3ull;
    }
  }
  // An invalid frame stops here, hashing its size alone.
  if (!IsValidFrame(frame)) return h;
  // Clears the top byte of both 32-bit pixels in a 64-bit word.
  constexpr uint64_t kMask = 0x00FFFFFF00FFFFFFull;
  constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;
  uint64_t lane[4] = {h, h ^ 0x1111111111111111ull, h ^ 0x2222222222222222ull, h ^ 0x3333333333333333ull};
  auto mix = [](uint64_t acc, uint64_t w) {
    acc ^= w;
    acc *= kMul;
    return acc ^ (acc >> 29);
  };
  const size_t w = static_cast<size_t>(frame.width);
  for (int32_t y = 0; y < frame.height; ++y) {
    const uint32_t* row = reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(frame.pixels) +
                                                            static_cast<ptrdiff_t>(y) * frame.pitchBytes);
    size_t x = 0;
    // Eight pixels per step fill four words, one for each lane; memcpy reads them without an
    // alignment requirement.
    for (; x + 8 <= w; x += 8) {
      uint64_t v[4];
      std::memcpy(v, row + x, sizeof v);
      for (int k = 0; k < 4; ++k) lane[k] = mix(lane[k], v[k] & kMask);
    }
    // Leftover pixels go one at a time into lane 0: width 10 puts 8 through the lanes and 2 here.
    // Only width pixels are read, so row padding is skipped.
    for (; x < w; ++x) lane[0] = mix(lane[0], row[x] & 0x00FFFFFFu);
  }
  uint64_t out = h;
  // The lanes are folded in a fixed order, so swapping two lanes' contents changes the result.
  for (uint64_t l : lane) out = mix(out, l);
  return out;
}

namespace {

// Jumps back to the setjmp in Encode and never returns into libpng.
void OnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void OnWarning(png_structp, png_const_charp) {}

bool Encode(png_structp png, png_infop info, FILE* f, const FrameView& frame, std::vector<png_bytep>& rows) {
  // setjmp returns nonzero when OnError jumps; everything with a destructor (rows, the RGB buffer)
  // lives in the caller, outside the jump.
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, f);
  png_set_IHDR(png, info, static_cast<png_uint_32>(frame.width), static_cast<png_uint_32>(frame.height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

bool WriteFramePng(const FrameView& frame, const std::string& path) {
  if (!IsValidFrame(frame)) return false;
  // Pixels hold red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7; they are unpacked to
  // RGB bytes here, before libpng is set up.
  std::vector<uint8_t> rgb(static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height) * 3);
  std::vector<png_bytep> rows(static_cast<size_t>(frame.height));
  for (int32_t y = 0; y < frame.height; ++y) {
    uint8_t* row = rgb.data() + static_cast<size_t>(y) * static_cast<size_t>(frame.width) * 3;
    rows[static_cast<size_t>(y)] = row;
    for (int32_t x = 0; x < frame.width; ++x) {
      const uint32_t p = frame.At(x, y);
      row[3 * x] = static_cast<uint8_t>(p >> 16);
      row[3 * x + 1] = static_cast<uint8_t>(p >> 8);
      row[3 * x + 2] = static_cast<uint8_t>(p);
    }
  }
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
  // The info struct is made only when the write struct was.
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = png && info && Encode(png, info, f, frame, rows);
  // Frees both structs; a null png or info is passed in a form the call accepts.
  png_destroy_write_struct(&png, info ? &info : nullptr);
  // A failed close also counts as failure, and any failure removes the partly written file.
  ok = std::fclose(f) == 0 && ok;
  if (!ok) std::remove(path.c_str());
  return ok;
}

}  // namespace qubo::platform
