// Fuzzes menu records: the first byte picks the record version (100 to 163), the rest is read
// as a menu record. A menu that loads is laid out, ticked through its phases, painted onto a
// small surface and swept with ItemAt, ScrollPartAt and TopIndexAt over and around its
// rectangle. Every image name finds the same small picture, so frames, strips and checks are
// drawn with whatever cell sizes the record's geometry gives them.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "authoring/brxauthor.h"
#include "components/kinds.h"
#include "render/dibx.h"
#include "render/pixelstore.h"
#include "scene/baselist.h"
#include "components/menu.h"
#include "support/errors.h"
#include "support/record.h"
#include "support/stream.h"

namespace {
using namespace qubo;
constexpr size_t kMaxInput = 1 << 16;

std::vector<uint8_t> Picture() {
  authoring::TBrixAuthorDoc d;
  d.form = authoring::TBrixForm::Record;
  d.version = 105;
  authoring::TBrixAuthorFrame f;
  f.width = 14, f.height = 3, f.bpp = 24, f.transColor = 0xFF00FF;
  auto img = std::make_shared<TDIBSurface>(14, 3, 24);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 14; ++x) img->SetPixel(x, y, (x + y) % 3 == 0 ? 0xFF00FF : 0x204080u * (x + 1));
  authoring::TBrixAuthorLayer l;
  l.image = img;
  f.layers = {l};
  d.frames = {f, f};
  d.frames[1].delay = 7;
  return authoring::BuildBrix(d);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > kMaxInput) return 0;
  static const std::vector<uint8_t> picture = Picture();
  const int32_t version = 100 + data[0] % 64;
  TQuboBaseList scene(nullptr, 64, 64);
  InstallComponentKinds(scene);
  scene.SetBrixFileSource([](const std::string&, std::vector<uint8_t>& out) {
    out = picture;
    return true;
  });
  auto* menu = scene.New<TQuboMenu>();
  menu->SetParent(scene.FrontBase());
  TKoMemoryStream stream(std::vector<uint8_t>(data + 1, data + size));
  RecordReader reader(stream);
  try {
    menu->LoadFromStream(reader, version);
  } catch (const QuboError&) {
    return 0;
  }
  TDIBX target;
  target.SetSize(64, 64, 32);
  for (int tick = 0; tick < 4; ++tick) {
    scene.SetFrameElapsed(tick * 40);
    if (menu->Tick()) break;
    menu->Paint(target);
  }
  menu->SetMenuState(MS_OPEN);
  menu->Paint(target);
  const TRect r = menu->GetBounds();
  const int64_t w = int64_t{r.right} - r.left, h = int64_t{r.bottom} - r.top;
  for (int i = -1; i <= 17; ++i) {
    for (int j = -1; j <= 17; ++j) {
      const int32_t x = static_cast<int32_t>(r.left + w * i / 16), y = static_cast<int32_t>(r.top + h * j / 16);
      const int32_t item = menu->ItemAt(x, y);
      if (item < -1 || item >= menu->ItemCount()) __builtin_trap();
      menu->ScrollPartAt(x, y);
      const int32_t top = menu->TopIndexAt(y);
      if (top < 0) __builtin_trap();
    }
  }
  return 0;
}
