// Message texts of a built page as markup or as stored glyph lists: `qubo-tool page build
// --glyph-lists` and the rewrite behind it.

#include <gtest/gtest.h>

#include "authoring/pagetext.h"
#include "script/pageformat.h"
#include "support/errors.h"
#include "support/stream.h"
#include "testkit/testkit.h"
#include "text/glyphlist.h"
#include "text/koword.h"
#include "text/markupdump.h"

namespace qubo {
namespace {

// "あ<B>い</B>" as UTF-8 in the page text, the markup in code page 932.
constexpr const char* kFirstText = "\xE3\x81\x82<B>\xE3\x81\x84</B><RUBY VALUE=x>c</RUBY>";
constexpr const char* kFirstMarkup = "\x82\xA0<B>\x82\xA2</B><RUBY VALUE=x>c</RUBY>";
constexpr const char* kSecondMarkup = "<A HREF=go>link</A><WAIT VALUE=7>w</WAIT><VAR NAME=1+2>";

void WriteText(const std::string& path, const std::string& text) {
  testkit::WriteFileBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

TPageImage ReadPage(const std::string& path) {
  TKoMemoryStream in;
  in.LoadFromFile(path);
  TPageImage page;
  EXPECT_EQ(ReadPageImage(in, "out.qsb", page), TPageReadResult::Loaded);
  return page;
}

// The glyphs a message text plays as.
std::string Played(const std::string& text) {
  TKoWord doc;
  SetTextOrGlyphs(doc, text);
  return DumpGlyphs(doc);
}

class PageTool : public testkit::ToolTest {
 protected:
  testkit::TempDir dir;
};

TEST_F(PageTool, BuildWritesMessageTextsAsMarkupOrStoredLists) {
  const std::string text = dir / "page.txt";
  WriteText(text, std::string("page 117\nTextIns text=\"") + kFirstText +
                                   "\" box={1}\nWait time={5}\nTextIns text=\"" + kSecondMarkup + "\"\n");
  const std::string plain = dir / "plain.qsb", lists = dir / "lists.qsb";
  ASSERT_EQ(testkit::RunTool("page", {"build", text, plain}).status, 0);
  const testkit::ToolRun r = testkit::RunTool("page", {"build", "--glyph-lists", text, lists});
  ASSERT_EQ(r.status, 0) << r.err;
  const TPageImage a = ReadPage(plain), b = ReadPage(lists);
  ASSERT_EQ(b.commands.size(), 3u);
  EXPECT_EQ(a.commands[0].fields[0].text, kFirstMarkup);
  for (size_t i : {0u, 2u}) {
    const std::string& stored = b.commands[i].fields[0].text;
    EXPECT_TRUE(IsStoredGlyphList(stored)) << i;
    EXPECT_EQ(Played(stored), Played(a.commands[i].fields[0].text)) << i;
    // Only the text changed.
    TCommandRecord same = b.commands[i];
    same.fields[0] = a.commands[i].fields[0];
    EXPECT_TRUE(same == a.commands[i]) << i;
  }
  EXPECT_TRUE(b.commands[1] == a.commands[1]);
  // The dump of the built page builds back to the same bytes, with or without the option:
  // stored lists stay as they are.
  const testkit::ToolRun dump = testkit::RunTool("page", {"dump", lists});
  ASSERT_EQ(dump.status, 0) << dump.err;
  const std::string again = dir / "again.txt", rebuilt = dir / "rebuilt.qsb";
  WriteText(again, dump.out);
  ASSERT_EQ(testkit::RunTool("page", {"build", "--glyph-lists", again, rebuilt}).status, 0);
  EXPECT_EQ(testkit::ReadFileBytes(rebuilt), testkit::ReadFileBytes(lists));
}

TEST_F(PageTool, RefusedMarkupNamesTheCommandAndWritesNothing) {
  const std::string text = dir / "bad.txt", out = dir / "bad.qsb";
  WriteText(text, "page 117\nTextIns text=\"fine\"\nTextIns text=\"<A>no target</A>\"\n");
  const testkit::ToolRun r = testkit::RunTool("page", {"build", "--glyph-lists", text, out});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("command 1: "), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(out));
}

TEST(PageGlyphLists, ARefusedMarkupLeavesThePageAsItWas) {
  TPageImage page = authoring::ParsePageText("page 117\nTextIns text=\"fine\"\nTextIns text=\"<A>x</A>\"\n");
  const TPageImage before = page;
  EXPECT_THROW(authoring::StoreTextInsAsGlyphLists(page, kGlyphListVersion), QuboError);
  EXPECT_TRUE(page == before);
  // A list of an older version plays the same glyphs.
  TPageImage ok = authoring::ParsePageText(std::string("page 117\nTextIns text=\"") + kFirstText + "\"\n");
  authoring::StoreTextInsAsGlyphLists(ok, 101);
  EXPECT_EQ(ok.commands[0].fields[0].text.substr(0, 9), "KoWord101");
  EXPECT_EQ(Played(ok.commands[0].fields[0].text), Played(kFirstMarkup));
}

}  // namespace
}  // namespace qubo
