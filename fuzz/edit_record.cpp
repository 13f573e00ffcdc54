// Fuzzes the edit and memo records: the input follows a fresh control record, or (odd first
// byte) is laid over a whole record of a configured field; an edit and a memo read it. What
// loads is laid out, given keys and text, drawn over a screen and saved again; caret and
// selection stay on character boundaries.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "components/edit.h"
#include "components/kinds.h"
#include "platform/platform.h"
#include "render/dibx.h"
#include "scene/baselist.h"
#include "support/errors.h"
#include "support/record.h"
#include "support/recordsync.h"
#include "support/stream.h"

namespace {
using namespace qubo;
constexpr size_t kMaxInput = 1 << 16;

void Configure(TQuboTextField& f) {
  f.SetText("ab\x83\x5C\r\n\x95\x5C" "c\x83");
  f.SetFontHeight(-14);
  f.SetFontColor(0x102030);
  f.SetReadOnly(false);
  f.SetImeMode(IM_OPEN);
  f.SetPropValue(PR_ONNOTIFY, TPropValue{PT_STR, 0, 0, false, "n"});
  if (auto* memo = dynamic_cast<TQuboMemo*>(&f)) memo->SetHAlign(2);
}

bool OnBoundary(const TTextEditor& e, size_t pos) { return e.Snap(pos) == pos && pos <= e.Text().size(); }

template <class T>
void LoadAndUse(const uint8_t* data, size_t size, bool overlay) {
  TQuboBaseList scene(nullptr, 64, 48);
  InstallComponentKinds(scene);
  auto* fresh = scene.New<T>();
  TKoMemoryStream head;
  {
    RecordWriter w(head);
    TRecordSync sync(w);
    fresh->TQuboControl::Sync(sync);
  }
  std::vector<uint8_t> bytes = head.Bytes();
  if (overlay) {
    Configure(*fresh);
    TKoMemoryStream whole;
    RecordWriter w(whole);
    fresh->SaveToStream(w);
    std::vector<uint8_t> full = whole.Bytes();
    for (size_t i = 0; i < size && bytes.size() + i < full.size(); ++i) full[bytes.size() + i] ^= data[i];
    bytes = std::move(full);
  } else {
    bytes.insert(bytes.end(), data, data + size);
  }
  scene.Destroy(fresh);
  auto* field = scene.New<T>();
  try {
    TKoMemoryStream s(bytes);
    RecordReader r(s);
    field->LoadFromStream(r, 144);
  } catch (const QuboError&) {
    return;
  }
  field->SetParent(scene.FrontBase());
  field->SetVisible(true);
  field->Layout();
  for (int32_t vk : {0x23, 0x25, 0x25, 0x08, 0x2E, 0x0D, 0x24, 0x27}) {
    platform::InputEvent e;
    e.type = platform::EventType::KeyDown;
    e.vk = vk;
    e.mods = vk == 0x25 ? platform::kModShift : 0;
    field->TakeInput(e);
  }
  platform::InputEvent t;
  t.type = platform::EventType::TextInput;
  t.text = "x\x83";
  field->TakeInput(t);
  if (!OnBoundary(field->Editor(), field->Editor().Caret()) || !OnBoundary(field->Editor(), field->Editor().Anchor()))
    abort();
  TDIBX screen;
  screen.SetSize(64, 48, 32);
  scene.FrontBase()->InvalidateAll();
  scene.Paint(screen);
  PaintTextFields(scene, screen);
  TKoMemoryStream out;
  RecordWriter w(out);
  field->SaveToStream(w);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  const bool overlay = size > 0 && (data[0] & 1) != 0;
  if (size > 0) ++data, --size;
  LoadAndUse<TQuboEdit>(data, size, overlay);
  LoadAndUse<TQuboMemo>(data, size, overlay);
  return 0;
}
