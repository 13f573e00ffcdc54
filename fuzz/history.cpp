// Fuzzes the saved history formats: the first byte picks the save version (100 to 163, so
// the single-history form below 135 and every gate are reached), the rest is the record.
// A record that loads is saved, loaded again and must come back byte for byte; its windows
// are walked, its histories shown in a box and committed to without any page files.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "data/meshistory.h"
#include "support/errors.h"
#include "support/stream.h"

namespace {
using namespace qubo;
constexpr size_t kMaxInput = 1 << 16;

class Box : public THistoryBox {
 public:
  std::string BoxName() const override { return "mes"; }
  int32_t BoxWidth() const override { return 64; }
  int32_t BoxHeight() const override { return 48; }
  TQuboNewMesData& MessageData() override { return data; }
  void SetRecordMode(int32_t) override {}
  void SetOffsetY(int32_t) override {}
  void SetBuildOffset(int32_t y) override { offset = y; }
  void ShowMessageData(bool, int32_t) override {
    pages.clear();
    data.Build(doc, pages, true, true, offset);
  }
  void SetIndex(int32_t) override {}
  ~Box() override { pages.clear(); }
  TQuboNewMesData data;
  TKoWord doc;
  TWdPageList pages;
  int32_t offset = 0;
};

std::vector<uint8_t> Save(const TQuboHistoryFormatManager& m) {
  TKoMemoryStream s;
  m.SaveToStream(s);
  return s.Bytes();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > kMaxInput) return 0;
  const int32_t version = 100 + (data[0] & 63);
  TQuboHistoryFormatManager m;
  TKoMemoryStream stream(std::vector<uint8_t>(data + 1, data + size));
  try {
    m.LoadGameRecord(stream, version);
  } catch (const QuboError&) {
    return 0;
  }
  if (m.Find("") == nullptr) std::abort();
  const std::vector<uint8_t> once = Save(m);
  TQuboHistoryFormatManager again;
  TKoMemoryStream in(once);
  again.LoadFromStream(in, 163);
  if (Save(again) != once) std::abort();

  Box box;
  for (int32_t i = 0; i < m.Count(); ++i) {
    TQuboNewHistory& h = m.Format(i).History();
    const int32_t size = h.Size();
    const int32_t last = static_cast<int32_t>(static_cast<uint32_t>(size) - 1u);
    for (int32_t first : {0, 1, size / 2, last, -5}) {
      int32_t offset = 0;
      const TQuboHistData blocks = h.BlocksInWindow(first, 100, offset);
      if (offset > 0) std::abort();
    }
    h.Show(0, 3, box);
  }
  m.Register(box, "a.qsb", "x=1", 0, 0, -1, 0);
  m.Commit("mes");
  return 0;
}
