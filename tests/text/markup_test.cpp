// The message markup: tokenizer rules, tag records and every tag of the table, checked as
// the glyph list a document holds after SetText (see text/markupdump.h for the notation).

#include <gtest/gtest.h>

#include <string>

#include "support/errors.h"
#include "text/fontpixels.h"
#include "text/koword.h"
#include "text/markup.h"
#include "text/markupdump.h"

namespace qubo {
namespace {

// Shift-JIS: ソ and 表 end in 0x5C (the backslash byte); 漢, 字 and かん are ordinary.
const std::string kSo = "\x83\x5C";
// The table cases below expect the 0x5C trail byte to stay inside its character, so a following
// '<', '"' or 'n' keeps its plain meaning instead of being escaped.
const std::string kHyo = "\x95\x5C";
const std::string kKan = "\x8A\xBF";
const std::string kJi = "\x8E\x9A";
const std::string kKana = "\x82\xA9\x82\xF1";

// Parses into a new document each time, so every case sees SetText on empty state and compares the
// whole glyph list in the dump notation.
std::string Parse(const std::string& markup) {
  TKoWord doc;
  doc.SetText(markup);
  return DumpGlyphs(doc);
}

// An empty glyphs string means the markup yields no glyph at all, as for an empty tag or an IMG
// without a source.
struct Case {
  std::string markup;
  std::string glyphs;
};

TEST(Markup, GlyphsOfEveryRuleAndTag) {
  // Colours in the expected dumps have red in the low byte, so FONT COLOR=#FF0000 dumps as
  // color=0000FF (see the MarkupColors cases).
  const Case cases[] = {
      // Characters and style bits.
      {"a<B>b</B>c", R"("a" "b"{B} "c")"},
      {"<b>a</B>", R"("a"{B})"},
      {"<B><B>a</B>b", R"("a"{B} "b")"},
      {"<I><U><S>a</S></U>b</I>c", R"("a"{I,U,S} "b"{I} "c")"},
      {"</B></FONT></DIV>a", R"(<ALIGN 1> "a")"},
      {"<P>a<FOO bar=1>b</P>", R"("ab")"},
      // Line breaks and blanks.
      {"abc\rdef", R"("abc def")"},
      {"abc \rdef", R"("abc def")"},
      {"<B>\rx", R"("x"{B})"},
      {"\rx", R"("x")"},
      {"a   b", R"("a b")"},
      {"a\x14\x14" "b", R"("a b")"},
      {"a\tb", R"("ab")"},
      {"<FONT\rSIZE=20>a", R"("a"{size=20})"},
      // PRE and TEXTAREA.
      {"<PRE>a   b</PRE>", R"("a b")"},
      {"<PRE>a\tb</PRE>", R"("a        b")"},
      {"<PRE>a\x14\x14" "b</PRE>", R"("a  b")"},
      {"<PRE>\rx\ry\r</PRE>", R"("x" <BR> "y")"},
      {"<PRE>x\r\r</PRE>z", R"("x" <BR> "z")"},
      {"<TEXTAREA>\rx\ry\r</TEXTAREA>", R"("xy")"},
      {"<TEXTAREA><PRE>\rx</TEXTAREA>", R"("x")"},
      // Escapes.
      {"\\<B\\>", R"("<B>")"},
      {"a\\qb", R"("aqb")"},
      {"ab\\", R"("ab\")"},
      {"\\%\\{\\}\\\\", R"("%{}\")"},
      {"a\\\"b<B>c", R"("a"b" "c"{B})"},
      // Quotes.
      {"say \"a <B>  b\" end", R"("say "a <B>  b" end")"},
      {"\"a\rb\"", R"(""ab"")"},
      {"x\"<B>y", R"("x"<B>y")"},
      {"<FONT NAME=\"a>b\">x", R"("x"{font=a>b})"},
      // Brackets that are no tags.
      {"a < b", R"("a < b")"},
      {"<>", R"("<>")"},
      {"< >", ""},  // an empty tag
      {"a > b", R"("a > b")"},
      {"<FONT <B> SIZE=20>a", R"("a"{size=20})"},
      // Comments, SCRIPT and STYLE.
      {"x<!-- c -->y", R"("xy")"},
      {"<!-- a <!-- b --> c -->x", R"("x")"},
      {"x<!-- y", R"("x<!-- y")"},
      {"<script>a<B></script>b", R"("b")"},
      {"<STYLE>p{}</STYLE>b", R"("b")"},
      {"a-->b", R"("a-->b")"},
      // FONT and its stacks.
      {"<FONT SIZE=20>a<FONT COLOR=#FF0000>b</FONT>c</FONT>d",
       R"("a"{size=20} "b"{size=20,color=0000FF} "c"{size=20} "d")"},
      {"<FONT SIZE=20><FONT>a</FONT>b</FONT>c", R"("ab"{size=20} "c")"},
      {"<FONT BCOLOR=#010203 SCOLOR=#0A0B0C>a", R"("a"{bcolor=030201,scolor=0C0B0A})"},
      {"<FONT COLOR=#FF>a", R"("a"{color=FF0000})"},
      {"<FONT COLOR=#zz0000>a", R"("a")"},
      {"<FONT COLOR=red>a", R"("a")"},
      {"<FONT COLOR=#FF0000><FONT COLOR=red>a", R"("a"{color=0000FF})"},
      {"<FONT COLOR=>a", R"("a")"},
      {"<FONT COLOR=#>a", R"("a")"},
      {"<FONT NAME='x y>a", R"("a"{font=x})"},
      {"<FONT NAME=>a</FONT>b", R"("ab")"},
      {"<FONT BORDER>a", R"("a"{border=1})"},
      {"<FONT BORDER=-3>a", R"("a"{border=0})"},
      {"<FONT BORDER=100000 SHADOW=99999>a", R"("a"{border=256,shadow=256})"},
      {"<FONT SHADOW=x>a</FONT>b", R"("a"{shadow=1} "b")"},
      {"<FONT SIZE=-5>a", R"("a")"},
      {"<FONT SIZE=20><FONT SIZE=abc>a", R"("a"{size=20})"},
      {"<FONT SIZE=5000>a", R"("a"{size=1024})"},
      {"<FONT SIZE=99999999999>a", R"("a")"},
      {"<font size=$10>a", R"("a"{size=16})"},
      // NOBR, RUBY, A, WAIT.
      {"<NOBR>ab</NOBR>c", R"("ab"{nobr} "c")"},
      {"<RUBY VALUE=" + kKana + ">" + kKan + "</RUBY>" + kJi,
       "\"" + kKan + "\"{ruby=" + kKana + "} \"" + kJi + "\""},
      {"<RUBY>a", R"("a")"},
      {"<A HREF=go>x</A>y", R"("x"{link=go} "y")"},
      {R"(<A HREF=a\"b>x)", R"("x"{link=a"b})"},
      {R"(<A HREF=a\\nb>x)", "\"x\"{link=a\r\nb}"},
      {"<WAIT VALUE=10>a</WAIT>b", R"("a"{delay=10} "b")"},
      {"<WAIT VALUE=10><WAIT VALUE=abc>a", R"("a"{delay=10})"},
      {"<WAIT VALUE=abc>a", R"("a")"},
      {"</WAIT></WAIT>a", R"("a")"},
      // Glyphs of their own.
      {"<DIV ALIGN=TOP>a</DIV>b", R"(<ALIGN 1> "a" <ALIGN 1> "b")"},
      {"<DIV ALIGN=right><DIV ALIGN=CENTER></DIV>", R"(<ALIGN 2> <ALIGN 3> <ALIGN 2>)"},
      {"<INDENT>a<UNDENT>", R"(<INDENT> "a" <UNDENT>)"},
      {"<BR CLEAR><CLEAR><BR>", R"(<BR CLEAR> <BR CLEAR> <BR>)"},
      {"<BR CLEAR=no>", R"(<BR CLEAR>)"},
      {"<EVENT VALUE=a\\\\nb END>", "<EVENT \"a\r\nb\" END>"},
      {"<EVENT VALUE=a\\nb>", R"(<EVENT "anb">)"},
      {"<EVENT>", R"(<EVENT "">)"},
      {"<B><VAR NAME=n></B><VAR NAME=>", R"(<VAR "n">{B})"},
      {"<A HREF=h><WAIT VALUE=3><VAR NAME='a + 1'>", R"(<VAR "a + 1">{link=h,delay=3})"},
      {"<HISTCHAR VALUE=h><HISTCHAR>", R"(<HISTCHAR "h">)"},
      {"<NOBR><IMG SRC=a.png ALIGN=LEFT>", R"(<IMG "a.png" 5>{nobr})"},
      {"<IMG SRC=a.png ALIGN=top><IMG SRC=b ALIGN=Center>", R"(<IMG "a.png" 4> <IMG "b" 3>)"},
      {"<IMG><IMG SRC=>", ""},
      // Shift-JIS: trail bytes 0x5C are no backslashes, lone lead bytes stand alone.
      {kSo + "<B>a", "\"" + kSo + "\" \"a\"{B}"},
      {kHyo + "\"<B>x", "\"" + kHyo + "\"<B>x\""},
      {"<EVENT VALUE=" + kSo + "n>", "<EVENT \"" + kSo + "n\">"},
      {"<FONT NAME=" + kHyo + " SIZE=3>a", "\"a\"{size=3,font=" + kHyo + "}"},
      {"<FONT NAME='" + std::string(kFontMincho) + "' SIZE=10>a",
       "\"a\"{size=10,font=" + std::string(kFontMincho) + "}"},
      {"a\x81", "\"a\x81\""},
      {"\x81<B>x", "\"\x81\" \"x\"{B}"},
      {"<FONT NAME=a\x81>x", "\"x\"{font=a\x81}"},
  };
  // The markup is streamed with each failure so a broken case names its input; one failing entry
  // does not stop the rest.
  for (const Case& c : cases) EXPECT_EQ(Parse(c.markup), c.glyphs) << c.markup;
}

TEST(Markup, LinesJoinWithCarriageReturns) {
  TKoWord doc;
  // The vector form is joined with carriage returns into "abc\rdef\r<B>\rx": the CR after text
  // becomes a blank, while the CR after the tag is dropped, just as in the "<B>\rx" table case.
  doc.SetText(std::vector<std::string>{"abc", "def", "<B>", "x"});
  // The line before the tag ends in its blank.
  EXPECT_EQ(DumpGlyphs(doc), R"("abc def " "x"{B})");
}

// A lead byte with nothing after it cannot form a pair, so it becomes a glyph of its own with code
// 0x81.
TEST(Markup, LoneLeadBytesAreSingleCharacters) {
  TKoWord doc;
  doc.SetText("a\x81");
  ASSERT_EQ(doc.Count(), 2);
  EXPECT_EQ(doc.Glyph(1)->GetCharCode(), 0x81);
  // A '<' after the lead byte also leaves it alone, and the kKan pair that follows still decodes
  // as one code with the lead byte high: 0x8ABF.
  doc.SetText("\x81<B>" + kKan);
  ASSERT_EQ(doc.Count(), 2);
  EXPECT_EQ(doc.Glyph(0)->GetCharCode(), 0x81);
  EXPECT_EQ(doc.Glyph(1)->GetCharCode(), 0x8ABF);
}

TEST(Markup, AnchorWithoutHrefFailsKeepingEarlierGlyphs) {
  // Three ways of giving no target: no HREF attribute, an empty value and a bare attribute.
  for (const std::string markup : {"p<A>x</A>", "p<A HREF=>x", "p<A HREF>x"}) {
    TKoWord doc;
    try {
      doc.SetText(markup);
      // ADD_FAILURE records the missing throw but lets the loop go on, so the glyph check below
      // still runs.
      ADD_FAILURE() << markup;
    } catch (const QuboError& e) {
      EXPECT_STREQ(e.what(), kMsgNoHref);
    }
    // The "p" parsed before the anchor stays in the document after the throw.
    EXPECT_EQ(DumpGlyphs(doc), R"("p")") << markup;
  }
}

TEST(Markup, DelayStartsAtTheTextDelayOfTheParse) {
  // Without a variable table the delay is the table's starting value, 50.
  TKoWord doc;
  // The second </WAIT> has no WAIT left to close; "c" still returns to 50, so extra closers do not
  // disturb the delay stack.
  doc.SetText("a<WAIT VALUE=7>b</WAIT></WAIT>c");
  EXPECT_EQ(doc.Glyph(0)->GetDelay(), 50);
  EXPECT_EQ(doc.Glyph(1)->GetDelay(), 7);
  EXPECT_EQ(doc.Glyph(2)->GetDelay(), 50);
}

// TagText keeps the tag name with its brackets and, when the name carries "=value", joins them
// with a CR ("<A\r5>"). Each attribute becomes one line of name CR value; a bare name gets no CR
// and an empty value keeps the trailing CR, as "a= b" shows. Comments, uppercase SCRIPT and tokens
// not starting with '<' are kept whole with no attributes, while lowercase script is split like
// any tag.
TEST(MarkupTokens, TagRecordsKeepNamesAndValues) {
  struct TagCase {
    std::string token, tagText;
    std::vector<std::string> lines;
  } cases[] = {
      {"<FONT SIZE=10 name='a b' X>", "<FONT>", {"SIZE\r10", "name\ra b", "X"}},
      {"<FONT  NAME=\"q\" >", "<FONT>", {"NAME\rq"}},
      {"<A=5 b=>", "<A\r5>", {"b\r"}},
      {"<X a= b>", "<X>", {"a\r", "b"}},
      {"<!--x-->", "<!--x-->", {}},
      {"<SCRIPT a=1>", "<SCRIPT a=1>", {}},
      {"<script a=1>", "<script>", {"a\r1"}},
      {"text>", "text>", {}},
      {">", ">", {}},
  };
  for (const TagCase& c : cases) {
    TTag tag;
    tag.Parse(c.token);
    EXPECT_EQ(tag.TagText(), c.tagText) << c.token;
    EXPECT_EQ(tag.Lines(), c.lines) << c.token;
  }
  TTag tag;
  tag.Parse("<FONT size=1 SIZE=2>");
  // Value returns the first attribute whose name matches ignoring case; the second argument is
  // returned when no attribute matches.
  EXPECT_EQ(tag.Value("Size"), "1");  // first match, letter case ignored
  EXPECT_EQ(tag.Value("COLOR", "none"), "none");
}

TEST(MarkupTokens, TokenizerCutsTagsTextAndComments) {
  EXPECT_EQ(TokenizeMarkup("a<B>b<!--c-->"), (std::vector<std::string>{"a", "<B>", "b", "<!--c-->"}));
  // Inside a comment a CR gains an LF.
  EXPECT_EQ(TokenizeMarkup("<!--a\rb-->"), (std::vector<std::string>{"<!--a\r\nb-->"}));
  // An escaped bracket ends its token at once.
  EXPECT_EQ(TokenizeMarkup("a\\<b"), (std::vector<std::string>{"a<", "b"}));
  // Inside PRE a CR is cut out as its own <BR> token rather than turned into a blank.
  EXPECT_EQ(TokenizeMarkup("<PRE>a\rb</PRE>"), (std::vector<std::string>{"<PRE>", "a", "<BR>", "b", "</PRE>"}));
}

// Up to six hex digits after '#' are read as a number whose low and high bytes are then swapped:
// "#FF" reads 0x0000FF and becomes 0xFF0000, and "#123456789" uses only 123456, giving 0x563412. A
// missing '#', no digits or a non-hex digit gives no colour.
TEST(MarkupColors, HexDigitsAfterHashTurnRedToTheLowByte) {
  struct ColorCase {
    std::string value;
    int32_t color;  // -1: not a colour
  } cases[] = {
      {"#FF0000", 0x0000FF}, {"#00ff00", 0x00FF00}, {"#0000FF", 0xFF0000}, {"#FF", 0xFF0000},
      {"#123456789", 0x563412}, {"#", -1}, {"", -1}, {"FF0000", -1}, {"#12G", -1},
  };
  for (const ColorCase& c : cases) {
    const auto got = markup::ParseColor(c.value);
    EXPECT_EQ(got.value_or(-1), c.color) << c.value;
  }
}

TEST(MarkupUnescape, BackslashQuoteBackslashAndN) {
  EXPECT_EQ(markup::Unescape("a\\\"b\\\\c\\nd\\xe\\"), "a\"b\\c\r\nd\\xe\\");
  // A trail byte 0x5C followed by n stays as it is.
  EXPECT_EQ(markup::Unescape(kSo + "n"), kSo + "n");
}

// Work that is linear in the markup: a million FONT tags, and one tag of 10^5 attributes.
TEST(MarkupScale, ManyTagsAndManyAttributesParseInLinearTime) {
  std::string many;
  // Six bytes per "<FONT>" times a million, plus the final "x".
  many.reserve(7000000);
  for (int i = 0; i < 1000000; ++i) many += "<FONT>";
  many += "x";
  TKoWord doc;
  // A million FONT tags opened and never closed must still leave the single glyph "x".
  doc.SetText(many);
  ASSERT_EQ(doc.Count(), 1);
  // A single decoration entry is expected, so the million identical FONT frames do not each leave
  // one behind.
  EXPECT_EQ(doc.Decorations().Count(), 1);

  std::string wide = "<FONT";
  // Every attribute name is distinct and SIZE comes last, so its lookup has to pass all 100000
  // earlier attributes; the glyph still gets size 9.
  for (int i = 0; i < 100000; ++i) wide += " A" + std::to_string(i) + "=" + std::to_string(i);
  wide += " SIZE=9>x";
  doc.SetText(wide);
  ASSERT_EQ(doc.Count(), 1);
  EXPECT_EQ(doc.Glyph(0)->GetFontSize(), 9);
}

}  // namespace
}  // namespace qubo
