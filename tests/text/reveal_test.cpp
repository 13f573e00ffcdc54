// The page's reveal on a virtual clock (elapsed milliseconds per tick), its events and
// record, hit tests and hover, and the drawing of characters and images.

#include <gtest/gtest.h>

#include "fakeglyphs.h"
#include "render/dibx.h"
#include "support/errors.h"
#include "support/record.h"
#include "support/stream.h"
#include "text/fontpixels.h"
#include "text/koword.h"
#include "text/layout.h"

namespace qubo {
namespace {

// "あ", "い", "う", "え"
constexpr const char* A = "\x82\xA0";
constexpr const char* I = "\x82\xA2";
constexpr const char* U = "\x82\xA4";
constexpr const char* E = "\x82\xA6";

// Joins the parts in order. It builds markup from the double-byte character constants.
std::string S(std::initializer_list<const char*> parts) {
  std::string s;
  for (const char* p : parts) s += p;
  return s;
}

// Frames holding one solid image. Animated is always true, and Advance returns true on every
// second call. ticks counts those calls for the animation test.
class ColourFrames : public TWdImageFrames {
 public:
  // The comma operator runs SetSize before Clear, so the clear covers the new size.
  ColourFrames(int32_t w, int32_t h, uint32_t colour) { frame.SetSize(w, h, 32), frame.Clear(colour); }
  int32_t Width() const override { return frame.Width(); }
  int32_t Height() const override { return frame.Height(); }
  TCustomDIBX* Frame() override { return &frame; }
  // A mask is offered only when ColourImages set masked for the "masked" name.
  TCustomDIBX* FrameMask() override { return masked ? &mask : nullptr; }
  bool Animated() const override { return true; }
  bool Advance() override { return ++ticks % 2 == 0; }
  TDIBX frame, mask;
  bool masked = false;
  int ticks = 0;
};

class ColourImages : public TWdImageSource {
 public:
  std::shared_ptr<TWdImageFrames> Open(const std::string& name) override {
    // Any other name opens nothing. last keeps the most recent frames so tests can read their
    // ticks.
    if (name != "img" && name != "masked") return nullptr;
    last = std::make_shared<ColourFrames>(10, 10, 0xFFFFFF);
    if (name == "masked") {  // half covered
      last->mask.SetSize(10, 10, 8);
      // A mask of 128 halves each weight in the opacity cases.
      last->mask.Clear(128);
      last->masked = true;
    }
    return last;
  }
  std::shared_ptr<ColourFrames> last;
};

struct Reveal {
  // Each Reveal owns its document and pages. Rate 256 gives the timeline tests 50 ms per
  // character.
  Reveal(const std::string& markup, int32_t width = 200, int32_t height = 100) {
    doc.fontSize = 20;
    doc.layoutWidth = width;
    doc.layoutHeight = height;
    doc.textDelayRate = 256;
    doc.images = &images;
    // Event texts reach notes in the order the page delivers them.
    doc.callback = [this](TKoWord&, const std::string& text) { notes.push_back(text); };
    doc.SetText(markup);
    Layout(doc, pages, 0, -1);
  }
  TWdPage& P() { return *pages[0]; }
  // The texts revealed by n ticks of ms each, joined by ",".
  std::string Run(int n, int32_t ms) {
    std::string s;
    for (int k = 0; k < n; ++k) {
      const TWdTickResult r = P().Tick(ms);
      if (k > 0) s += ",";
      s += r.text;
      if (r.ended) s += "!";
    }
    return s;
  }
  TWdGlyph* G(int32_t i) const { return doc.Glyph(i); }

  ColourImages images;
  TKoWord doc;
  TWdPageList pages;
  std::vector<std::string> notes;
};

TEST(RevealTimeline, CountdownThenOneCharacterPerDelay) {
  Reveal r(S({A, I, U}));
  EXPECT_EQ(r.Run(1, 16), "");  // the first tick only counts down
  EXPECT_EQ(r.Run(1, 16), A);   // the very start: no time passes, あ at once, still transparent
  EXPECT_EQ(r.G(0)->GetAlpha(), 0);
  // One 20-pixel character puts the caret at 20. Three put it at 60.
  EXPECT_EQ(r.doc.caretX, 20);
  EXPECT_EQ(r.Run(1, 16), "");  // 50 ms per character: 34 left
  EXPECT_EQ(r.G(0)->GetAlpha(), 255);  // fade time 1: opaque once time passes
  // From 34 ms left, 16 ms ticks leave 18, then 2. The third tick goes below zero and reveals い.
  EXPECT_EQ(r.Run(3, 16), S({",,", I}));
  EXPECT_EQ(r.Run(3, 16), S({",,", U}));  // revealed and faded in the same tick
  EXPECT_TRUE(r.P().IsComplete());
  EXPECT_EQ(r.doc.caretX, 60);
  EXPECT_EQ(r.doc.caretHeight, 20);
  EXPECT_EQ(r.Run(3, 16), "!,,");  // the end is reported once, by the next tick
  EXPECT_FALSE(r.P().IsRevealing());
}

TEST(RevealTimeline, RatesAndWaits) {
  struct Case {
    const char* name;
    std::string markup;
    int32_t rate;
    std::string texts;
  } cases[] = {
      {"wait 0", S({A, "<WAIT VALUE=0>", I, U, "</WAIT>", E}), 256, S({",", A, ",,,,", I, U, E})},
      {"rate 0", S({A, I, U}), 0, S({",", A, I, U, ",,!,,"})},
      {"negative wait ignores the rate", S({"<WAIT VALUE=-40>", A, I}), 0, S({",", A, ",,,", I, ",!"})},
      {"line break adds nothing, image a star", S({A, "<WAIT VALUE=0><BR><IMG SRC=img>"}), 256, S({",", A, ",,,,*"})},
  };
  for (const Case& c : cases) {
    Reveal r(c.markup);
    // The rate is set after construction, overriding the 256 Reveal chose.
    r.doc.textDelayRate = c.rate;
    EXPECT_EQ(r.Run(6, 16), c.texts) << c.name;
  }
}

TEST(RevealTimeline, HugeDelaysAndRatesSaturate) {
  // A wait of 100000 and one of INT32_MIN, under a rate of 100000. These would overflow without
  // saturation.
  Reveal r(S({"<WAIT VALUE=100000>", A, I, "</WAIT><WAIT VALUE=-2147483648>", U}));
  r.doc.textDelayRate = 100000;
  EXPECT_EQ(r.Run(3, 16), S({",", A, ","}));
  EXPECT_TRUE(r.P().IsRevealing());
  // One hundred ticks of INT32_MAX ms must reach the end without the clock wrapping.
  for (int k = 0; k < 100; ++k) r.P().Tick(INT32_MAX);
  EXPECT_TRUE(r.P().IsComplete());
}

TEST(RevealTimeline, ARowBelowTheViewStopsTheRevealUntilScrolled) {
  // A 40 × 20 area holds two 20-pixel characters per row. Without paging, six characters make
  // three rows on one page.
  Reveal r(S({A, I, U, E, A, I}), 40, 20);
  r.doc.paging = false;
  r.pages.clear();
  Layout(r.doc, r.pages, 0, -1);
  ASSERT_EQ(r.P().ChildCount(), 3);
  r.doc.textDelayRate = 0;
  r.Run(4, 16);
  // The reveal waits at the third row, which lies below the view.
  EXPECT_EQ(r.P().nextRow, 2);
  EXPECT_FALSE(r.P().IsRevealing());
  r.P().scrollY = 40;
  // With scrollY at 40 the third row is in view, and the reveal resumes without another layout.
  EXPECT_TRUE(r.P().IsRevealing());
  r.Run(2, 16);
  EXPECT_TRUE(r.P().IsComplete());
}

TEST(RevealTimeline, EventsComeAfterTheFadesInOrder) {
  Reveal r(S({A, "<EVENT VALUE=a><EVENT VALUE=b>", I, "<EVENT VALUE=c END>", U}));
  r.doc.notifyEnabled = true;
  r.doc.fadeTime = 40;
  r.doc.textDelayRate = 0;
  // Timers are reset after the fade and rate settings change, before the first tick.
  r.P().ResetTimers();
  r.Run(2, 16);  // あ and both events in the tick of the start
  EXPECT_TRUE(r.notes.empty());
  // Events wait in pendingEvents, joined by tabs, until the fades before them finish.
  EXPECT_EQ(r.P().pendingEvents, "a\tb");
  r.Run(2, 16);  // あ still fading (40 ms)
  EXPECT_TRUE(r.notes.empty());
  r.Run(1, 16);
  EXPECT_EQ(r.notes, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(r.Run(1, 16), I);  // the END event stops the tick right after it
  EXPECT_EQ(r.P().pendingEvents, "c");
  // Event tags take glyph slots: あ 0, a 1, b 2, い 3, c 4. So the next glyph, う, is index 5.
  EXPECT_EQ(r.P().Row(0)->Child(r.P().nextGlyph), r.G(5));
}

TEST(RevealTimeline, WithoutAHandlerEventsPassSilently) {
  Reveal r(S({A, "<EVENT VALUE=a END>", I}));
  r.doc.textDelayRate = 0;
  // With no notification enabled, the END event does not stop the tick, so い arrives in the same
  // tick as あ.
  EXPECT_EQ(r.Run(4, 16), S({",", A, I, ",,!"}));
  EXPECT_TRUE(r.notes.empty());
}

TEST(RevealTimeline, PausedDocumentStillFades) {
  Reveal r(S({A, I}));
  r.doc.fadeTime = 32;
  r.P().ResetTimers();
  r.Run(2, 16);
  r.doc.paused = true;
  r.Run(2, 16);
  // Pausing stops the reveal at the second character, but the started fade still completes.
  EXPECT_EQ(r.G(0)->GetAlpha(), 255);
  EXPECT_EQ(r.P().nextGlyph, 1);
  EXPECT_FALSE(r.P().IsRevealing());
}

TEST(RevealRecord, MidFadeSaveComesBackOpaqueAndBadPositionsAreClamped) {
  Reveal r(S({A, I, U}));
  r.doc.fadeTime = 1000;
  r.doc.textDelayRate = 0;
  r.P().ResetTimers();
  r.Run(3, 16);
  ASSERT_GT(r.P().FadingCount(), 0);
  TKoMemoryStream saved;
  // Saved while at least one fade is unfinished.
  r.P().SaveRevealState(saved);

  Reveal back(S({A, I, U}));
  saved.SetPosition(0);
  back.P().LoadRevealState(saved);
  // Loading finishes every fade, and the next row is past the single row.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(back.G(i)->GetAlpha(), 255);
  EXPECT_EQ(back.P().nextRow, 1);

  // Positions outside the page.
  TKoMemoryStream hostile;
  {
    RecordWriter w(hostile);
    // A record with out-of-range values: the loader clamps them to row 0 and glyph 2, the last
    // glyph of the three.
    w.I32(0), w.I32(0), w.I32(1 << 30), w.Bool(false), w.String("");
    for (int i = 0; i < 3; ++i) w.I32(7);
  }
  hostile.SetPosition(0);
  back.P().LoadRevealState(hostile);
  EXPECT_EQ(back.P().nextRow, 0);
  EXPECT_EQ(back.P().nextGlyph, 2);
  // The ticks after a clamped load must touch only glyphs on the page.
  back.Run(3, 16);  // indexes only glyphs of the page

  // A record that ends early changes nothing.
  std::vector<uint8_t> bytes = saved.Bytes();
  // Dropping the last 2 bytes makes the load throw before anything changes. The alpha check below
  // confirms this.
  bytes.resize(bytes.size() - 2);
  TKoMemoryStream cut(bytes);
  const int32_t before = back.G(0)->GetAlpha();
  EXPECT_THROW(back.P().LoadRevealState(cut), FormatError);
  EXPECT_EQ(back.G(0)->GetAlpha(), before);
}

TEST(Links, HitTestHoverAndLinkText) {
  Reveal r(S({A, "<A HREF=go>", I, U, "</A>", E}));
  r.doc.drawX = 100;
  r.doc.drawY = 50;
  r.P().SetAlphaAll(255);
  // drawX 100 shifts hit tests: x 125 is 25 into the row, inside the second 20-pixel glyph. x 99
  // is left of the area.
  EXPECT_EQ(r.P().HitTest(125, 55), r.G(1));
  EXPECT_EQ(r.P().HitTest(99, 55), nullptr);
  r.G(2)->SetAlpha(200);
  // x 145 falls on the third glyph, whose alpha of 200 keeps it from being hit.
  EXPECT_EQ(r.P().HitTest(145, 55), nullptr);  // not yet fully revealed
  r.P().SetHover(125, 55);
  EXPECT_EQ(r.P().HoverGlyph(), r.G(1));
  // Hovering one glyph of a link marks every glyph of that link, and none after it.
  EXPECT_TRUE(r.G(2)->GetHover());
  EXPECT_FALSE(r.G(3)->GetHover());
  EXPECT_EQ(r.P().LinkText(), S({I, U}));
  r.G(2)->SetAlpha(255);
  r.P().SetHover(145, 55);  // same run: no change
  EXPECT_EQ(r.P().HoverGlyph(), r.G(1));
  r.P().SetHover(-1, -1);
  EXPECT_FALSE(r.G(1)->GetHover());
  EXPECT_EQ(r.P().LinkText(), "");
}

class Drawn : public ::testing::Test {
 protected:
  // A fake glyph service with one font, giving real pixels for drawing tests.
  Drawn() : service({{kFontGothic}}), glyphs(&service, nullptr) {}
  // A 240 × 120 target cleared to 0, with the clip set to the whole target.
  void Use(Reveal& r) {
    r.doc.glyphManager = &glyphs;
    target.SetSize(240, 120, 32);
    target.Clear(0);
    r.doc.target = &target;
    r.doc.clip = target.BoundsRect();
  }
  static std::vector<uint32_t> Pixels(TCustomDIBX& s) {
    std::vector<uint32_t> v;
    for (int32_t y = 0; y < s.Height(); ++y)
      for (int32_t x = 0; x < s.Width(); ++x) v.push_back(s.GetPixel(x, y));
    return v;
  }
  testfonts::FakeGlyphService service;
  TFontPixelManager glyphs;
  TDIBX target;
};

TEST_F(Drawn, HoverOnAndOffEqualsTheFirstRender) {
  for (const char* markup : {"<FONT BORDER=2 SHADOW=2>a<A HREF=x>bc</A>d</FONT>",
                             "<RUBY VALUE=ab>xy</RUBY><A HREF=x><U>z</U></A>"}) {
    Reveal r(markup);
    Use(r);
    r.P().Render(false);
    const auto colour = Pixels(r.doc.TextSurface()), mask = Pixels(r.doc.Mask());
    r.P().SetHover(r.G(2)->DisplayX() + 1, r.G(2)->DisplayY() + 1);
    ASSERT_NE(r.P().HoverGlyph(), nullptr) << markup;
    EXPECT_NE(Pixels(r.doc.TextSurface()), colour) << markup;
    // The hover redraw records the areas it changed.
    EXPECT_FALSE(r.doc.changedRects.empty());
    r.P().SetHover(-1, -1);
    EXPECT_EQ(Pixels(r.doc.TextSurface()), colour) << markup;
    EXPECT_EQ(Pixels(r.doc.Mask()), mask) << markup;
  }
}

TEST_F(Drawn, PaintCopiesRevealedCharactersOnly) {
  Reveal r("ab");
  Use(r);
  r.doc.fontColor = 0x0000FF;  // red
  r.doc.drawX = 10;
  r.P().Render(true);
  r.P().Paint();
  // With every glyph at opacity 0, Paint leaves the target black.
  EXPECT_EQ(Pixels(target), std::vector<uint32_t>(240 * 120, 0));  // opacity 0
  r.G(0)->SetAlpha(255);
  r.P().Paint();
  bool inked = false;
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 0; x < 240; ++x) {
      const uint32_t p = target.GetPixel(x, y);
      if (p != 0) {
        inked = true;
        // Ink may appear only across the first glyph, from drawX 10 for that glyph's width.
        EXPECT_TRUE(x >= 10 && x < 10 + r.G(0)->width) << x;
        EXPECT_EQ(p & 0x00FFFF, 0u) << x;  // red only
      }
    }
  EXPECT_TRUE(inked);
}

TEST_F(Drawn, ImageOpacityFollowsTheDocumentsAlpha) {
  struct Case {
    const char* markup;
    int32_t docAlpha, glyphAlpha;
    uint32_t channel;
  } cases[] = {
      {"<IMG SRC=img>", 255, 255, 255},
      {"<IMG SRC=img>", 128, 255, 126},  // (255 * 128) >> 8 = 127
      {"<IMG SRC=img>", 300, 255, 42},  // added with weight 43
      {"<IMG SRC=img>", 255, 0, 0},
      // Through a mask of 128: weights 128, (127 * 128) >> 8 = 63 and (43 * 128) >> 8 = 21.
      {"<IMG SRC=masked>", 255, 255, 127},
      {"<IMG SRC=masked>", 128, 255, 62},
      {"<IMG SRC=masked>", 300, 255, 20},
      {"<IMG SRC=masked>", 255, 0, 0},
  };
  for (const Case& c : cases) {
    Reveal r(c.markup);
    Use(r);
    r.doc.alpha = c.docAlpha;
    r.G(0)->SetAlpha(c.glyphAlpha);
    r.P().Paint();
    // The low byte of a pixel inside the 10 × 10 white image, drawn at the area's top left.
    EXPECT_EQ(target.GetPixel(5, 5) & 0xFF, c.channel) << c.markup << " " << c.docAlpha;
  }
}

TEST_F(Drawn, WithoutPagingTheSurfacesCoverRowsBelowTheView) {
  Reveal r(S({A, I, U, E, A, I}), 40, 20);
  Use(r);
  r.doc.paging = false;
  r.pages.clear();
  Layout(r.doc, r.pages, 0, -1);
  // Three 20-pixel rows make the page 60 high.
  ASSERT_EQ(r.P().Height(), 60);
  r.P().Render(false);
  EXPECT_EQ(r.doc.TextSurface().Height(), 60);
  EXPECT_EQ(r.doc.Mask().Height(), 60);
  // Rows below the view are drawn too, because the surfaces are as tall as the page.
  EXPECT_FALSE(rects::Empty(static_cast<TWdChar*>(r.G(5))->drawnRect));  // the third row was drawn
  r.P().scrollY = 40;
  r.P().SetAlphaAll(255);
  r.doc.fontColor = 0xFFFFFF;
  r.P().Paint();
  bool inked = false;  // the third row, scrolled into the view
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 0; x < 40; ++x) inked = inked || target.GetPixel(x, y) != 0;
  EXPECT_TRUE(inked);
  // y 25 lies below the 20-pixel area. The taller surfaces must not paint there.
  for (int32_t x = 0; x < 240; ++x) EXPECT_EQ(target.GetPixel(x, 25), 0u);  // nothing below the area
}

TEST_F(Drawn, AnimatedImagesAdvanceOnceRevealed) {
  Reveal r("<IMG SRC=img>");
  Use(r);
  // The image is revealed early, so the remaining ticks call Advance at least twice.
  r.Run(4, 16);
  ASSERT_TRUE(r.images.last);
  EXPECT_GE(r.images.last->ticks, 2);
}

}  // namespace
}  // namespace qubo
