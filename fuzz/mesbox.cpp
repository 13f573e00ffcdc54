// Fuzzes the tail of the message box record and the rebuild after a load. The tail is what
// follows the control record (document settings, message data, fields, saved pages). With the
// first input byte even the rest of the input is the tail; with it odd the tail is that of a
// box saved in the middle of revealing a fixed message, with bytes patched in by the input
// (position, value pairs) and cut where the second byte says. A record that loads is rebuilt
// with RestoreAfterLoad, ticked, painted and saved again.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "authoring/pagebuilder.h"
#include "components/kinds.h"
#include "data/meshistory.h"
#include "render/dibx.h"
#include "scene/baselist.h"
#include "components/mesbox.h"
#include "scene/readlist.h"
#include "support/errors.h"
#include "support/record.h"
#include "support/recordsync.h"
#include "support/stream.h"

namespace {
using namespace qubo;
constexpr size_t kMaxInput = 1 << 16;

class OnePage : public TMesPageSource {
 public:
  OnePage() {
    authoring::TPageBuilder b;
    b.Add(cmdTextIns, 0, {authoring::Str("\x82\xA0<A HREF=x>\x82\xA2</A><CLEAR><EVENT VALUE=e>\x82\xA4")});
    bytes = b.Bytes();
  }
  bool PageExists(const std::string& name) override { return name == "a.qsb"; }
  TPageRef ReadPage(const std::string& name) override {
    if (name != "a.qsb") return nullptr;
    auto page = std::make_shared<TPage>();
    page->LoadFromBytes(name, bytes);
    return page;
  }
  std::vector<uint8_t> bytes;
};

std::unique_ptr<TQuboBaseList> MakeScene(TQuboMes*& box) {
  static OnePage pages;
  auto scene = std::make_unique<TQuboBaseList>(nullptr, 64, 48);
  InstallComponentKinds(*scene);
  scene->Services().histories = std::make_shared<TQuboHistoryFormatManager>();
  scene->Services().histories->SetPageSource(&pages);
  scene->Services().readList = std::make_shared<TQuboReadList>();
  scene->Services().mesPages = &pages;
  box = scene->New<TQuboMes>();
  box->SetName("mes");
  box->SetParent(scene->FrontBase());
  box->SetBounds(2, 2, 40, 30);
  return scene;
}
}  // namespace

// The tail of a box that shows the fixed message halfway.
std::vector<uint8_t> GoodTail(size_t headSize) {
  TQuboMes* box = nullptr;
  std::unique_ptr<TQuboBaseList> scene = MakeScene(box);
  box->SetRecordMark(true, "a.qsb", 0);
  box->SetMessageSource("a.qsb", 0);
  box->LayoutText();
  box->ShowTextPage(0);
  for (int k = 0; k < 4; ++k) scene->Tick();
  TKoMemoryStream s;
  RecordWriter w(s);
  box->SaveToStream(w);
  return std::vector<uint8_t>(s.Bytes().begin() + static_cast<ptrdiff_t>(headSize), s.Bytes().end());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput || size == 0) return 0;
  // The control record of a fresh box, to put the tail behind.
  TQuboMes* box = nullptr;
  std::unique_ptr<TQuboBaseList> scene = MakeScene(box);
  TKoMemoryStream head;
  {
    RecordWriter w(head);
    TRecordSync sync(w);
    box->TQuboControl::Sync(sync);  // the control record alone
  }
  std::vector<uint8_t> bytes = head.Bytes();
  if ((data[0] & 1) == 0) {
    bytes.insert(bytes.end(), data + 1, data + size);
  } else {
    static const std::vector<uint8_t> good = GoodTail(head.Bytes().size());
    std::vector<uint8_t> tail = good;
    for (size_t i = 2; i + 1 < size; i += 2) tail[data[i] * 7u % tail.size()] = data[i + 1];
    if (size > 1 && data[1] < tail.size()) tail.resize(tail.size() - data[1]);
    bytes.insert(bytes.end(), tail.begin(), tail.end());
  }
  scene = MakeScene(box);
  try {
    TKoMemoryStream s(bytes);
    RecordReader r(s);
    box->LoadFromStream(r, 150);
    box->RestoreAfterLoad();
  } catch (const QuboError&) {
    return 0;
  }
  TDIBX screen;
  screen.SetSize(64, 48, 32);
  for (int k = 0; k < 8; ++k) {
    scene->Tick();
    scene->Events().Clear();
    box->MouseMove();
    box->LeftDown();
    scene->FrontBase()->Paint(screen);
  }
  box->SetIndex(box->PageIndex() + 1);
  TKoMemoryStream out;
  RecordWriter w(out);
  box->SaveToStream(w);
  return 0;
}
