// Fuzzes the text field model of both kinds (one line, wrapped rows): the input is a list of
// operations (keys with modifiers, typed text, compositions, clicks, drags, double clicks,
// the wheel, clipboard text, whole new text, view sizes). After each one the caret and the
// anchor lie on character boundaries found independently from the text's start, and the
// rows match a wrap of the whole text from scratch.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "text/editor.h"

namespace {
using namespace qubo;

class TClip final : public TEditorClipboard {
 public:
  std::string text;
  std::string GetText() override { return text; }
  void SetText(const std::string& t) override { text = t; }
};

// Every character boundary of the text, stepping from its start (CR LF is one step).
std::vector<bool> Boundaries(const std::string& t) {
  std::vector<bool> b(t.size() + 1, false);
  size_t i = 0;
  while (i < t.size()) {
    b[i] = true;
    size_t n = i + editchars::CharLen(t, i);
    if (t[i] == '\r' && i + 1 < t.size() && t[i + 1] == '\n') n = i + 2;
    i = n;
  }
  b[t.size()] = true;
  return b;
}

void Check(const TTextEditor& e) {
  const std::vector<bool> b = Boundaries(e.Text());
  if (e.Caret() > e.Text().size() || !b[e.Caret()]) abort();
  if (e.Anchor() > e.Text().size() || !b[e.Anchor()]) abort();
  for (const auto& r : e.Rows()) {
    if (r.start > r.end || r.end > e.Text().size() || !b[r.start] || !b[r.end]) abort();
  }
  if (e.Composition().size() < e.CompositionCursor()) abort();
}

struct TReader {
  const uint8_t* p;
  size_t n;
  uint8_t Byte() {
    if (n == 0) return 0;
    --n;
    return *p++;
  }
  int32_t Small() { return static_cast<int32_t>(static_cast<int8_t>(Byte())) * 4; }
  std::string Bytes() {
    const size_t len = Byte() % 24;
    std::string s;
    for (size_t k = 0; k < len && n > 0; ++k) s += static_cast<char>(Byte());
    return s;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 4096) return 0;
  TReader in{data, size};
  const bool memo = (in.Byte() & 1) != 0;
  TFixedEditorMetrics metrics(10 + in.Byte() % 12);
  TClip clip;
  TTextEditor e(memo, &metrics);
  e.SetClipboard(&clip);
  e.SetMaxBytes(8 + in.Byte() % 120);
  e.SetViewSize(in.Byte(), in.Byte());
  while (in.n > 0) {
    switch (in.Byte() % 14) {
      case 0: {
        const uint8_t vk = in.Byte();
        const uint8_t mods = in.Byte();
        e.KeyDown(vk, (mods & 1) != 0, (mods & 2) != 0);
        break;
      }
      case 1: e.Type(in.Bytes()); break;
      case 2: { std::string t = in.Bytes(); e.SetComposition(t, in.Byte() % 12); break; }
      case 3: e.EndComposition(); break;
      case 4: { const int32_t x = in.Small(); e.MouseDown(x, in.Small(), (in.Byte() & 1) != 0); break; }
      case 5: { const int32_t x = in.Small(); e.MouseDrag(x, in.Small()); break; }
      case 6: { const int32_t x = in.Small(); e.DoubleClick(x, in.Small()); break; }
      case 7: e.Wheel(in.Small()); break;
      case 8: clip.text = in.Bytes(); break;
      case 9: { std::string t = in.Bytes(); e.SetText(t, (in.Byte() & 1) != 0); break; }
      case 10: { const uint8_t w = in.Byte(); e.SetViewSize(w, in.Byte()); break; }
      case 11: e.SetReadOnly((in.Byte() & 1) != 0); break;
      case 12: { const size_t a = in.Byte(); e.Select(a, in.Byte()); break; }
      default: e.KeyDown('Z', false, true); break;
    }
    Check(e);
    (void)e.CaretX();
    (void)e.CaretY();
  }
  TTextEditor whole(memo, &metrics);
  whole.SetViewSize(e.ViewWidth(), e.ViewHeight());
  whole.SetText(e.Text(), false);
  if (whole.Rows().size() != e.Rows().size()) abort();
  for (size_t k = 0; k < e.Rows().size(); ++k) {
    if (whole.Rows()[k].start != e.Rows()[k].start || whole.Rows()[k].end != e.Rows()[k].end) abort();
  }
  return 0;
}
