#pragma once
// Golden pictures of a test folder: a drawn surface compared exactly with
// <folder>/golden/<name>.png. On a mismatch the actual picture and a diff (differing pixels
// red over a dimmed copy) are written to the test output folder; QUBO_UPDATE_GOLDEN=1
// rewrites the golden file instead and the comparison passes.
//
// Header-only: the rendering libraries come before the test kit on the link line, so the
// code is compiled into the tests that use it.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>

#include "render/dibx.h"
#include "render/imagefile.h"
#include "render/pixelstore.h"
#include "render/pngdump.h"
#include "support/stream.h"
#include "qubo_test_paths.h"
#include "testkit/testkit.h"

namespace qubo::testkit {

// The source folder of the tests of a subsystem ("scene", "text", ...).
inline std::filesystem::path TestSourceFolder(const char* subsystem) {
  return std::filesystem::path(QUBO_TESTS_SOURCE_DIR) / subsystem;
}

// folder: the test's source folder (TestSourceFolder); name without extension.
inline ::testing::AssertionResult MatchesGoldenIn(const std::filesystem::path& folder, TCustomDIBX& surface,
                                                  const std::string& name) {
  TDIBSurface image;
  SurfaceToStorage(surface, image);
  const std::string path = (folder / "golden" / (name + ".png")).string();
  const char* update = std::getenv("QUBO_UPDATE_GOLDEN");
  if (update != nullptr && std::string(update) == "1") {
    DumpPng(image, path);
    return ::testing::AssertionSuccess() << "golden written: " << path;
  }
  TDIBSurface golden;
  try {
    TFileStream f(path, TFileStream::Mode::OpenRead);
    image::ReadPng(f, golden, nullptr);
  } catch (const std::exception& e) {
    return ::testing::AssertionFailure() << "cannot read golden " << path << ": " << e.what()
                                         << " (QUBO_UPDATE_GOLDEN=1 writes it)";
  }
  const std::filesystem::path out = OutputDir();
  const std::string actual = (out / (name + ".actual.png")).string();
  if (golden.Width() != image.Width() || golden.Height() != image.Height()) {
    DumpPng(image, actual);
    return ::testing::AssertionFailure() << name << ": size differs; actual " << actual;
  }
  TDIBSurface diff(image.Width(), image.Height(), 24);
  int64_t differing = 0;
  // Colour only: the fourth byte of 32-bit pixels does not count.
  auto rgb = [](const TDIBSurface& s, int32_t x, int32_t y) {
    const uint32_t v = s.GetPixel(x, y);
    return s.BitCount() == 32 || s.BitCount() == 24 ? v & 0xFFFFFF : v;
  };
  for (int32_t y = 0; y < image.Height(); ++y)
    for (int32_t x = 0; x < image.Width(); ++x) {
      const uint32_t a = rgb(image, x, y), g = rgb(golden, x, y);
      if (a == g) {
        diff.SetPixel(x, y, (a >> 2) & 0x3F3F3F);
      } else {
        ++differing;
        diff.SetPixel(x, y, 0xFF0000);
      }
    }
  if (differing == 0) return ::testing::AssertionSuccess();
  const std::string diffPath = (out / (name + ".diff.png")).string();
  DumpPng(image, actual);
  DumpPng(diff, diffPath);
  return ::testing::AssertionFailure() << name << ": " << differing << " pixels differ; actual " << actual << ", diff "
                                       << diffPath;
}

}  // namespace qubo::testkit
