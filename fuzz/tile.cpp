// Fuzzes the records of tiles and map images: the first byte picks the kind and the version,
// the rest follows a fresh control record as that kind's own fields (sources, scroll and
// distances; or pictures, region file, handlers and phase). A record that loads is painted
// over a small screen, swept with the mouse and keys, ticked and saved again.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "authoring/brxauthor.h"
#include "authoring/regionwriter.h"
#include "components/kinds.h"
#include "components/mapimage.h"
#include "components/tile.h"
#include "render/dibx.h"
#include "scene/baselist.h"
#include "support/errors.h"
#include "support/record.h"
#include "support/recordsync.h"
#include "support/stream.h"

namespace {
using namespace qubo;
constexpr size_t kMaxInput = 1 << 14;

// Small pictures and region files under short names a record may well hold.
const std::map<std::string, std::vector<uint8_t>>& Files() {
  static const std::map<std::string, std::vector<uint8_t>> files = [] {
    std::map<std::string, std::vector<uint8_t>> out;
    const char* names[] = {"a.brx", "b.brx"};
    for (int k = 0; k < 2; ++k) {
      authoring::TBrixAuthorDoc d;
      d.form = authoring::TBrixForm::Record;
      d.version = 105;
      for (int frame = 0; frame < 1 + k; ++frame) {
        authoring::TBrixAuthorFrame f;
        f.width = 5 + k, f.height = 4, f.bpp = 24, f.delay = 9;
        auto img = std::make_shared<TDIBSurface>(f.width, f.height, 24);
        for (int32_t y = 0; y < f.height; ++y)
          for (int32_t x = 0; x < f.width; ++x) img->SetPixel(x, y, 0x304050u * static_cast<uint32_t>(x + y + k + 1));
        authoring::TBrixAuthorLayer l;
        l.image = img;
        f.layers = {l};
        d.frames.push_back(f);
      }
      out[names[k]] = authoring::BuildBrix(d);
    }
    TRegionFile r;
    TMapRegion a;
    a.name = "a", a.right = 2, a.bottom = 3;
    TMapRegion b;
    b.name = "b", b.kind = 2, b.points = {{0, 0}, {6, 1}, {1, 4}};
    r.regions = {a, b};
    out["r"] = authoring::WriteRegionFile(r);
    return out;
  }();
  return files;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > kMaxInput) return 0;
  const bool map = (data[0] & 1) != 0;
  const int32_t version = 100 + (data[0] >> 1) % 50;
  ++data, --size;
  auto scene = std::make_unique<TQuboBaseList>(nullptr, 32, 24);
  InstallComponentKinds(*scene);
  scene->SetBrixFileSource([](const std::string& name, std::vector<uint8_t>& out) {
    const auto it = Files().find(name);
    if (it == Files().end()) return false;
    out = it->second;
    return true;
  });
  TQuboControl* c = map ? static_cast<TQuboControl*>(scene->New<TQuboMapImage>())
                        : static_cast<TQuboControl*>(scene->New<TQuboTile>());
  c->SetName("c");
  c->SetParent(scene->FrontBase());
  TKoMemoryStream head;
  {
    RecordWriter w(head);
    TRecordSync s(w, version);
    c->TQuboControl::Sync(s);
  }
  std::vector<uint8_t> bytes = head.Bytes();
  bytes.insert(bytes.end(), data, data + size);
  try {
    TKoMemoryStream s(bytes);
    RecordReader r(s);
    c->LoadFromStream(r, version);
  } catch (const QuboError&) {
    return 0;
  }
  // Paint over a screen smaller than most tiles a record asks for; move, click and key.
  TDIBX screen;
  screen.SetSize(32, 24, 32);
  const TObjectHandle h = c->Handle();
  scene->SetFocus(c);
  for (int k = 0; k < 5 && scene->Resolve(h) != nullptr; ++k) {
    scene->MouseMoveTo(1 + 3 * k, 1 + 2 * k);
    scene->MouseButton(k % 2 == 0, k < 3);
    scene->Keys().SetDown(37 + k % 4, true), scene->Keys().Push(37 + k % 4);
    scene->DispatchInput(16);
    scene->Keys().SetDown(37 + k % 4, false);
    scene->Tick();
    scene->FrontBase()->InvalidateAll();
    scene->Paint(screen);
    scene->ClearDirty();
  }
  if (TQuboObject* still = scene->Resolve(h)) {
    TKoMemoryStream out;
    RecordWriter w(out);
    still->SaveToStream(w);
  }
  return 0;
}
