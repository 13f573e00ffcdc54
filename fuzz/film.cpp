// Films from arbitrary bytes: the reader must stay in bounds and refuse only with its result;
// a film it loads must write back to the same bytes and apply every frame of its span (and
// a little beyond) in film mode and in motion mode without faults.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "components/filmlink.h"
#include "components/image.h"
#include "components/kinds.h"
#include "film/filmmanager.h"
#include "film/motion.h"
#include "film/qmtformat.h"

using namespace qubo;

namespace {

void Sweep(int32_t duration, const std::function<void(int32_t)>& apply) {
  // At most about 200 frames, over the span and past both of its ends.
  const int64_t step = std::max<int64_t>(1, duration / 200);
  for (int64_t t = -2; t <= int64_t{duration} + 2; t += step) apply(static_cast<int32_t>(t));
  apply(0);
  apply(INT32_MAX);
  apply(INT32_MIN);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  film::TQmtFile file;
  const film::TQmtReadResult r = film::ReadQmt(data, size, file);
  if (r.Ok() && film::WriteQmt(file) != std::vector<uint8_t>(data, data + size)) std::abort();
  if (!r.Ok()) return 0;
  const std::vector<uint8_t> bytes(data, data + size);

  TComponentScene scene(nullptr, 64, 48);
  scene.SetBrixFileSource([](const std::string&, std::vector<uint8_t>&) { return false; });
  {
    film::TFilmManager f(&scene, MakeFilmObject);
    if (f.LoadFilmBytes(bytes, "dir\\f.qmt")) {
      f.Prepare();
      Sweep(f.Duration(), [&](int32_t t) { f.SetFrame(t); });
      f.SetPaused(true);
      f.SetActive(false);
      f.SetFrame(1);
    }
  }
  scene.Tick();
  auto* img = scene.New<TQuboImages>();
  img->SetParent(scene.FrontBase());
  {
    film::TQuboMotion m(*img, MakeFilmObject);
    m.StartBytes(bytes, "f.qmt");
    Sweep(m.FrameCount(), [&](int32_t t) { m.Film().SetFrame(t); });
    for (int i = 0; i < 4; ++i) m.Tick();
  }
  scene.Tick();
  return 0;
}
