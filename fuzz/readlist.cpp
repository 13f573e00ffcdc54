// Fuzzes the read-state record: the input is read at version 100; a list that loads is
// queried, marked, written again and must read back to the same bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "scene/readlist.h"
#include "support/errors.h"
#include "support/record.h"
#include "support/stream.h"

namespace {
using namespace qubo;
constexpr size_t kMaxInput = 1 << 16;

std::vector<uint8_t> Save(const TQuboReadList& list) {
  TKoMemoryStream s;
  RecordWriter w(s);
  list.SaveToStream(w);
  return s.Bytes();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  TQuboReadList list;
  TKoMemoryStream stream(std::vector<uint8_t>(data, data + size));
  try {
    RecordReader r(stream);
    list.LoadFromStream(r, 100);
  } catch (const QuboError&) {
    if (list.Count() != 0) abort();  // a failed load keeps the (empty) list
    return 0;
  }
  for (int32_t i = 0; i < list.Count(); ++i) {
    const TQuboRead& e = list.Entry(i);
    for (int32_t k = 0; k < e.Count(); ++k)
      if (!list.IsRead(e.Key(), e.Sub(k), e.Page(k))) abort();
  }
  const std::vector<uint8_t> first = Save(list);
  TQuboReadList back;
  TKoMemoryStream again(first);
  RecordReader r(again);
  back.LoadFromStream(r, 100);
  if (Save(back) != first) abort();
  back.MarkPendingRead(back.Pending().box);
  return 0;
}
