// Text layout and page drawing. Layout of a 2,000-character message at 640 pixels (square
// cells, as message boxes measure by default) beside ICU's line break iterator over the same
// text and HarfBuzz shaping of it with the IPA Gothic font; painting a laid-out page of 400
// characters beside pixman compositing a solid colour through the same masks; one frame of
// the reveal (tick and paint).

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/ftglyphs.h"
#include "platform/headless.h"
#include "render/dibx.h"
#include "support/encoding.h"
#include "text/fontpixels.h"
#include "text/koword.h"
#include "text/layout.h"

#if defined(QUBO_HAVE_ICU)
#include <unicode/brkiter.h>
#include <unicode/unistr.h>
#endif
#if defined(QUBO_HAVE_HARFBUZZ)
#include <hb.h>
#endif
#if defined(QUBO_HAVE_PIXMAN)
#include <pixman.h>
#endif

namespace {

using namespace qubo;

const char* const kSentence =
    "吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。「何でも薄暗いじめじめした所で"
    "ニャーニャー泣いていた事だけは記憶している。」Hello, world! This is text. ";

// Counts characters rather than bytes, taking each UTF-8 character's length from its lead byte.
// The sentence is repeated, and may be cut off part-way, until the count is reached.
std::string MessageUtf8(size_t characters) {
  std::string s;
  size_t n = 0;
  while (n < characters) {
    for (const char* p = kSentence; *p != 0 && n < characters;) {
      const unsigned char c = static_cast<unsigned char>(*p);
      // Since p always advances by whole characters, it only ever points at lead bytes. For
      // example, a lead byte of 0xE5 gives a length of 3.
      const int len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      s.append(p, static_cast<size_t>(len));
      p += len;
      ++n;
    }
  }
  return s;
}

void BM_Layout2000(benchmark::State& state) {
  TKoWord doc;
  doc.layoutWidth = 640;
  doc.layoutHeight = 480;
  doc.fontSize = 24;
  // The conversion to CP932 is lossy, so doc.Count(), which is used for the item count, can differ
  // from 2000.
  doc.SetText(Utf8ToCp932Lossy(MessageUtf8(2000)));
  for (auto _ : state) {
    TWdPageList pages;
    // A fresh page list is used on each iteration, so every layout starts from empty.
    Layout(doc, pages, 0, -1);
    benchmark::DoNotOptimize(pages.data());
  }
  state.SetItemsProcessed(state.iterations() * doc.Count());
}
BENCHMARK(BM_Layout2000)->Unit(benchmark::kMicrosecond);

#if defined(QUBO_HAVE_ICU)
void BM_IcuLineBreak2000(benchmark::State& state) {
  const icu::UnicodeString text = icu::UnicodeString::fromUTF8(MessageUtf8(2000));
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createLineInstance(icu::Locale::getJapan(), status));
  if (U_FAILURE(status)) {
    state.SkipWithError("no line break iterator");
    return;
  }
  for (auto _ : state) {
    it->setText(text);
    int32_t breaks = 0;
    // Counts every boundary from first() to DONE, including position 0. The item count uses
    // text.length(), which counts UTF-16 units.
    for (int32_t p = it->first(); p != icu::BreakIterator::DONE; p = it->next()) ++breaks;
    benchmark::DoNotOptimize(breaks);
  }
  state.SetItemsProcessed(state.iterations() * text.length());
}
BENCHMARK(BM_IcuLineBreak2000)->Unit(benchmark::kMicrosecond);
#endif

#if defined(QUBO_HAVE_HARFBUZZ)
void BM_HarfBuzzShape2000(benchmark::State& state) {
  const std::string text = MessageUtf8(2000);
  // The font path is fixed. When the file is absent, the benchmark skips with an error instead of
  // shaping.
  hb_blob_t* blob = hb_blob_create_from_file_or_fail("/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf");
  if (blob == nullptr) {
    state.SkipWithError("IPA Gothic not installed");
    return;
  }
  hb_face_t* face = hb_face_create(blob, 0);
  hb_font_t* font = hb_font_create(face);
  hb_font_set_scale(font, 24 * 64, 24 * 64);
  hb_buffer_t* buffer = hb_buffer_create();
  for (auto _ : state) {
    // The reset clears both the glyphs and the segment properties, so the properties have to be
    // guessed again after the text is added.
    hb_buffer_reset(buffer);
    hb_buffer_add_utf8(buffer, text.data(), static_cast<int>(text.size()), 0, -1);
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(font, buffer, nullptr, 0);
    benchmark::DoNotOptimize(hb_buffer_get_length(buffer));
  }
  state.SetItemsProcessed(state.iterations() * 2000);
  hb_buffer_destroy(buffer);
  hb_font_destroy(font);
  hb_face_destroy(face);
  hb_blob_destroy(blob);
}
BENCHMARK(BM_HarfBuzzShape2000)->Unit(benchmark::kMicrosecond);
#endif

// Built once. When FreeType setup returns null, an empty glyph service is used instead, so the
// benchmarks that draw still run on a machine without fonts.
platform::GlyphService* Service() {
  static std::unique_ptr<platform::GlyphService> service = [] {
    platform::FreeTypeGlyphOptions o;
    o.configText = platform::FontconfigTextForFolders(platform::HeadlessGlyphFolders());
    auto s = platform::MakeFreeTypeGlyphService(o);
    return s ? std::move(s) : platform::MakeEmptyGlyphService();
  }();
  return service.get();
}

// A page of 400 kanji at 24 pixels, rendered, on a 640 x 480 target.
struct Shown {
  Shown() : glyphs(Service(), nullptr) {
    doc.layoutWidth = 640;
    doc.layoutHeight = 480;
    doc.fontSize = 24;
    doc.fontColor = 0xFFFFFF;
    doc.glyphManager = &glyphs;
    std::string text;
    // Each accepted code adds two bytes: the high byte, then the low byte. Codes whose low byte is
    // below 0x40, equal to 0x7F or above 0xFC are skipped. The loop stops at 800 bytes, which is
    // 400 two-byte characters.
    for (uint32_t code = 0x889F; text.size() < 800; ++code) {
      const uint32_t trail = code & 0xFF;
      if (trail < 0x40 || trail == 0x7F || trail > 0xFC) continue;
      text += static_cast<char>(code >> 8);
      text += static_cast<char>(code & 0xFF);
    }
    doc.SetText(text);
    // Layout runs before the target and clip are set. The page is then rendered once here, so
    // BM_PaintPage400 times only Paint.
    Layout(doc, pages, 0, -1);
    target.SetSize(640, 480, 32);
    doc.target = &target;
    doc.clip = target.BoundsRect();
    pages[0]->Render(false);
  }
  TFontPixelManager glyphs;
  TKoWord doc;
  TWdPageList pages;
  TDIBX target;
};

void BM_PaintPage400(benchmark::State& state) {
  Shown s;
  for (auto _ : state) s.pages[0]->Paint();
  state.SetItemsProcessed(state.iterations() * s.doc.Count());
}
BENCHMARK(BM_PaintPage400)->Unit(benchmark::kMicrosecond);

#if defined(QUBO_HAVE_PIXMAN)
// The same masks composited by pixman: a solid colour OVER through each character's
// drawn area of the page mask.
void BM_PixmanMasks400(benchmark::State& state) {
  Shown s;
  TCustomDIBX& mask = s.doc.Mask();
  const int32_t w = mask.Width(), h = mask.Height();
  // pixman needs the row stride in bytes to be a multiple of 4. For example, w = 641 gives a
  // stride of 644.
  const int stride8 = (w + 3) & ~3;
  std::vector<uint8_t> bytes(static_cast<size_t>(stride8) * static_cast<size_t>(h));
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) bytes[static_cast<size_t>(y * stride8 + x)] = static_cast<uint8_t>(mask.GetPixel(x, y));
  std::vector<uint32_t> dst(640 * 480);
  pixman_image_t* maskImage = pixman_image_create_bits(PIXMAN_a8, w, h, reinterpret_cast<uint32_t*>(bytes.data()), stride8);
  pixman_image_t* dstImage = pixman_image_create_bits(PIXMAN_a8r8g8b8, 640, 480, dst.data(), 640 * 4);
  const pixman_color_t white{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
  pixman_image_t* solid = pixman_image_create_solid_fill(&white);
  std::vector<TRect> rects;
  for (int32_t i = 0; i < s.doc.Count(); ++i) {
    // Only glyphs that are TWdChar contribute a rectangle. Any other glyph kind is skipped.
    if (auto* c = dynamic_cast<TWdChar*>(s.doc.Glyph(i))) rects.push_back(c->drawnRect);
  }
  for (auto _ : state) {
    for (const TRect& r : rects) {
      // The solid source is read at 0,0, and both the mask and the destination are read at the
      // character's own rectangle, so each composite covers exactly that character's drawn area.
      pixman_image_composite32(PIXMAN_OP_OVER, solid, maskImage, dstImage, 0, 0, r.left, r.top, r.left, r.top,
                               r.right - r.left, r.bottom - r.top);
    }
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(rects.size()));
  pixman_image_unref(solid);
  pixman_image_unref(dstImage);
  pixman_image_unref(maskImage);
}
BENCHMARK(BM_PixmanMasks400)->Unit(benchmark::kMicrosecond);
#endif

// One frame of a reveal in progress: a tick of 16 ms and the paint of the page.
void BM_RevealFrame(benchmark::State& state) {
  Shown s;
  s.doc.textDelayRate = 256;
  TWdPage& page = *s.pages[0];
  page.Render(true);
  page.RestartReveal();
  for (auto _ : state) {
    // A finished reveal is reset to alpha 0 and restarted while timing is paused. This way every
    // timed iteration is a frame of a reveal still in progress.
    if (page.IsComplete()) {
      state.PauseTiming();
      page.SetAlphaAll(0);
      page.RestartReveal();
      state.ResumeTiming();
    }
    // Advances the reveal by 16 ms.
    benchmark::DoNotOptimize(page.Tick(16).ended);
    page.Paint();
  }
}
BENCHMARK(BM_RevealFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
