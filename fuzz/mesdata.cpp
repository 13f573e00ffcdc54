// Fuzzes a message box's saved message data (segments and block list): the first byte picks
// the version (below 113 there is no block list, below 124 no extra texts), the rest is the
// record. Every page name resolves to one small page of TextIns commands, so the build walks
// the blocks or segments with whatever ranges, heights and page indexes the record holds.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "authoring/pagebuilder.h"
#include "data/mescache.h"
#include "support/errors.h"
#include "support/stream.h"

namespace {
using namespace qubo;
constexpr size_t kMaxInput = 1 << 16;

class Pages : public TMesPageSource {
 public:
  Pages() {
    authoring::TPageBuilder b;
    b.Add(cmdTextIns, 0, {authoring::Str("\x82\xA0\x82\xA2<B>\x82\xA4</B>\x82\xA6\x82\xA8\x82\xA9\x82\xAB\x82\xAD")});
    b.Add(cmdComment, 0, {authoring::Str("-")});
    b.Add(cmdTextIns, 0, {authoring::Str("<FONT SIZE=30>ab cd</FONT>\r\n\x82\xA0")});
    bytes_ = b.Bytes();
  }
  bool PageExists(const std::string& name) override { return !name.empty() && name[0] != 'x'; }
  TPageRef ReadPage(const std::string& name) override {
    auto page = std::make_shared<TPage>();
    page->LoadFromBytes(name, bytes_);
    return page;
  }

 private:
  std::vector<uint8_t> bytes_;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > kMaxInput) return 0;
  static Pages pages;
  const int32_t version = 100 + (data[0] & 31);
  TQuboNewMesData mes;
  mes.Cache().SetPageSource(&pages);
  TKoMemoryStream stream(std::vector<uint8_t>(data + 1, data + size));
  try {
    mes.LoadFromStream(stream, version);
  } catch (const QuboError&) {
    return 0;
  }
  for (bool stack : {false, true}) {
    TKoWord doc;
    doc.fontSize = 16;
    doc.layoutWidth = 64;
    doc.layoutHeight = 48;
    TWdPageList built;
    try {
      mes.Build(doc, built, stack, stack, stack ? -7 : 0);
    } catch (const QuboError&) {
      std::abort();  // damaged references never raise out of a build
    }
    built.clear();
  }
  TKoMemoryStream out;
  mes.SaveToStream(out);
  TQuboNewMesData back;
  out.SetPosition(0);
  back.LoadFromStream(out, 124);
  return 0;
}
