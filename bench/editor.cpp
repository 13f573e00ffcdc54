// A keystroke inside a memo of 100 000 characters: the character typed and taken back
// again, each rewrapping only its paragraph and redrawing the field over the screen with the
// IPA Gothic glyphs; beside it, for scale, ICU's line break iterator over the whole text.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "components/edit.h"
#include "components/kinds.h"
#include "platform/headless.h"
#include "platform/platform.h"
#include "render/dibx.h"
#include "scene/baselist.h"
#include "support/encoding.h"
#include "text/editor.h"
#include "text/fontpixels.h"
#include "text/packfonts.h"

#if defined(QUBO_HAVE_ICU)
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#endif

namespace {
using namespace qubo;

// 100 000 characters: paragraphs of 199 Japanese characters and a space, CR LF between.
std::string MemoText() {
  const std::string words[] = {"\x93\xFA\x96\x7B\x8C\xEA", "\x82\xC9\x82\xD9\x82\xF1\x82\xB2", "\x83\x5C\x95\x5C",
                               "text ", "\x81\x42"};
  std::string s;
  size_t chars = 0, inPara = 0, k = 0;
  while (chars < 100000) {
    const std::string& w = words[k++ % std::size(words)];
    s += w;
    for (size_t i = 0; i < w.size(); i += editchars::CharLen(w, i)) ++chars, ++inPara;
    if (inPara >= 200) {
      s += "\r\n";
      chars += 1;
      inPara = 0;
    }
  }
  return s;
}

void BM_MemoKeystroke(benchmark::State& state) {
  platform::HeadlessPlatform platform;
  TPixelFontManager pixels;
  TFontPixelManager glyphs(&platform.GetGlyphs(), &pixels);
  TComponentScene scene(nullptr, 640, 480);
  scene.Services().glyphs = &glyphs;
  auto* memo = scene.New<TQuboMemo>();
  memo->SetParent(scene.FrontBase());
  memo->SetBounds(20, 20, 600, 440);
  memo->SetFontHeight(-16);
  memo->SetText(MemoText());
  memo->Layout();
  memo->Editor().Select(50000, 50000);  // in the middle of a paragraph
  TDIBX screen;
  screen.SetSize(640, 480, 32);
  platform::InputEvent typed;
  typed.type = platform::EventType::TextInput;
  typed.text = "\x82\xA0";
  platform::InputEvent back;
  back.type = platform::EventType::KeyDown;
  back.vk = kVkBack;
  bool forth = true;
  for (auto _ : state) {
    memo->TakeInput(forth ? typed : back);
    forth = !forth;
    memo->PaintField(screen);
    benchmark::DoNotOptimize(screen.GetPixel(30, 30));
  }
  state.counters["rows"] = static_cast<double>(memo->Editor().Rows().size());
}
BENCHMARK(BM_MemoKeystroke)->Unit(benchmark::kMicrosecond);

// The model alone: insert and rewrap, no drawing.
void BM_MemoKeystrokeModelOnly(benchmark::State& state) {
  TFixedEditorMetrics metrics(16);
  TTextEditor e(true, &metrics);
  e.SetViewSize(584, 440);
  e.SetText(MemoText(), false);
  e.Select(50000, 50000);
  bool forth = true;
  for (auto _ : state) {
    if (forth) e.Type("\x82\xA0");
    else e.KeyDown(kVkBack, false, false);
    forth = !forth;
    benchmark::DoNotOptimize(e.Rows().size());
  }
}
BENCHMARK(BM_MemoKeystrokeModelOnly)->Unit(benchmark::kMicrosecond);

#if defined(QUBO_HAVE_ICU)
void BM_IcuLineBreakWholeText(benchmark::State& state) {
  const icu::UnicodeString text = icu::UnicodeString::fromUTF8(Cp932ToUtf8(MemoText()));
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createLineInstance(icu::Locale::getJapan(), status));
  if (U_FAILURE(status)) {
    state.SkipWithError("no line break iterator");
    return;
  }
  for (auto _ : state) {
    it->setText(text);
    int64_t breaks = 0;
    for (int32_t p = it->first(); p != icu::BreakIterator::DONE; p = it->next()) ++breaks;
    benchmark::DoNotOptimize(breaks);
  }
}
BENCHMARK(BM_IcuLineBreakWholeText)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace
