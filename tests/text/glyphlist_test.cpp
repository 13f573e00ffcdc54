// Stored glyph lists: round trips of every kind at each version, several lists in one
// document, decoration counts, and damaged lists.

#include <gtest/gtest.h>

#include "authoring/glyphlistwriter.h"
#include "script/expreval.h"
#include "support/errors.h"
#include "support/record.h"
#include "support/stream.h"
#include "text/fontpixels.h"
#include "text/glyphlist.h"
#include "text/koword.h"
#include "text/markupdump.h"

namespace qubo {
namespace {

// One glyph of each stored kind; the checks below read glyph 0 (the coloured, bordered, shadowed
// 'a'), 5 (the END event), 7 (the variable inside WAIT 7 and link l), 9 (the image) and 11 (the
// 'c' with ruby and no-break).
constexpr const char* kEveryKind =
    "<FONT COLOR=#FF0000 BORDER=2 SHADOW=3 SCOLOR=#00FF00>a</FONT><DIV ALIGN=RIGHT><BR CLEAR><INDENT><UNDENT>"
    "<EVENT VALUE=e END><EVENT VALUE=f><WAIT VALUE=7><A HREF=l><VAR NAME=1+2></A><HISTCHAR VALUE=x></WAIT>"
    "<IMG SRC=p ALIGN=TOP><A HREF=l>b</A><RUBY VALUE=r><NOBR>c</NOBR></RUBY>";

// Version 0 writes a list without the header that IsStoredGlyphList looks for, and the higher
// versions tried here write one.
std::vector<uint8_t> Saved(const TKoWord& doc, int32_t version) {
  TKoMemoryStream s;
  SaveGlyphs(doc, s, version);
  return s.Bytes();
}

// LoadGlyphs appends to what the document already holds, so two loads into one document give three
// glyphs in TwoListsThroughTheDecorationBase.
void Load(TKoWord& doc, const std::vector<uint8_t>& bytes) {
  TKoMemoryStream s(bytes);
  LoadGlyphs(doc, s);
}

TEST(GlyphList, EveryKindRoundTripsAtEveryVersion) {
  TKoWord doc;
  doc.SetText(kEveryKind);
  const std::string whole = DumpGlyphs(doc);
  // From 102 on, a list must come back exactly. The older versions lose fields, so their glyphs
  // are checked one by one after the continue.
  for (int32_t version : {0, 99, 100, 101, 102, kGlyphListVersion}) {
    const std::vector<uint8_t> bytes = Saved(doc, version);
    EXPECT_EQ(IsStoredGlyphList(std::string(bytes.begin(), bytes.end())), version > 0);
    TKoWord back;
    Load(back, bytes);
    ASSERT_EQ(back.Count(), doc.Count()) << version;
    if (version >= 102) {
      EXPECT_EQ(DumpGlyphs(back), whole) << version;
      EXPECT_EQ(Saved(back, version), bytes) << version;  // byte for byte
      continue;
    }
    // Older lists: one-byte border widths before 100, no shadow fields, variables as
    // compiled expressions whose delay and link came in at 101.
    const TWdGlyph& a = *back.Glyph(0);
    // The markup's #FF0000 reads back as 0x0000FF, with the colour's bytes in the reverse order of
    // the markup's.
    EXPECT_EQ(a.GetColor(), 0x0000FF) << version;
    // BORDER=2 comes back as 1 at versions 0 and 99, and as 2 from 100.
    EXPECT_EQ(a.GetBorderWidth(), version > 99 ? 2 : 1) << version;
    EXPECT_EQ(a.GetShadow(), version >= 100 ? 3 : 0) << version;
    // Older lists keep no expression text for a variable, only its compiled form, which must be
    // present and non-empty.
    const auto& var = static_cast<const TWdOpeVar&>(*back.Glyph(7));
    EXPECT_EQ(var.GetValue(), "");
    ASSERT_NE(var.Compiled(), nullptr);
    EXPECT_FALSE(var.Compiled()->Empty());
    // The delay 7 and the link "l" come from the enclosing WAIT and A tags, and they survive only
    // from 101.
    EXPECT_EQ(var.GetDelay(), version > 100 ? 7 : 0) << version;
    EXPECT_EQ(var.GetLink(), version > 100 ? "l" : "") << version;
    EXPECT_EQ(DescribeGlyph(*back.Glyph(5)), DescribeGlyph(*doc.Glyph(5)));  // the END event
    EXPECT_EQ(DescribeGlyph(*back.Glyph(9)), DescribeGlyph(*doc.Glyph(9)));  // the image
    EXPECT_EQ(back.Glyph(11)->GetRuby(), "r");
    EXPECT_TRUE(back.Glyph(11)->GetNoBreak());
  }
}

TEST(GlyphList, TwoListsThroughTheDecorationBase) {
  TKoWord one, two;
  one.SetText("<B>a</B>b");
  two.SetText("<I>c</I>");
  TKoWord doc;
  Load(doc, Saved(one, kGlyphListVersion));
  // Setting the base to the record count after the first load makes the second list's stored
  // decoration indexes land on its own records, so glyph 2 gets italic rather than the first
  // list's bold.
  doc.decorationBase = doc.Decorations().Count();
  Load(doc, Saved(two, kGlyphListVersion));
  ASSERT_EQ(doc.Count(), 3);
  EXPECT_EQ(doc.Glyph(0)->GetStyle(), FS_BOLD);
  EXPECT_EQ(doc.Glyph(1)->GetStyle(), 0);
  EXPECT_EQ(doc.Glyph(2)->GetStyle(), FS_ITALIC);
}

TEST(GlyphList, DecorationCountsAreTheGlyphsHoldingThem) {
  TKoWord source;
  source.SetText("ab");
  std::vector<uint8_t> bytes = Saved(source, kGlyphListVersion);
  // The one decoration's stored count (after the header and the decoration count) says 1.
  ASSERT_EQ(bytes[13], 2);
  bytes[13] = 1;
  TKoWord doc;
  Load(doc, bytes);
  ASSERT_EQ(doc.Decorations().Count(), 1);
  EXPECT_EQ(doc.Decorations().Item(0)->refCount, 2);
  doc.Glyph(0)->SetColor(0x123456);  // a new record, the other glyph keeps its style
  EXPECT_EQ(doc.Glyph(1)->GetColor(), -1);
  // Deleting glyph 0 releases its new record, and the other glyph, now at index 0, is left as the
  // only holder of the original one.
  doc.Delete(0);
  EXPECT_EQ(doc.Glyph(0)->GetColor(), -1);
  EXPECT_EQ(doc.Decorations().Item(0)->refCount, 1);
}

TEST(GlyphList, ShortAndHeaderlessListsAreVersionZero) {
  TKoWord doc;
  // A list without a header is read as version 0: an int32 decoration count, then an int32 glyph
  // count, both zero here.
  Load(doc, std::vector<uint8_t>(8, 0));  // no decorations, no glyphs
  EXPECT_EQ(doc.Count(), 0);
  TKoWord source;
  source.SetText("a");
  Load(doc, Saved(source, 0));
  ASSERT_EQ(doc.Count(), 1);
  EXPECT_EQ(doc.Glyph(0)->Text(), "a");
  EXPECT_EQ(doc.Glyph(0)->GetBorderWidth(), 0);  // the document's (-1) is stored as no border
}

TEST(GlyphList, DamagedListsFailWithTheOffsetAndChangeNothing) {
  TKoWord source;
  source.SetText(kEveryKind);
  const std::vector<uint8_t> good = Saved(source, kGlyphListVersion);
  TKoWord doc;
  doc.SetText("z");
  const std::string before = DumpGlyphs(doc);
  // Each damaged list must throw a FormatError that names the offset, and must leave the glyphs
  // and the single decoration as they were, so a failed load appends nothing.
  auto fails = [&](const std::vector<uint8_t>& bytes, const char* what) {
    try {
      Load(doc, bytes);
      ADD_FAILURE() << what << ": loaded";
    } catch (const FormatError& e) {
      EXPECT_NE(std::string(e.what()).find("offset"), std::string::npos) << what;
    }
    EXPECT_EQ(DumpGlyphs(doc), before) << what;
    EXPECT_EQ(doc.Decorations().Count(), 1) << what;
  };
  // Every third length, from 10 bytes up to one short of the whole list, must fail.
  for (size_t cut = 10; cut < good.size(); cut += 3) {
    fails(std::vector<uint8_t>(good.begin(), good.begin() + static_cast<ptrdiff_t>(cut)), "truncated");
  }
  // Builds a headerless list with no decorations and one glyph of the given kind byte, followed by
  // zeroed int32 fields.
  auto withKind = [&](uint8_t kind) {
    std::vector<uint8_t> b;
    TKoMemoryStream s;
    RecordWriter w(s);
    w.I32(0), w.I32(1), w.U8(kind), w.I32(0), w.I32(0), w.I32(0);
    return s.Bytes();
  };
  for (uint8_t kind : {0, 8, 11, 255}) fails(withKind(kind), "unknown kind");
  {
    TKoMemoryStream s;
    RecordWriter w(s);
    // A decoration count near the int32 maximum, with no records behind it, must fail.
    w.I32(0x7FFFFFFF), w.I32(0);
    fails(s.Bytes(), "huge decoration count");
  }
  {
    TKoMemoryStream s;
    RecordWriter w(s);
    w.I32(0), w.I32(1), w.U8(WK_CHAR), w.I32(0x7FFFFFF0), w.I32(0);
    fails(s.Bytes(), "huge string");
  }
  {
    TKoMemoryStream s;
    RecordWriter w(s);
    // A character glyph that refers to a decoration, although the list's decoration count is 0.
    w.I32(0), w.I32(1), w.U8(WK_CHAR), w.I32(0), w.I32(0), w.I16(65), w.I32(5);
    fails(s.Bytes(), "decoration index");
  }
  std::vector<uint8_t> badVersion = good;
  badVersion[7] = 'x';
  fails(badVersion, "version");
}

TEST(GlyphList, MessageTextsPlayInEitherForm) {
  TKoWord source;
  source.SetText("<B>a</B>b");
  const std::vector<uint8_t> bytes = Saved(source, kGlyphListVersion);
  TKoWord doc;
  doc.SetText("old");
  // A string that is a stored list is loaded as glyphs and replaces the document's "old" text.
  SetTextOrGlyphs(doc, std::string(bytes.begin(), bytes.end()));
  EXPECT_EQ(DumpGlyphs(doc), DumpGlyphs(source));
  SetTextOrGlyphs(doc, "KoWord is <B>markup</B>");  // no three digits: markup
  EXPECT_EQ(doc.Glyph(0)->Text(), "K");
}

}  // namespace
}  // namespace qubo
