// Fuzzes the records of sliders, scroll bars and gauges. The first byte picks the kind (slider,
// scroll bar, gauge) and whether the rest follows a fresh control record as the kind's own
// fields (read at a version from the second byte) or is laid over a whole record of a
// configured component. A record that loads is laid out, painted, pressed, dragged, held,
// keyed and ticked 100 times with the input's bytes steering the mouse, then saved again.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "authoring/brxauthor.h"
#include "components/kinds.h"
#include "components/slider.h"
#include "render/dibx.h"
#include "scene/baselist.h"
#include "support/errors.h"
#include "support/record.h"
#include "support/recordsync.h"
#include "support/stream.h"

namespace {
using namespace qubo;
// Inputs longer than 65536 bytes are ignored before any scene is built, so the record, the overlay
// and the 100 steps below stay bounded by this size.
constexpr size_t kMaxInput = 1 << 16;

// Strips under the names a record may well hold: bars, thumbs and buttons with and without
// masks, and one narrower than its cells.
const std::map<std::string, std::vector<uint8_t>>& Files() {
  // The table is built once, on the first call, and then shared by every run and by both scenes of
  // a run; a name that is not in it makes the file source below answer false.
  static const std::map<std::string, std::vector<uint8_t>> files = [] {
    std::map<std::string, std::vector<uint8_t>> out;
    struct Spec {
      const char* name;
      int32_t w, h;
      bool alpha;
    } specs[] = {{"b.brx", 20, 4, false}, {"m.brx", 14, 6, true}, {"t.brx", 9, 5, true},
                 {"u.brx", 18, 3, false}, {"n.brx", 1, 3, false}};
    // Each spec becomes one record-form strip of version 105 with one frame and one layer; "n.brx"
    // is one pixel wide. Specs with alpha get a mask of (x*37 + y*11) & 0xFF, so pixel (2,1) gets
    // 74 + 11 = 85.
    for (const Spec& sp : specs) {
      authoring::TBrixAuthorDoc d;
      d.form = authoring::TBrixForm::Record;
      d.version = 105;
      authoring::TBrixAuthorFrame f;
      f.width = sp.w, f.height = sp.h, f.bpp = 24;
      auto img = std::make_shared<TDIBSurface>(f.width, f.height, 24);
      for (int32_t y = 0; y < f.height; ++y)
        for (int32_t x = 0; x < f.width; ++x) img->SetPixel(x, y, 0x102030u * static_cast<uint32_t>(x + y + 1));
      authoring::TBrixAuthorLayer l;
      if (sp.alpha) {
        img->CreateAlpha();
        for (int32_t y = 0; y < f.height; ++y)
          for (int32_t x = 0; x < f.width; ++x) img->Alpha()->SetPixel(x, y, static_cast<uint32_t>((x * 37 + y * 11) & 0xFF));
        l.alphaOn = true;
      }
      l.image = img;
      f.layers = {l};
      d.frames = {f};
      out[sp.name] = authoring::BuildBrix(d);
    }
    return out;
  }();
  return files;
}

// Both the scene that writes the record and the scene that loads it come from here, so each
// resolves the strip names to the same bytes.
std::unique_ptr<TQuboBaseList> MakeScene() {
  auto scene = std::make_unique<TQuboBaseList>(nullptr, 64, 48);
  InstallComponentKinds(*scene);
  scene->SetBrixFileSource([](const std::string& name, std::vector<uint8_t>& out) {
    const auto it = Files().find(name);
    if (it == Files().end()) return false;
    out = it->second;
    return true;
  });
  return scene;
}

TPropValue Str(const char* v) {
  TPropValue p;
  p.type = PT_STR, p.s = v;
  return p;
}
// Both the integer and the flag are set, so a property read as a flag sees any nonzero value as
// true.
TPropValue Int(int32_t v) {
  TPropValue p;
  p.type = PT_INT, p.i = v, p.b = v != 0;
  return p;
}

// Sets sources, a range, a value, a handler and timings, so that the whole record saved in overlay
// mode carries the kind's own fields in a non-default state before input bytes are XORed into
// them.
void Configure(TQuboObject& o) {
  o.SetPropValue(PR_SOURCE, Str("m.brx"));
  o.SetPropValue(PR_THUMBSOURCE, Str("t.brx"));
  o.SetPropValue(PR_BUTTONSOURCE, Str("u.brx"));
  o.SetPropValue(PR_MAX, Int(40));
  o.SetPropValue(PR_VALUE, Int(13));
  o.SetPropValue(PR_BARSIZE, Int(33));
  o.SetPropValue(PR_CAPTUREMASK, Int(1));
  o.SetPropValue(PR_ONNOTIFY, Str("n"));
  o.SetPropValue(PR_DELAY, Int(200));
  o.SetPropValue(PR_DURATION, Int(50));
  o.SetPropValue(PR_REVERSE, Int(1));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  // With empty input head is 0, which gives a slider, no overlay and version 144.
  const uint8_t head = size > 0 ? data[0] : 0;
  if (size > 0) ++data, --size;
  const uint8_t kinds[] = {LT_SLIDER, LT_SCROLLBAR, LT_GAUGE};
  // Bit 0 of head picks overlay mode and (head >> 1) % 3 picks the kind; for example, 0x05 gives
  // overlay mode and index 2, a gauge.
  const uint8_t kind = kinds[(head >> 1) % 3];
  const bool overlay = (head & 1) != 0;
  int32_t version = 144;
  // Only direct mode takes the version from the input; its first byte also stays the first byte of
  // the kind's fields. For example, 45 gives 110 + 5 = 115. Overlay records load at 144.
  if (!overlay && size > 0) version = 110 + data[0] % 40;

  std::vector<uint8_t> bytes;
  {
    std::unique_ptr<TQuboBaseList> scene = MakeScene();
    // A kind the scene cannot create ends the run before anything is written.
    TQuboObject* o = scene->CreateKind(kind);
    if (o == nullptr) return 0;
    o->SetName("v");
    TKoMemoryStream control;
    {
      RecordWriter w(control);
      TRecordSync s(w);
      // The base class's Sync is named explicitly, so only the shared control fields are written;
      // the length of control marks where the kind's own fields begin in both modes.
      o->AsControl()->TQuboControl::Sync(s);
    }
    bytes = control.Bytes();
    if (overlay) {
      Configure(*o);
      TKoMemoryStream whole;
      RecordWriter w(whole);
      o->SaveToStream(w);
      std::vector<uint8_t> full = whole.Bytes();
      // The XOR starts just after the control part and stops at the end of the full record. With
      // control 30 bytes, full 50 and 40 input bytes, only 20 bytes change.
      for (size_t i = 0; i < size && bytes.size() + i < full.size(); ++i) full[bytes.size() + i] ^= data[i];
      bytes = std::move(full);
    } else {
      bytes.insert(bytes.end(), data, data + size);
    }
  }

  // A fresh scene loads the bytes, so nothing configured on the writing object carries over; the
  // writing scene is destroyed when the block above ends.
  std::unique_ptr<TQuboBaseList> scene = MakeScene();
  // Not checked for null: the first scene returned an object for this kind, or the run already
  // ended.
  TQuboObject* o = scene->CreateKind(kind);
  TQuboControl* c = o->AsControl();
  c->SetParent(scene->FrontBase());
  try {
    TKoMemoryStream s(bytes);
    RecordReader r(s);
    // Only QuboError counts as a refused record; any other exception reaches the fuzzer as a
    // finding.
    o->LoadFromStream(r, version);
  } catch (const QuboError&) {
    return 0;
  }
  // Key handling and focus are set so that the arrow keys pressed in the loop reach the control.
  c->SetHandleKey(true);
  scene->SetFocus(c);
  TDIBX screen;
  screen.SetSize(64, 48, 32);
  const TObjectHandle h = o->Handle();
  // The handle is resolved again at each step because input and ticks may remove the object; the
  // loop stops as soon as it is gone.
  for (int32_t k = 0; k < 100 && scene->Resolve(h) != nullptr; ++k) {
    // The input's bytes are used in turn; with no input, b is k*29 modulo 256.
    const uint8_t b = size > 0 ? data[static_cast<size_t>(k) % size] : static_cast<uint8_t>(k * 29);
    // The mouse lands from 8 left of to 71 right of the control's left edge and from 4 above to 25
    // below its top. For example, b = 90 gives x offset 90 % 80 - 8 = 2 and y offset (90 >> 3) %
    // 30 - 4 = 7.
    scene->MouseMoveTo(c->Left() + (b % 80) - 8, c->Top() + ((b >> 3) % 30) - 4);
    if (k % 7 == 0) scene->MouseButton(true, (b & 0x40) != 0);
    // Every eleventh step sets one of keys 37 to 40 up or down by bit 7 of b; every seventh step
    // above presses the button.
    if (k % 11 == 0) scene->Keys().SetDown(37 + (b & 3), (b & 0x80) != 0);
    // Each step passes DispatchInput a value from 0 to 39 taken from b.
    scene->DispatchInput(b % 40);
    scene->Tick();
    // The scene is painted only every tenth step, each time with the front base fully invalidated.
    if (k % 10 == 0) {
      scene->FrontBase()->InvalidateAll();
      scene->Paint(screen);
      scene->ClearDirty();
    }
  }
  // The record is saved again only if the object survived the loop.
  if (TQuboObject* still = scene->Resolve(h)) {
    TKoMemoryStream out;
    RecordWriter w(out);
    still->SaveToStream(w);
  }
  return 0;
}
