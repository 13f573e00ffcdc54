// Layout: line breaking with the Japanese sets on square cells, runs, rows and pages,
// alignment, indents, images, floats and the width-0 area.

#include <gtest/gtest.h>

#include <map>

#include "render/dibx.h"
#include "text/koword.h"
#include "text/fontpixels.h"
#include "text/layout.h"

namespace qubo {
namespace {

// "あ", "い", "う", "え", "お", "か"
constexpr const char* A = "\x82\xA0";
constexpr const char* I = "\x82\xA2";
constexpr const char* U = "\x82\xA4";
constexpr const char* E = "\x82\xA6";
constexpr const char* O = "\x82\xA8";
constexpr const char* KA = "\x82\xA9";

class SizedFrames : public TWdImageFrames {
 public:
  SizedFrames(int32_t w, int32_t h) : w_(w), h_(h) {}
  int32_t Width() const override { return w_; }
  int32_t Height() const override { return h_; }
  TCustomDIBX* Frame() override { return nullptr; }
  TCustomDIBX* FrameMask() override { return nullptr; }

 private:
  int32_t w_, h_;
};

// Images named "WxH".
class SizedImages : public TWdImageSource {
 public:
  std::shared_ptr<TWdImageFrames> Open(const std::string& name) override {
    int w = 0, h = 0;
    if (std::sscanf(name.c_str(), "%dx%d", &w, &h) != 2) return nullptr;
    return std::make_shared<SizedFrames>(w, h);
  }
};

struct Doc {
  explicit Doc(int32_t width, int32_t height = 1000, int32_t size = 20) {
    doc.fontSize = size;
    doc.layoutWidth = width;
    doc.layoutHeight = height;
    doc.images = &images;
  }
  // Pages as rows of their characters' text, rows joined by "/", pages by "|".
  std::string Lay(const std::string& markup) {
    doc.SetText(markup);
    return Relay();
  }
  std::string Relay(int32_t first = 0, int32_t last = -1) {
    pages.clear();
    Layout(doc, pages, first, last);
    return Shape();
  }
  std::string Shape() const {
    std::string s;
    for (size_t p = 0; p < pages.size(); ++p) {
      if (p > 0) s += "|";
      for (int32_t r = 0; r < pages[p]->ChildCount(); ++r) {
        if (r > 0) s += "/";
        const TWdRow& row = *pages[p]->Row(r);
        for (int32_t k = 0; k < row.ChildCount(); ++k) {
          const TWdGlyph* g = row.Child(k);
          if (g->Kind() == WK_CHAR) s += g->Text();
          if (g->Kind() == WK_IMG) s += "#";
        }
      }
    }
    return s;
  }
  // A glyph document of plain characters.
  void Codes(const std::vector<uint16_t>& codes) {
    pages.clear();  // before the glyphs they hold
    doc.Clear();
    for (uint16_t c : codes) doc.Append(std::make_unique<TWdChar>(&doc))->SetCharCode(c);
  }
  TWdGlyph* G(int32_t i) const { return doc.Glyph(i); }
  void MeasureAll() {
    for (int32_t i = 0; i < doc.Count(); ++i) MeasureGlyph(*G(i));
  }

  SizedImages images;
  TKoWord doc;
  TWdPageList pages;
};

std::string S(std::initializer_list<const char*> parts) {
  std::string s;
  for (const char* p : parts) s += p;
  return s;
}

TEST(LineBreaking, MarkupOnSquareCells) {
  struct Case {
    int32_t width;
    std::string markup, rows;
  } cases[] = {
      {40, S({A, "\x81\x75", I}), S({A, "/\x81\x75", I})},  // あ「い: the bracket goes with い
      {40, S({A, I, "\x81\x42"}), S({A, "/", I, "\x81\x42"})},  // あい。: the stop never starts a row
      {60, "Hello world", "Hello /world"},                  // 10-pixel cells below
      {40, S({A, "<NOBR>", I, U, "</NOBR>"}), S({A, "/", I, U})},
      {40, S({A, I, U}), S({A, I, "/", U})},
      {40, S({A, "<RUBY VALUE=x>", I, U, "</RUBY>"}), S({A, "/", I, U})},
      {0, S({A, I, U, E, O, KA}), S({A, I, U, E, O, KA})},  // no width: nothing wraps
      {20, S({A, "<BR>", I}), S({A, "/", I})},
      // Runs that hold other glyphs than characters: an image within NOBR or ruby joins
      // the characters beside it (a row's first run stays whole however wide), and an
      // opening bracket takes the image after it along but not a line break.
      {60, S({A, "<NOBR>", I, "<IMG SRC=20x20>", U, "</NOBR>"}), S({A, "/", I, "#", U})},
      {50, S({"<RUBY VALUE=x>", A, "<IMG SRC=20x20>", I, "</RUBY>", U}), S({A, "#", I, "/", U})},
      {40, S({A, "\x81\x75<IMG SRC=20x20>", I}), S({A, "/\x81\x75#/", I})},
      {40, S({A, "\x81\x75<BR>", I}), S({A, "\x81\x75/", I})},
  };
  for (const Case& c : cases) {
    Doc d(c.width, 1000, c.markup == "Hello world" ? 10 : 20);
    EXPECT_EQ(d.Lay(c.markup), c.rows) << c.markup;
  }
}

TEST(LineBreaking, EveryKinsokuCharacterAtRowStartAndEnd) {
  const uint16_t notAtStart[] = {0x8142, 0x8141, 0xA3, 0x8176, 0x8178, 0x29, 0x816A,
                                 0xA4,   0xA1,   0x21, 0x3F,   0x8149, 0x8148, 0x817A};
  const uint16_t notAtEnd[] = {0xA2, 0x8175, 0x8177, 0x8169, 0x28, 0x5B, 0x3C, 0x8179};
  for (uint16_t k : notAtStart) {
    EXPECT_TRUE(IsNotAtLineStart(k));
    Doc d(40);
    d.Codes({0x82A0, 0x82A2, k});  // あい + k in room for two
    EXPECT_EQ(d.Relay(), S({A, "/", I}) + d.G(2)->Text()) << std::hex << k;
  }
  for (uint16_t k : notAtEnd) {
    EXPECT_TRUE(IsNotAtLineEnd(k));
    Doc d(40);
    d.Codes({0x82A0, k, 0x82A2});  // あ + k + い
    EXPECT_EQ(d.Relay(), S({A, "/"}) + d.G(1)->Text() + I) << std::hex << k;
  }
  EXPECT_FALSE(IsNotAtLineStart(0x82A0));
  EXPECT_FALSE(IsNotAtLineEnd(0x81A0));
}

TEST(LineBreaking, CodesBesideTheKinsokuSetsBreakLikeAnyCharacter) {
  // Just outside 0x8141..0x817A, and double-byte codes whose low byte is a kinsoku or
  // visible single-byte code: none of them keeps to the row before or the one after.
  const uint16_t codes[] = {0x8140, 0x817B, 0x8221, 0x8129, 0x8342, 0x8928, 0xFC41, 0x0120};
  for (uint16_t k : codes) {
    EXPECT_FALSE(IsNotAtLineStart(k)) << std::hex << k;
    EXPECT_FALSE(IsNotAtLineEnd(k)) << std::hex << k;
    Doc d(40);
    d.Codes({0x82A0, 0x82A2, k});  // あい + k in room for two: k starts the next row
    EXPECT_EQ(d.Relay(), S({A, I, "/"}) + d.G(2)->Text()) << std::hex << k;
    d.Codes({0x82A0, k, 0x82A2});  // あ + k + い: い starts the next row
    EXPECT_EQ(d.Relay(), S({A}) + d.G(1)->Text() + "/" + I) << std::hex << k;
    d.Codes({'a', k});  // a single-byte letter and a double-byte code may part
    EXPECT_TRUE(CanBreakBefore(*d.G(1), d.G(0))) << std::hex << k;
  }
}

TEST(LineBreaking, BlankStaysWithTheWordBefore) {
  Doc d(100);
  d.Codes({'a', ' ', 'b'});
  EXPECT_FALSE(CanBreakBefore(*d.G(1), d.G(0)));
  EXPECT_TRUE(CanBreakBefore(*d.G(2), d.G(1)));
  EXPECT_TRUE(CanBreakBefore(*d.G(0), nullptr));
  d.MeasureAll();
  const TRunSize run = MeasureRun(d.doc, 0, 2);
  EXPECT_EQ(run.count, 2);
  EXPECT_EQ(run.width, 40);
}

TEST(LineBreaking, RunsStopAtTheLastGlyphLaidOut) {
  Doc d(1000);
  d.doc.SetText(S({"<NOBR>", A, I, U, E, "</NOBR>"}));
  d.MeasureAll();
  const TRunSize run = MeasureRun(d.doc, 0, 1);
  EXPECT_EQ(run.count, 2);
  EXPECT_EQ(run.width, 40);
  // Up to character position 2 (glyph 1), from a negative first.
  EXPECT_EQ(d.Relay(-5, 2), S({A, I}));
  EXPECT_EQ(d.G(2)->parent, nullptr);
  // An opening bracket at the end of the range takes nothing from beyond it.
  d.Codes({0x82A0, 0x8175, 0x82A2});
  EXPECT_EQ(MeasureRun(d.doc, 1, 1).count, 1);
  // A position past the glyphs means the last glyph.
  EXPECT_EQ(d.Relay(0, 99), S({A, "\x81\x75", I}));
}

TEST(Measure, SquareCellsGrowWithItalicBorderShadowAndRuby) {
  Doc d(100, 100, 20);
  d.doc.borderWidth = 2;
  d.doc.shadowPos = 1;
  TDecorateValues v;
  v.style = FS_ITALIC;
  v.borderWidth = -1;  // the document's
  v.shadow = 3;
  v.ruby = "x";
  TDecorate* deco = d.doc.Decorations().AddDecoration(v);
  const TCharSize s = MeasureChar(d.doc, deco, 'A', false);
  EXPECT_EQ(s.width, 20 + 4 + 4 + 3);
  EXPECT_EQ(s.height, 20 + 10 + 4 + 3);
  const TCharSize blank = MeasureChar(d.doc, nullptr, ' ', false);
  EXPECT_EQ(blank.width, 20 + 4 + 1);
  EXPECT_EQ(blank.height, 20 + 4 + 1);
  d.doc.Decorations().ReleaseDecoration(deco);
}

// Rows as (y, height) and glyph positions.
TEST(Layout, ImagesInARowStandOnTheBaseLine) {
  struct Case {
    const char* align;
    int32_t rowHeight, imageY, charY;
  } cases[] = {{"CENTER", 40, 0, 10}, {"TOP", 40, 0, 0}, {"BOTTOM", 40, 0, 20}};
  for (const Case& c : cases) {
    Doc d(1000);
    d.Lay(S({A, "<IMG SRC=40x40 ALIGN=", c.align, ">", I}));
    const TWdRow& row = *d.pages[0]->Row(0);
    EXPECT_EQ(row.Height(), c.rowHeight) << c.align;
    EXPECT_EQ(d.G(1)->y, c.imageY) << c.align;
    EXPECT_EQ(d.G(0)->y, c.charY) << c.align;
    EXPECT_EQ(d.G(2)->x, 60);
    EXPECT_EQ(d.pages[0]->Height(), 40);
  }
}

TEST(Layout, RunningRowHeightEqualsArrangedHeight) {
  const char* rows[] = {"a<IMG SRC=5x40 ALIGN=CENTER>", "a<IMG SRC=5x41 ALIGN=CENTER><IMG SRC=5x30 ALIGN=TOP>",
                        "<IMG SRC=5x10 ALIGN=CENTER>a", "a<IMG SRC=5x33 ALIGN=BOTTOM><IMG SRC=5x27 ALIGN=CENTER>",
                        "<IMG SRC=5x7 ALIGN=TOP><IMG SRC=5x9 ALIGN=BOTTOM>", "a<FONT SIZE=30>b</FONT>"};
  for (const char* markup : rows) {
    Doc d(1000);
    d.doc.SetText(markup);
    TWdRow row(&d.doc);
    for (int32_t i = 0; i < d.doc.Count(); ++i) {
      MeasureGlyph(*d.G(i));
      row.AddChild(d.G(i));
      row.contentWidth += d.G(i)->width;
    }
    const int32_t running = row.Height();
    row.Arrange();
    EXPECT_EQ(running, row.Height()) << markup;
  }
}

TEST(Layout, PagingMovesTheRowThatDoesNotFitAndKeepsATallFirstRow) {
  Doc d(40, 50);
  EXPECT_EQ(d.Lay(S({A, I, U, E, O, KA})), S({A, I, "/", U, E, "|", O, KA}));
  EXPECT_EQ(d.pages[1]->Row(0)->y, 0);
  EXPECT_EQ(d.G(4)->Page(), d.pages[1].get());
  Doc tall(40, 10);
  EXPECT_EQ(tall.Lay(S({A, I, U})), S({A, I, "|", U}));
  Doc off(40, 50);
  off.doc.paging = false;
  EXPECT_EQ(off.Lay(S({A, I, U, E, O, KA})), S({A, I, "/", U, E, "/", O, KA}));
  // A larger character raising a row that has begun moves the whole row.
  Doc raised(100, 50);
  EXPECT_EQ(raised.Lay(S({A, I, "<BR>", U, "<FONT SIZE=40>", E, "</FONT>", O})), S({A, I, "|", U, E, O}));
  EXPECT_EQ(raised.pages[1]->Row(0)->Height(), 40);
  EXPECT_EQ(raised.G(3)->y, 20);  // う on the foot of the row
}

TEST(Layout, ClearStartsAPageAndEmptyLinesTakeABlanksHeight) {
  Doc d(100);
  EXPECT_EQ(d.Lay(S({A, "<CLEAR>", I, "<BR CLEAR>", U, "<BR>", E})), S({A, "|", I, "|", U, "/", E}));
  Doc e(100);
  e.doc.lineSpace = 3;
  e.Lay(S({A, "<BR><BR>", I}));
  ASSERT_EQ(e.pages[0]->ChildCount(), 3);
  EXPECT_EQ(e.pages[0]->Row(1)->y, 23);
  EXPECT_EQ(e.pages[0]->Row(2)->y, 46);
}

TEST(Layout, IndentsAndAlignment) {
  Doc d(100);
  d.Lay(S({A, "<INDENT>", I, "<BR>", U, "<UNDENT><BR>", E}));
  EXPECT_EQ(d.G(4)->x, 20);  // う after the indent space
  EXPECT_EQ(d.G(7)->x, 0);   // え after UNDENT
  Doc a(100);
  a.Lay(S({"<DIV ALIGN=CENTER>", A, "<BR>", I, "<DIV ALIGN=RIGHT>", U, "<BR>", E}));
  EXPECT_EQ(a.G(1)->x, 40);                          // a tag at the start of a row changes it
  EXPECT_EQ(a.G(3)->x, 30);                          // い and う centred together
  EXPECT_EQ(a.G(5)->x, 50);
  EXPECT_EQ(a.G(7)->x, 80);                          // the rows after it align right
}

TEST(Layout, WidthZeroAlignsInTheWidestRow) {
  Doc d(0);
  d.Lay(S({A, I, U, "<BR><DIV ALIGN=RIGHT>", E, "<BR><DIV ALIGN=CENTER>", O}));
  EXPECT_EQ(d.doc.layoutWidth, 60);
  EXPECT_EQ(d.G(5)->x, 40);
  EXPECT_EQ(d.G(8)->x, 20);
  // Arranging again (a later layout into the same list) keeps the positions.
  Layout(d.doc, d.pages, 0, -1);
  EXPECT_EQ(d.pages.size(), 2u);
  EXPECT_EQ(d.pages[0]->Row(1)->Width(), 60);
}

TEST(Layout, FloatsNarrowTheRowsBesideThem) {
  Doc d(100, 1000);
  auto img = std::make_unique<TWdImg>(&d.doc);
  img->SetValue("40x50");
  img->SetAlign(1);
  d.doc.Append(std::move(img));
  for (int k = 0; k < 5; ++k) d.doc.Append(std::make_unique<TWdChar>(&d.doc))->SetCharCode(0x82A0);
  d.Relay();
  EXPECT_EQ(d.G(0)->x, 0);
  EXPECT_EQ(d.G(1)->x, 40);  // beside the float
  EXPECT_EQ(d.G(3)->x, 80);
  EXPECT_EQ(d.G(4)->x, 40);  // the next row is narrowed too
  EXPECT_EQ(d.pages[0]->Row(1)->GetLeftLimit(), 40);
  EXPECT_EQ(d.pages[0]->Height(), 50);
}

TEST(Layout, AFloatTallerThanAPageIsPlacedOnceOnAFreshPage) {
  Doc d(100, 30);
  d.doc.Append(std::make_unique<TWdChar>(&d.doc))->SetCharCode(0x82A0);
  auto img = std::make_unique<TWdImg>(&d.doc);
  img->SetValue("40x100");
  img->SetAlign(2);
  d.doc.Append(std::move(img));
  d.doc.Append(std::make_unique<TWdChar>(&d.doc))->SetCharCode(0x82A2);
  EXPECT_EQ(d.Relay(), S({A, "|#", I}));
  EXPECT_EQ(d.G(1)->x, 60);
  EXPECT_EQ(d.G(2)->x, 0);
  EXPECT_EQ(d.pages[1]->Height(), 100);
}

// Layout arranges rows of characters itself as it finishes them; arranging the pages again
// afterwards must move nothing.
TEST(Layout, RowsComeOutAsArrangingThemAgainLeavesThem) {
  const char* cases[] = {
      "\x82\xA0\x82\xA2 Hello, world!<BR><BR>\x82\xA4<FONT SIZE=30>\x82\xA6</FONT>\x82\xA8\x81\x42",
      "<DIV ALIGN=RIGHT>ab cd<DIV ALIGN=CENTER>ef gh ij<BR></DIV>kl mn op qr st",
      "ab<INDENT>cd ef gh ij kl<UNDENT>mn op",
      "ab<FONT SIZE=0>cd</FONT><FONT SIZE=-5>ef</FONT> gh<IMG SRC=20x40>ij<IMG SRC=5x9 ALIGN=TOP>kl",
      "<RUBY VALUE=x>ab</RUBY>cd<NOBR>ef gh ij</NOBR>\x81\x75kl\x81\x76 mn",
      // Images that join the characters of their run.
      "<NOBR>ab<IMG SRC=5x40 ALIGN=CENTER>cd</NOBR> ef\x81\x75<IMG SRC=5x30 ALIGN=TOP>gh",
  };
  // Cells of negative sizes and of the largest, taller than a page.
  const int32_t sizes[] = {20, -7, kMaxGlyphSize};
  for (const char* markup : cases) {
    for (int32_t width : {0, 30, 65, 200}) {
      for (int32_t size : sizes) {
        Doc d(width, 70, size);
        d.Lay(markup);
        std::vector<int32_t> before, after;
        auto collect = [&](std::vector<int32_t>& v) {
          for (const auto& page : d.pages) {
            v.insert(v.end(), {page->Width(), page->Height()});
            for (int32_t r = 0; r < page->ChildCount(); ++r) {
              const TWdRow& row = *page->Row(r);
              v.insert(v.end(), {row.Width(), row.Height(), static_cast<int32_t>(row.reach)});
              for (int32_t k = 0; k < row.ChildCount(); ++k) v.insert(v.end(), {row.Child(k)->x, row.Child(k)->y});
            }
          }
        };
        collect(before);
        for (const auto& page : d.pages) page->Arrange();
        collect(after);
        EXPECT_EQ(before, after) << markup << " at " << width << " in cells of " << size;
      }
    }
  }
}

// Positions past 32 bits stay at the largest: a row beside a float reaching almost that far.
TEST(Layout, PositionsBesideAFarFloatStopAtTheLargest) {
  Doc d(100, 1000);
  d.doc.SetText(S({A, "<BR><NOBR>", I, U, E, O, KA, "</NOBR>"}));
  auto img = std::make_unique<TWdImg>(&d.doc);
  img->SetValue("2147483600x50");
  img->SetAlign(1);
  d.doc.Insert(0, std::move(img));
  // No room is left beside the float: the line break goes to a row of its own.
  ASSERT_EQ(d.Relay(), S({"#", A, "//", I, U, E, O, KA}));
  const TWdRow& beside = *d.pages[0]->Row(2);
  EXPECT_EQ(beside.GetLeftLimit(), 2147483600);
  std::vector<int32_t> xs;
  for (int32_t k = 0; k < beside.ChildCount(); ++k) xs.push_back(beside.Child(k)->x);
  EXPECT_EQ(xs, (std::vector<int32_t>{2147483600, 2147483620, 2147483640, INT32_MAX, INT32_MAX}));
}

TEST(Layout, FreeingPagesLetsGoOfTheGlyphs) {
  Doc d(40);
  d.Lay(S({A, I, U}));
  ASSERT_NE(d.G(2)->parent, nullptr);
  d.pages.clear();
  for (int32_t i = 0; i < d.doc.Count(); ++i) EXPECT_EQ(d.G(i)->parent, nullptr);
}

}  // namespace
}  // namespace qubo
