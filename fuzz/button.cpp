// Fuzzes the button record: the input either follows a fresh button's control record (the
// image fields, the state sources, the group, the caption label list) or is laid over a
// whole record of a configured button. A record that loads
// is painted, swept with hit tests and mouse presses through the scene's dispatch, ticked
// and saved again.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "authoring/brxauthor.h"
#include "components/kinds.h"
#include "render/dibx.h"
#include "scene/baselist.h"
#include "components/button.h"
#include "support/errors.h"
#include "support/record.h"
#include "support/recordsync.h"
#include "support/stream.h"

namespace {
using namespace qubo;
constexpr size_t kMaxInput = 1 << 16;

// Small pictures under the names a record may well hold.
const std::map<std::string, std::vector<uint8_t>>& Files() {
  static const std::map<std::string, std::vector<uint8_t>> files = [] {
    std::map<std::string, std::vector<uint8_t>> out;
    const char* names[] = {"n.brx", "h.brx", "p.brx", "c.brx"};
    for (int k = 0; k < 4; ++k) {
      authoring::TBrixAuthorDoc d;
      d.form = authoring::TBrixForm::Record;
      d.version = 105;
      for (int frame = 0; frame < 1 + k % 2; ++frame) {
        authoring::TBrixAuthorFrame f;
        f.width = 6 + k, f.height = 5, f.bpp = 24, f.delay = 7;
        auto img = std::make_shared<TDIBSurface>(f.width, f.height, 24);
        for (int32_t y = 0; y < f.height; ++y)
          for (int32_t x = 0; x < f.width; ++x) img->SetPixel(x, y, 0x203040u * static_cast<uint32_t>(k + frame + 1));
        authoring::TBrixAuthorLayer l;
        l.image = img;
        f.layers = {l};
        d.frames.push_back(f);
      }
      out[names[k]] = authoring::BuildBrix(d);
    }
    return out;
  }();
  return files;
}

std::unique_ptr<TQuboBaseList> MakeScene(TQuboButton*& button) {
  auto scene = std::make_unique<TQuboBaseList>(nullptr, 48, 32);
  InstallComponentKinds(*scene);
  scene->SetBrixFileSource([](const std::string& name, std::vector<uint8_t>& out) {
    const auto it = Files().find(name);
    if (it == Files().end()) return false;
    out = it->second;
    return true;
  });
  button = scene->New<TQuboButton>();
  button->SetName("b");
  button->SetParent(scene->FrontBase());
  return scene;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  TQuboButton* button = nullptr;
  std::unique_ptr<TQuboBaseList> scene = MakeScene(button);
  // Odd first byte: the rest is laid over a whole saved record of a configured button
  // (sources, group, caption), reaching deep into it. Even: the rest follows a fresh
  // control record as the button's own fields, read at a version from the second byte.
  const bool overlay = size > 0 && (data[0] & 1) != 0;
  int32_t version = 144;
  if (size > 0) ++data, --size;
  if (!overlay && size > 0) version = 100 + data[0] % 50;
  TKoMemoryStream head;
  {
    RecordWriter w(head);
    TRecordSync s(w);
    button->TQuboControl::Sync(s);
  }
  std::vector<uint8_t> bytes = head.Bytes();
  if (overlay) {
    auto str = [](const char* v) {
      TPropValue p;
      p.type = PT_STR, p.s = v;
      return p;
    };
    button->SetPropValue(PR_SOURCE, str("n.brx"));
    button->SetPropValue(PR_HOVERSOURCE, str("h.brx"));
    button->SetPropValue(PR_PRESSEDSOURCE, str("p.brx"));
    button->SetPropValue(PR_CLICKEDSOURCE, str("c.brx"));
    button->SetPropValue(PR_TEXT, str("OK"));
    button->SetPropValue(PR_ONNOTIFY, str("n.qsb"));
    TPropValue g;
    g.type = PT_INT, g.i = 2;
    button->SetPropValue(PR_GROUPINDEX, g);
    TKoMemoryStream whole;
    RecordWriter w(whole);
    button->SaveToStream(w);
    std::vector<uint8_t> full = whole.Bytes();
    for (size_t i = 0; i < size && bytes.size() + i < full.size(); ++i) full[bytes.size() + i] ^= data[i];
    bytes = std::move(full);
  } else {
    bytes.insert(bytes.end(), data, data + size);
  }
  // A second button of the same group beside it, so that groups normalise across both.
  scene = MakeScene(button);
  auto* other = scene->New<TQuboButton>();
  other->SetParent(scene->FrontBase());
  try {
    TKoMemoryStream s(bytes);
    RecordReader r(s);
    button->LoadFromStream(r, version);
  } catch (const QuboError&) {
    return 0;
  }
  TPropValue g;
  g.type = PT_INT, g.i = button->GroupIndex();
  other->SetPropValue(PR_GROUPINDEX, g);
  TDIBX screen;
  screen.SetSize(48, 32, 32);
  const TObjectHandle h = button->Handle();
  for (int k = 0; k < 6 && scene->Resolve(h) != nullptr; ++k) {
    for (int32_t y = -2; y < 34; y += 3)
      for (int32_t x = -2; x < 50; x += 3) scene->FrontBase()->HitTest(x, y, kHitLeftClick);
    scene->MouseMoveTo(3 + 7 * k, 2 + 5 * k);
    scene->MouseButton(true, k % 2 == 0);
    scene->DispatchInput(16);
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
