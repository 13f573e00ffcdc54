// Fuzzes the HTTP component's record and its text conversion. The first byte picks the
// record's version (100..149); the rest is read as the component's record in a scratch scene,
// and a record that loads must save, load and save again to the same bytes. The same bytes
// are converted from EUC-JP: the text must never end inside a double-byte character.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "components/kinds.h"
#include "scene/baselist.h"
#include "components/httpcomp.h"
#include "support/errors.h"
#include "support/record.h"
#include "support/sjis.h"
#include "support/stream.h"

namespace {

using namespace qubo;

void CheckText(std::string_view bytes) {
  for (const std::string& text : {EucJpToCp932(bytes), HttpResultText(bytes)}) {
    size_t i = 0;
    while (i < text.size()) {
      if (sjis::IsLeadByte(text[i])) {
        if (i + 1 >= text.size()) std::abort();
        const auto trail = static_cast<uint8_t>(text[i + 1]);
        if (trail < 0x40 || trail > 0xFC || trail == 0x7F) std::abort();
        i += 2;
      } else {
        ++i;
      }
    }
  }
}

std::vector<uint8_t> Save(const TQuboObject& o) {
  TKoMemoryStream s;
  RecordWriter w(s);
  o.SaveToStream(w);
  return s.Bytes();
}

void CheckRecord(const uint8_t* data, size_t size) {
  if (size == 0) return;
  const int32_t version = 100 + data[0] % 50;
  TQuboBaseList scene(nullptr, 8, 8);
  InstallComponentKinds(scene);
  TQuboObject* first = scene.CreateKind(LT_HTTP);
  if (first == nullptr) std::abort();
  TKoMemoryStream in(std::vector<uint8_t>(data + 1, data + size));
  try {
    RecordReader r(in);
    first->LoadFromStream(r, version);
  } catch (const QuboError&) {
    return;
  }
  const std::vector<uint8_t> once = Save(*first);
  TQuboObject* second = scene.CreateKind(LT_HTTP);
  TKoMemoryStream again(once);
  RecordReader r(again);
  second->LoadFromStream(r, 144);
  if (Save(*second) != once) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CheckText(std::string_view(reinterpret_cast<const char*>(data), size));
  CheckRecord(data, size);
  return 0;
}
