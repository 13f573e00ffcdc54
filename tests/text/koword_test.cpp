// The document: variable expansion and collapse, remembered values, copies, character
// positions, neighbours, decorations and the settings record.

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "script/exprcompiler.h"
#include "script/exprfunc.h"
#include "script/expreval.h"
#include "script/paramcollection.h"
#include "support/errors.h"
#include "support/stream.h"
#include "testkit/testkit.h"
#include "text/koword.h"
#include "text/markupdump.h"

namespace qubo {
namespace {

// Every function call of an expression runs the hook instead.
class HookFunctions : public TExprFunctions {
 public:
  void Call(int, TCustomParam* const*, int, TFuncResult& result) override {
    ++calls;
    if (hook) hook();
    result.SetFloat(2.5);
  }
  std::function<void()> hook;
  int calls = 0;
};

class KoWordTest : public ::testing::Test {
 protected:
  KoWordTest() {
    context.vars = &vars;
    context.functions = &functions;
    doc.context = &context;
    SetStr("s", "x\ry");
  }
  void SetStr(const std::string& name, const std::string& value) {
    vars.Declare(name, PT_STR, VarScope::Global).var->Value().SetStr(value);
  }
  std::string Expanded(const std::string& markup, bool force = false) {
    doc.SetText(markup);
    doc.ExpandVars(0, -1, force);
    return DumpGlyphs(doc);
  }

  TParamCollection vars;
  HookFunctions functions;
  TExprContext context;
  TKoWord doc;
};

TEST_F(KoWordTest, VariablesShowTheStringFormOfTheirExpression) {
  struct Case {
    std::string markup, glyphs;
  } cases[] = {
      {"a<VAR NAME=s>b", R"("a" <VAR "s"> v"x" <VBR> v"y" "b")"},
      {"<B><VAR NAME='1 + 2'>", R"(<VAR "1 + 2">{B} v"3"{B})"},
      {"<VAR NAME='\"\t!\"'>", R"(<VAR ""!""> v"!")"},  // quote mode drops the TAB
      {"<VAR NAME=nosuch>", R"(<VAR "nosuch">)"},
      {"<VAR NAME='1 +'>", R"(<VAR "1 +">)"},
      {"<VAR NAME=' '>", R"(<VAR " ">)"},
      {"<VAR NAME='s = \"q\"'>", R"(<VAR "s = "q"">)"},  // an assignment leaves no result
      {"<HISTCHAR VALUE=s>", R"(<HISTCHAR "s">)"},
  };
  for (const Case& c : cases) {
    SetStr("s", "x\ry");
    EXPECT_EQ(Expanded(c.markup), c.glyphs) << c.markup;
  }
  SetStr("s", "a\tb\x01" "c");
  EXPECT_EQ(Expanded("<VAR NAME=s>"), R"(<VAR "s"> v"abc")");  // control characters are dropped
  SetStr("s", "x");
  EXPECT_EQ(Expanded("<HISTCHAR VALUE=s>", true), R"(<HISTCHAR "s"> v"x")");
}

// A document reads its variables and @TextDelay in the context it is given (here another
// than the fixture's, which holds no gN).
TEST_F(KoWordTest, VariablesRunAgainstTheDocumentsOwnContext) {
  TParamCollection game;
  game.Declare("gN", PT_INT, VarScope::Global).var->Value().SetInt(-15);
  // ソ and 表 both end in a backslash byte.
  game.Declare("t", PT_STR, VarScope::Global).var->Value().SetStr("\x83\x5C\r\n\x95\x5C");
  game.Globals().textDelay = 77;
  TExprContext own;
  own.vars = &game;
  doc.context = &own;
  struct Case {
    std::string markup, shown;
  } cases[] = {
      // 値は<VAR NAME=gN>です
      {"\x92\x6C\x82\xCD<VAR NAME=gN>\x82\xC5\x82\xB7", "\x92\x6C\x82\xCD-15\x82\xC5\x82\xB7"},
      {"<VAR NAME=gN+20>", "5"},
      {"<VAR NAME='gN * 2'>", "-30"},
      {"<VAR NAME=t>", "\x83\x5C\n\x95\x5C"},  // CR breaks the line, LF is dropped
      {"<VAR NAME=s>", ""},                    // only in the fixture's table
  };
  for (const Case& c : cases) {
    Expanded(c.markup);
    EXPECT_EQ(doc.ShownText(), c.shown) << c.markup;
  }
  doc.SetText("a");
  EXPECT_EQ(doc.Glyph(0)->GetDelay(), 77);
}

// Without a context nothing is looked up anywhere else: variables show nothing, remembered
// values still show, and the delay is the default 50.
TEST_F(KoWordTest, WithoutAContextVariablesShowNothing) {
  doc.context = nullptr;
  doc.SetText("a<VAR NAME=s>b<VAR NAME=r>");
  doc.remembered = {"r=kept"};
  doc.ExpandVars(0, -1, false);
  EXPECT_EQ(doc.ShownText(), "abkept");
  EXPECT_EQ(functions.calls, 0);
  doc.SetText("a");
  EXPECT_EQ(doc.Glyph(0)->GetDelay(), 50);
}

// A text whose lines are separated by CR LF (or CR, or LF) joins them as SetText's lines are
// joined: by one blank where the first line does not already end in a blank or a tag; never
// a control character, never a line break.
TEST_F(KoWordTest, LinesOfATextJoinWithOneBlank) {
  struct Case {
    std::string text, shown;
  } cases[] = {
      {"abc\r\ndef", "abc def"},      {"abc\rdef", "abc def"},     {"abc\ndef", "abc def"},
      {"abc \r\ndef", "abc def"},     {"abc<B>\r\ndef", "abcdef"}, {"\r\nabc\r\n", "abc"},
      {"a\r\nb\r\nc", "a b c"},
  };
  for (const Case& c : cases) {
    doc.SetText(c.text);
    EXPECT_EQ(doc.ShownText(), c.shown) << testing::PrintToString(c.text);
    for (const auto& g : doc.Glyphs()) {
      EXPECT_NE(g->Kind(), WK_RETURN) << testing::PrintToString(c.text);
      if (g->Kind() == WK_CHAR) {
        EXPECT_GE(g->GetCharCode(), 0x20) << testing::PrintToString(c.text);
      }
    }
  }
  doc.SetText(std::vector<std::string>{"abc", "def"});
  EXPECT_EQ(doc.ShownText(), "abc def");
}

// The shown text: characters as they are, a line break for BR, CLEAR, a CR inside PRE and a
// CR of a variable's value; nothing for the other glyphs, ruby and links are not text.
TEST_F(KoWordTest, ShownTextIsWhatTheGlyphsShow) {
  struct Case {
    std::string markup, shown;
  } cases[] = {
      {"a<BR>b", "a\nb"},
      {"a<CLEAR>b<BR CLEAR>c", "a\nb\nc"},
      {"<PRE>\rx\ry\r</PRE>z", "x\nyz"},
      {"<DIV ALIGN=CENTER>a</DIV><INDENT>b<UNDENT><EVENT VALUE=e><IMG SRC=i>c", "abc"},
      {"<RUBY VALUE=r>k</RUBY><A HREF=l>m</A>", "km"},
      {"a<VAR NAME=s>b", "ax\nyb"},
      {"<HISTCHAR VALUE=s>", ""},
  };
  for (const Case& c : cases) {
    Expanded(c.markup);
    EXPECT_EQ(doc.ShownText(), c.shown) << c.markup;
  }
}

TEST_F(KoWordTest, ExpandedCharactersTakeTheVariablesStyle) {
  Expanded("<A HREF=go><WAIT VALUE=9><FONT SIZE=20 BORDER=2><VAR NAME=s>");
  ASSERT_EQ(doc.Count(), 4);
  const TWdGlyph& x = *doc.Glyph(1);
  EXPECT_EQ(x.GetCharCode(), 'x');
  EXPECT_EQ(x.GetFontSize(), 20);
  EXPECT_EQ(x.GetBorderWidth(), 2);
  EXPECT_EQ(x.GetLink(), "go");
  EXPECT_EQ(x.GetDelay(), 9);
  EXPECT_EQ(x.CharWeight(), 0);
  EXPECT_EQ(doc.Glyph(2)->CharWeight(), 0);
  EXPECT_FALSE(doc.Glyph(2)->GetClear());
  // The variable and its characters share one decoration.
  EXPECT_EQ(doc.Decorations().Count(), 1);
  EXPECT_EQ(doc.Decorations().Item(0)->refCount, 3);
}

TEST_F(KoWordTest, RememberedValuesAreShownWithoutEvaluating) {
  doc.SetText("<VAR NAME=s><VAR NAME=t>");
  doc.remembered = {"S=p\x01q", "t=1=2"};
  doc.ExpandVars(0, -1, false);
  EXPECT_EQ(DumpGlyphs(doc), R"(<VAR "s"> v"p" <VBR> v"q" <VAR "t"> v"1=2")");

  // What a page records for the history: each variable named in the remembered values once.
  std::vector<std::string> list = {"T=old"};
  doc.CollectRemembered(list);
  EXPECT_EQ(list, (std::vector<std::string>{"T=old", "s=p\x01q"}));
}

TEST_F(KoWordTest, CollapseRestoresTheParse) {
  doc.SetText("a<VAR NAME=s>b<HISTCHAR VALUE=s>c");
  const std::string parsed = DumpGlyphs(doc);
  const int32_t decorations = doc.Decorations().Count();
  doc.ExpandVars(0, -1, true);
  EXPECT_EQ(doc.Count(), 11);
  doc.CollapseVars(0, -1);
  EXPECT_EQ(DumpGlyphs(doc), parsed);
  EXPECT_EQ(doc.Decorations().Count(), decorations);
  EXPECT_EQ(doc.Decorations().Item(0)->refCount, 5);
  for (int32_t i = 0; i < doc.Count(); ++i) EXPECT_EQ(doc.Glyph(i)->Index(), i);

  // Negative starts count as 0.
  doc.ExpandVars(-7, -1, false);
  EXPECT_EQ(doc.Count(), 8);
  doc.CollapseVars(-1, 1000);
  EXPECT_EQ(DumpGlyphs(doc), parsed);
  // Deleting an inserted glyph first leaves the variable nothing to free twice.
  doc.ExpandVars(0, -1, false);
  doc.Delete(3);
  doc.CollapseVars(0, -1);
  EXPECT_EQ(DumpGlyphs(doc), parsed);
}

TEST_F(KoWordTest, ExpressionsCannotChangeTheDocumentBeingExpanded) {
  const std::function<void(TKoWord&)> actions[] = {
      [](TKoWord& d) { d.SetText("zz"); },
      [](TKoWord& d) { d.Clear(); },
      [](TKoWord& d) { d.ExpandVars(0, -1, true); },
      [](TKoWord& d) { d.CollapseVars(0, -1); },
      [](TKoWord& d) { d.Delete(0); },
  };
  for (const auto& action : actions) {
    int refused = 0;
    functions.hook = [&] {
      try {
        action(doc);
      } catch (const QuboError& e) {
        EXPECT_STREQ(e.what(), kMsgDocumentBusy);
        ++refused;
        throw;
      }
    };
    EXPECT_EQ(Expanded("a<VAR NAME='Sin(1)'>b"), R"x("a" <VAR "Sin(1)"> "b")x");
    EXPECT_EQ(refused, 1);
  }
  // Outside expansion the same call is allowed.
  functions.hook = nullptr;
  EXPECT_EQ(Expanded("<VAR NAME='Sin(1)'>"), R"x(<VAR "Sin(1)"> v"2.5")x");
}

TEST_F(KoWordTest, AVariableWithoutTextRunsItsStoredExpression) {
  // As a glyph read from an old stored list: no expression text, a compiled expression (and
  // the default style of a glyph made outside the parser).
  auto v = std::make_unique<TWdOpeVar>(&doc);
  TBuildQuboParser compiler;
  compiler.Compile("20 + 3");
  v->MakeCompiled().LoadFromStored(compiler.TakeStored());
  doc.Append(std::move(v));
  doc.ExpandVars(0, -1, false);
  EXPECT_EQ(DumpGlyphs(doc), R"(<VAR "">{delay=0,border=0,shadow=0} v"23"{delay=0,border=0,shadow=0})");
  // A copy carries the compiled expression along.
  doc.CollapseVars(0, -1);
  TKoWord copy;
  copy.context = &context;
  copy.CopyGlyphs(doc, 0, -1);
  copy.ExpandVars(0, -1, false);
  EXPECT_EQ(DumpGlyphs(copy), R"(<VAR "">{delay=0,border=0,shadow=0} v"23"{delay=0,border=0,shadow=0})");
}

TEST_F(KoWordTest, CharacterPositionsCountParsedGlyphsOnly) {
  TKoWord empty;
  EXPECT_EQ(empty.GlyphIndexOfCharPos(0), -1);
  doc.SetText("a<VAR NAME=s>b");
  EXPECT_EQ(doc.GlyphIndexOfCharPos(0), 0);
  EXPECT_EQ(doc.GlyphIndexOfCharPos(3), 2);
  EXPECT_EQ(doc.GlyphIndexOfCharPos(4), -1);
  EXPECT_EQ(doc.CharPosOfGlyph(doc.Glyph(2)), 2);
  doc.ExpandVars(0, -1, false);
  EXPECT_EQ(doc.GlyphIndexOfCharPos(3), 5);  // b, after the three inserted glyphs
  EXPECT_EQ(doc.CharPosOfGlyph(doc.Glyph(5)), 2);
  EXPECT_EQ(doc.CharPosOfGlyph(nullptr), 3);
  EXPECT_EQ(doc.GlyphIndexOfCharPos(-5), 0);
}

TEST_F(KoWordTest, NeighboursStopAtLineBreaks) {
  doc.SetText("a<BR>b");
  TWdGlyph* a = doc.Glyph(0);
  TWdGlyph* br = doc.Glyph(1);
  TWdGlyph* b = doc.Glyph(2);
  EXPECT_EQ(a->NextGlyph(), br);
  EXPECT_EQ(br->PreviousGlyph(), a);
  EXPECT_EQ(br->NextGlyph(), nullptr);
  EXPECT_EQ(b->PreviousGlyph(), nullptr);
  EXPECT_EQ(a->PreviousGlyph(), nullptr);
  EXPECT_EQ(b->NextGlyph(), nullptr);
  doc.Insert(0, std::make_unique<TWdOpeIndent>(&doc));
  EXPECT_EQ(a->Index(), 1);
  EXPECT_EQ(a->PreviousGlyph(), doc.Glyph(0));
  EXPECT_EQ(doc.IndexOf(b), 3);
  EXPECT_EQ(doc.Glyph(4), nullptr);
  EXPECT_EQ(doc.Glyph(-1), nullptr);
}

TEST_F(KoWordTest, CopiesKeepKindsValuesAndStyles) {
  TKoWord src;
  src.SetText("a<B>b</B><A HREF=l><VAR NAME=s></A><EVENT VALUE=e END><DIV ALIGN=RIGHT><BR CLEAR>"
              "<IMG SRC=i ALIGN=TOP><INDENT><UNDENT><HISTCHAR VALUE=h>");
  doc.CopyGlyphs(src, -3, -1);
  EXPECT_EQ(DumpGlyphs(doc), DumpGlyphs(src));
  EXPECT_EQ(doc.Decorations().Count(), 2);
  EXPECT_EQ(doc.Decorations().Item(0)->refCount, 3);  // a and both variables
  doc.Clear();
  doc.CopyGlyphs(src, 1, 1);
  EXPECT_EQ(DumpGlyphs(doc), R"("b"{B})");
  // Copying from itself copies the range as it was.
  doc.CopyGlyphs(doc, 0, -1);
  EXPECT_EQ(DumpGlyphs(doc), R"("bb"{B})");
}

TEST_F(KoWordTest, ClearKeepsSettingsAndEmptiesTheRest) {
  doc.fontSize = 30;
  doc.SetText("abc");
  doc.remembered = {"a=1"};
  doc.decorationBase = 4;
  doc.Clear();
  EXPECT_EQ(doc.Count(), 0);
  EXPECT_EQ(doc.Decorations().Count(), 0);
  EXPECT_TRUE(doc.remembered.empty());
  EXPECT_EQ(doc.decorationBase, 0);
  EXPECT_EQ(doc.fontSize, 30);
  std::string told;
  doc.Notify("x");  // no callback: nothing
  doc.callback = [&](TKoWord& d, const std::string& t) { told = t + (&d == &doc ? "!" : "?"); };
  doc.Notify("ev");
  EXPECT_EQ(told, "ev!");
}

TEST(Decorations, EqualStylesShareOneRecord) {
  TKoWord doc;
  doc.SetText("a<B>b</B>c");
  TDecorateList& list = doc.Decorations();
  ASSERT_EQ(list.Count(), 2);
  TWdGlyph& a = *doc.Glyph(0);
  TWdGlyph& b = *doc.Glyph(1);
  TWdGlyph& c = *doc.Glyph(2);
  auto deco = [](TWdGlyph& g) { return static_cast<TWdChar&>(g).Decorated().Decoration(); };
  EXPECT_EQ(deco(a), deco(c));
  EXPECT_EQ(deco(a)->refCount, 2);

  // Another record with the new values exists: the glyph moves to it.
  a.SetStyle(1);
  EXPECT_EQ(deco(a), deco(b));
  EXPECT_EQ(deco(b)->refCount, 2);
  EXPECT_EQ(deco(c)->refCount, 1);
  EXPECT_EQ(list.Count(), 2);

  // None exists and the glyph holds the only reference: changed in place.
  TDecorate* held = deco(c);
  c.SetColor(0x123456);
  EXPECT_EQ(deco(c), held);
  EXPECT_EQ(held->values.color, 0x123456);
  EXPECT_EQ(list.Count(), 2);

  // None exists and the record is shared: a new record, the old one keeps the others.
  TDecorate* shared = deco(a);
  a.SetFontSize(40);
  EXPECT_NE(deco(a), shared);
  EXPECT_EQ(shared->refCount, 1);
  EXPECT_EQ(deco(a)->refCount, 1);
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(list.FindDecoration(deco(a)->values), deco(a));

  // Freeing glyphs releases their records.
  doc.Delete(0);
  EXPECT_EQ(list.Count(), 2);
  doc.Delete(0);
  doc.Delete(0);
  EXPECT_EQ(list.Count(), 0);
}

// The parse looks the record of a style up only after the style changed and gives every
// glyph its own reference: runs, variables and history characters of one style share a
// record, tags that change nothing keep it, a style that comes back finds its record again,
// and freeing the glyphs releases every reference.
TEST(Decorations, ParsedGlyphsHoldOneReferenceEach) {
  struct DecoCase {
    std::string markup;
    int32_t records;
  };
  const DecoCase cases[] = {
      {"ab<VAR NAME=x>c<HISTCHAR VALUE=y>d", 1},
      {"a<B><B>b</B></B>c<VAR NAME=x></NOBR></RUBY>d", 2},
      {"<FONT SIZE=20>a<VAR NAME=x></FONT>b<FONT SIZE=20><HISTCHAR VALUE=y>c", 2},
      {"<RUBY VALUE=r>a<VAR NAME=x></RUBY><A HREF=h>b<WAIT VALUE=3>c<VAR NAME=z>", 2},
      {"<VAR NAME=x><NOBR><VAR NAME=y></NOBR><VAR NAME=z>", 2},
  };
  for (const DecoCase& c : cases) {
    TKoWord doc;
    doc.SetText(c.markup);
    std::map<const TDecorate*, int32_t> holders;
    for (const auto& g : doc.Glyphs()) {
      if (const auto* ch = dynamic_cast<const TWdChar*>(g.get())) ++holders[ch->Decorated().Decoration()];
      if (const auto* v = dynamic_cast<const TWdOpeVar*>(g.get())) ++holders[v->Decorated().Decoration()];
    }
    const TDecorateList& list = doc.Decorations();
    ASSERT_EQ(list.Count(), c.records) << c.markup;
    ASSERT_EQ(holders.size(), static_cast<size_t>(c.records)) << c.markup;
    for (int32_t i = 0; i < list.Count(); ++i) EXPECT_EQ(list.Item(i)->refCount, holders[list.Item(i)]) << c.markup;
    while (doc.Count() > 0) doc.Delete(0);
    EXPECT_EQ(list.Count(), 0) << c.markup;
  }
}

TEST(Decorations, ADefaultGlyphAndDocumentValues) {
  TKoWord doc;
  doc.borderWidth = 3;
  doc.shadowPos = 5000;
  auto g = std::make_unique<TWdChar>(&doc);
  EXPECT_EQ(g->GetColor(), -1);
  EXPECT_EQ(g->GetBorderWidth(), 0);
  g->SetBorderWidth(-1);
  g->SetShadow(-1);
  EXPECT_EQ(g->GetBorderWidth(), 3);
  EXPECT_EQ(g->GetShadow(), 256);  // the document's, within what glyphs can draw
  TWdOpeVar v(&doc);
  v.SetBorderWidth(-1);
  EXPECT_EQ(v.GetBorderWidth(), -1);  // variables give the stored value
  EXPECT_EQ(doc.Decorations().FontSizeOf(nullptr), 12);
  EXPECT_EQ(doc.Decorations().FontNameOf(nullptr), doc.fontName);
}

TEST(Glyphs, BaseBehavioursOfTheClasses) {
  TKoWord doc;
  doc.SetText("\x8A\xBFx<BR><EVENT VALUE=e END><IMG SRC=p>");
  TWdGlyph& kan = *doc.Glyph(0);
  EXPECT_EQ(kan.Text(), "\x8A\xBF");
  EXPECT_EQ(kan.PlainText(), "\x8A\xBF");
  EXPECT_EQ(doc.Glyph(2)->PlainText(), "\r\n");
  EXPECT_EQ(doc.Glyph(2)->Height(), 0);
  EXPECT_EQ(doc.Glyph(3)->GetDelay(), 1);  // an end event
  EXPECT_EQ(doc.Glyph(3)->Text(), std::string(1, '\0'));
  EXPECT_EQ(doc.Glyph(4)->CharWeight(), 1);

  // Alpha stays within 0..255; a fade steps down to 0 and then reports its end.
  kan.SetAlpha(300);
  EXPECT_EQ(kan.GetAlpha(), 255);
  kan.SetAlpha(-4);
  EXPECT_EQ(kan.GetAlpha(), 0);
  kan.SetAlpha(200);
  kan.StartFade(100);
  EXPECT_FALSE(kan.StepFade(25));
  EXPECT_EQ(kan.GetAlpha(), 150);
  EXPECT_FALSE(kan.StepFade(50));
  EXPECT_EQ(kan.GetAlpha(), 50);
  EXPECT_TRUE(kan.StepFade(25));
  EXPECT_EQ(kan.GetAlpha(), 0);
  EXPECT_TRUE(doc.Glyph(2)->StepFade(10));  // glyphs that are not drawn have no fade

  // Invalidation adds the glyph's rectangle, not an empty one.
  kan.SetBounds(3, 4, 10, 12);
  kan.Invalidate();
  doc.Glyph(1)->Invalidate();
  ASSERT_EQ(doc.changedRects.size(), 1u);
  EXPECT_TRUE(rects::Equal(doc.changedRects[0], rects::Make(3, 4, 13, 16)));
}

TEST(Decorations, StoredDuplicatesAreFoundInListOrder) {
  TKoWord doc;
  TDecorateValues v;
  v.color = 5;
  TDecorate* first = doc.Decorations().AppendStored(v, 3);
  TDecorate* second = doc.Decorations().AppendStored(v, 1);
  EXPECT_EQ(doc.Decorations().FindDecoration(v), first);
  doc.Decorations().ReleaseDecoration(second);
  EXPECT_EQ(doc.Decorations().Count(), 1);
  EXPECT_EQ(doc.Decorations().AddDecoration(v), first);
  EXPECT_EQ(first->refCount, 4);
}

// ---- settings record ----

std::vector<uint8_t> SavedSettings(const TKoWord& doc) {
  TKoMemoryStream s;
  doc.SaveSettings(s);
  std::vector<uint8_t> bytes(static_cast<size_t>(s.GetSize()));
  s.SetPosition(0);
  s.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  return bytes;
}

void FillSettings(TKoWord& d) {
  d.drawX = 1, d.drawY = 2, d.fontSize = 3, d.fontName = "ab", d.fontColor = 4, d.layoutHeight = 5;
  d.layoutWidth = 6, d.antialias = 2, d.lineSpace = 7, d.paging = false, d.linkColor = 8, d.hoverColor = 9;
  d.fadeTime = 10, d.borderColor = 11, d.alpha = 12, d.paused = true, d.caretX = 13, d.caretY = 14;
  d.textDelayRate = 15, d.notifyEnabled = true, d.shadowColor = 16, d.borderWidth = 17, d.shadowPos = 18;
  d.fontChangeable = false;
}

TEST(KoWordSettings, VersionGatesReadTheirFields) {
  TKoWord written;
  FillSettings(written);
  const std::vector<uint8_t> bytes = SavedSettings(written);
  ASSERT_EQ(bytes.size(), 73u + 4 + 8 + 1);
  struct Case {
    int32_t version;
    int64_t consumed;
    bool shadowColor, widths, changeable;
  } cases[] = {
      {109, 73, false, false, false},
      {110, 77, true, false, false},
      {111, 85, true, true, false},
      {140, 85, true, true, false},
      {141, 86, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    TKoMemoryStream s;
    s.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    s.SetPosition(0);
    TKoWord d;
    d.LoadSettings(s, c.version);
    EXPECT_EQ(s.GetPosition(), c.consumed);
    EXPECT_EQ(d.fontName, "ab");
    EXPECT_EQ(d.textDelayRate, 15);
    EXPECT_TRUE(d.notifyEnabled);
    EXPECT_EQ(d.shadowColor, c.shadowColor ? 16 : 0);
    EXPECT_EQ(d.borderWidth, c.widths ? 17 : 0);
    EXPECT_EQ(d.shadowPos, c.widths ? 18 : 0);
    EXPECT_EQ(d.fontChangeable, !c.changeable);
    if (c.version == 141) {
      EXPECT_EQ(SavedSettings(d), bytes);
    }
  }
}

TEST(KoWordSettings, HostileAndShortRecords) {
  TKoWord written;
  FillSettings(written);
  written.antialias = 9;
  written.layoutWidth = -5;
  written.layoutHeight = 1 << 30;
  const std::vector<uint8_t> bytes = SavedSettings(written);
  TKoMemoryStream s;
  s.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  s.SetPosition(0);
  TKoWord d;
  d.LoadSettings(s, 141);
  EXPECT_EQ(d.antialias, 3);
  EXPECT_EQ(d.layoutWidth, 0);
  EXPECT_EQ(d.layoutHeight, kMaxLayoutSize);
  written.antialias = -2;
  const std::vector<uint8_t> low = SavedSettings(written);
  TKoMemoryStream s2;
  s2.WriteBuffer(low.data(), static_cast<int64_t>(low.size()));
  s2.SetPosition(0);
  d.LoadSettings(s2, 141);
  EXPECT_EQ(d.antialias, 0);

  // Cut anywhere: a format error, and the settings stay as they were.
  for (size_t cut : {size_t{0}, size_t{3}, size_t{12}, size_t{17}, size_t{50}, size_t{72}, size_t{80}, bytes.size() - 1}) {
    SCOPED_TRACE(cut);
    TKoMemoryStream t;
    t.WriteBuffer(bytes.data(), static_cast<int64_t>(cut));
    t.SetPosition(0);
    TKoWord fresh;
    EXPECT_THROW(fresh.LoadSettings(t, 141), FormatError);
    EXPECT_EQ(fresh.fontSize, 12);
    EXPECT_EQ(fresh.drawX, 0);
    EXPECT_EQ(fresh.antialias, 3);
  }
  // A string count beyond the record is refused before anything is allocated.
  testkit::Bytes huge;
  huge.i32(0).i32(0).i32(12).i32(0x7FFFFFFF);
  TKoMemoryStream h;
  h.WriteBuffer(huge.b.data(), static_cast<int64_t>(huge.b.size()));
  h.SetPosition(0);
  TKoWord fresh;
  EXPECT_THROW(fresh.LoadSettings(h, 141), FormatError);
}

}  // namespace
}  // namespace qubo
