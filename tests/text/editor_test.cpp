// The text field model: keys and text against text, caret and selection, over ASCII,
// double-byte characters whose trail byte is 0x5C or itself a lead byte, lone lead bytes,
// line breaks, caps, read-only and undo; wrapping and its incremental upkeep; the mouse.

#include "text/editor.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace qubo {
namespace {

// Keeps the clipboard in a public field, so a case can preset it and read it back.
class TFakeClipboard final : public TEditorClipboard {
 public:
  std::string text;
  std::string GetText() override { return text; }
  void SetText(const std::string& t) override { text = t; }
};

// One step of a case: a key (with modifiers) or typed text.
struct TStep {
  // A step with non-empty text is typed. Any other step is sent to KeyDown with vk and the
  // modifiers.
  uint8_t vk = 0;
  bool shift = false, ctrl = false;
  std::string text;
};
TStep K(uint8_t vk) { return {vk, false, false, {}}; }
TStep S(uint8_t vk) { return {vk, true, false, {}}; }
// The letter's character code serves as the key code, as KeyDown('C', false, true) does below.
TStep C(char letter) { return {static_cast<uint8_t>(letter), false, true, {}}; }
TStep T(std::string text) { return {0, false, false, std::move(text)}; }

// Offsets are in bytes. Text, anchor and caret are set before the steps and compared after them.
// clipboard presets the fake clipboard and is empty by default.
struct TCase {
  const char* name;
  bool memo;
  std::string text;
  size_t anchor, caret;
  std::vector<TStep> steps;
  std::string wantText;
  size_t wantAnchor, wantCaret;
  std::string clipboard = {};
};

// Pairs picked so that byte-by-byte scans go wrong: a trail byte of 0x5C equals the ASCII
// backslash, and 0x81 is also a lead byte.
const std::string kSo = "\x83\x5C";      // ソ: trail byte '\'
const std::string kHyo = "\x95\x5C";     // 表: trail byte '\'
const std::string kMe = "\x83\x81";      // メ: trail byte 0x81, itself a lead byte
const std::string kA = "\x82\xA0";       // あ

TEST(TextEditor, KeysAndTextGiveTextCaretAndSelection) {
  // Worked example, "left over a trail that looks like a lead": in kMe + kMe the caret at 4 moves
  // to 2, not 3, although byte 3 (0x81) could start a character. "backspace over a lone lead"
  // shows that a final lead with no trail is removed as one byte. In the memo a CR LF pair acts as
  // one character. The edit ignores Return and Tab and cuts a paste at the first line break.
  const std::vector<TCase> cases = {
      {"ascii typing", false, "", 0, 0, {T("abc")}, "abc", 3, 3},
      {"typing replaces the selection", false, "hello", 1, 4, {T("X")}, "hXo", 2, 2},
      {"left steps over so", false, "a" + kSo + "b", 4, 4, {K(kVkLeft), K(kVkLeft)}, "a" + kSo + "b", 1, 1},
      {"right steps over hyo", false, kHyo + "x", 0, 0, {K(kVkRight)}, kHyo + "x", 2, 2},
      {"left over a trail that looks like a lead", false, kMe + kMe, 4, 4, {K(kVkLeft)}, kMe + kMe, 2, 2},
      {"backspace removes a whole double-byte character", false, kHyo + kHyo, 4, 4, {K(kVkBack)}, kHyo, 2, 2},
      {"backspace over me", false, "a" + kMe, 3, 3, {K(kVkBack)}, "a", 1, 1},
      {"delete removes so whole", false, kSo + "x", 0, 0, {K(kVkDelete)}, "x", 0, 0},
      {"lone lead at the end is one character", false, "ab\x83", 3, 3, {K(kVkLeft)}, "ab\x83", 2, 2},
      {"backspace over a lone lead", false, "ab\x83", 3, 3, {K(kVkBack)}, "ab", 2, 2},
      {"right onto the end past a lone lead", false, "ab\x83", 2, 2, {K(kVkRight), K(kVkRight)}, "ab\x83", 3, 3},
      {"shift extends by characters", false, kSo + "ab", 0, 0, {S(kVkRight), S(kVkRight)}, kSo + "ab", 0, 3},
      {"left collapses a selection to its start", false, "abcd", 1, 3, {K(kVkLeft)}, "abcd", 1, 1},
      {"home and end of the edit", false, "abc", 1, 1, {K(kVkEnd), S(kVkHome)}, "abc", 3, 0},
      {"up and down step in the edit", false, "abc", 1, 1, {K(kVkDown), K(kVkDown), K(kVkUp)}, "abc", 2, 2},
      {"enter in the edit changes nothing", false, "ab", 1, 1, {K(kVkReturn)}, "ab", 1, 1},
      {"tab in the edit changes nothing", false, "ab", 1, 1, {K(kVkTab)}, "ab", 1, 1},
      {"enter in the memo inserts cr lf", true, "ab", 1, 1, {K(kVkReturn)}, "a\r\nb", 3, 3},
      {"backspace removes cr lf whole", true, "a\r\nb", 3, 3, {K(kVkBack)}, "ab", 1, 1},
      {"delete removes cr lf whole", true, "a\r\nb", 1, 1, {K(kVkDelete)}, "ab", 1, 1},
      {"right steps over cr lf", true, "a\r\nb", 1, 1, {K(kVkRight)}, "a\r\nb", 3, 3},
      {"a lead before cr lf stands alone", true, "\x83\r\nx", 0, 0, {K(kVkRight), K(kVkRight)}, "\x83\r\nx", 3, 3},
      {"typed line breaks become cr lf", true, "", 0, 0, {T("a\nb\rc")}, "a\r\nb\r\nc", 7, 7},
      {"ctrl a selects all", false, "abc", 1, 1, {C('A')}, "abc", 0, 3},
      {"ctrl a then typing replaces all", false, "abc", 1, 1, {C('A'), T(kA)}, kA, 2, 2},
      {"typing a lone lead byte before text drops it", false, "x", 0, 0, {T("a\x83")}, "ax", 1, 1},
      {"typing a lone lead byte at the end keeps it", false, "x", 1, 1, {T("\x83")}, "x\x83", 2, 2},
      {"paste into the edit stops at a line break", false, "[]", 1, 1, {C('V')}, "[one]", 4, 4, "one\r\ntwo"},
      {"paste into the edit at a leading break adds nothing", false, "ab", 1, 1, {C('V')}, "ab", 1, 1, "\nx"},
      {"paste into the memo keeps cr lf", true, "", 0, 0, {C('V')}, "one\r\ntwo", 8, 8, "one\r\ntwo"},
      {"paste of lf only becomes cr lf", true, "", 0, 0, {C('V')}, "a\r\nb", 4, 4, "a\nb"},
      {"cut removes and undo restores", false, "abcd", 1, 3, {C('X'), C('Z')}, "abcd", 1, 3},
      {"undo takes a run of typing back at once", false, "", 0, 0, {T("a"), T("b"), T("c"), C('Z')}, "", 0, 0},
      {"undo twice redoes", false, "", 0, 0, {T("a"), T("b"), C('Z'), C('Z')}, "ab", 2, 2},
      {"a move ends the typing run", false, "", 0, 0, {T("a"), K(kVkLeft), T("b"), C('Z')}, "a", 0, 0},
      {"undo of a paste", true, "x", 1, 1, {C('V'), C('Z')}, "x", 1, 1, "yz"},
  };
  // Each case gets a fresh editor, metrics and clipboard, so no undo history or scroll carries
  // over.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TFixedEditorMetrics metrics;
    TFakeClipboard clip;
    clip.text = c.clipboard;
    TTextEditor e(c.memo, &metrics);
    e.SetClipboard(&clip);
    e.SetViewSize(400, 160);
    // false means no select-all; Select then puts the anchor and caret where the case asks.
    e.SetText(c.text, false);
    e.Select(c.anchor, c.caret);
    for (const TStep& s : c.steps) {
      if (!s.text.empty()) e.Type(s.text);
      else e.KeyDown(s.vk, s.shift, s.ctrl);
    }
    EXPECT_EQ(e.Text(), c.wantText);
    EXPECT_EQ(e.Anchor(), c.wantAnchor);
    EXPECT_EQ(e.Caret(), c.wantCaret);
  }
}

TEST(TextEditor, SelectionSnapsBackToCharacterBoundaries) {
  TTextEditor e(false, nullptr);
  e.SetText(kMe + kSo + "\x83", false);  // メ, ソ, lone lead
  // The text is kMe at 0-1, kSo at 2-3 and a lone lead at 4, five bytes in all. An offset inside a
  // pair snaps back to the pair's start (1 gives 0, 3 gives 2). 5 is the end, and 99 is clamped to
  // it.
  const struct { size_t asked, want; } cases[] = {{0, 0}, {1, 0}, {2, 2}, {3, 2}, {4, 4}, {5, 5}, {99, 5}};
  for (const auto& c : cases) {
    e.Select(c.asked, c.asked);
    EXPECT_EQ(e.Caret(), c.want) << c.asked;
  }
}

// Selecting all through SetText leaves no undo step. Without the flag the caret sits at 0.
TEST(TextEditor, SetTextSelectsAllOnlyWhenAsked) {
  TTextEditor e(false, nullptr);
  e.SetText("abc", true);
  EXPECT_EQ(e.SelStart(), 0u);
  EXPECT_EQ(e.SelEnd(), 3u);
  EXPECT_FALSE(e.CanUndo());
  e.SetText("xy", false);
  EXPECT_FALSE(e.HasSelection());
  EXPECT_EQ(e.Caret(), 0u);
}

TEST(TextEditor, TypingAndPastingAreCapped) {
  TFakeClipboard clip;
  TTextEditor edit(false, nullptr);
  edit.SetClipboard(&clip);
  // One byte of room: kA needs two and is refused whole. Of "bc" only "b" fits; it goes in at the
  // caret, giving "ba..." at exactly kEditMaxBytes.
  edit.SetText(std::string(kEditMaxBytes - 1, 'a'), false);
  edit.Select(0, 0);
  EXPECT_FALSE(edit.Type(kA)) << "a double-byte character does not go into one byte of room";
  EXPECT_TRUE(edit.Type("bc"));
  EXPECT_EQ(edit.Text().size(), kEditMaxBytes);
  EXPECT_EQ(edit.Text().substr(0, 2), "ba");
  // A selection being replaced gives its bytes back.
  edit.Select(0, 2);
  // Replacing two selected bytes frees two bytes, so only the first kA of the four-byte paste
  // fits. The text then starts with kA followed by "a".
  clip.text = kA + kA;
  EXPECT_TRUE(edit.Paste());
  EXPECT_EQ(edit.Text().size(), kEditMaxBytes);
  EXPECT_EQ(edit.Text().substr(0, 3), kA + "a");

  TTextEditor memo(true, nullptr);
  memo.SetClipboard(&clip);
  // Two bytes of room: "x" takes one. The CR LF would need two, so it is dropped whole along with
  // what follows, leaving the memo one byte short of the cap.
  memo.SetText(std::string(kMemoMaxBytes - 2, 'a'), false);
  clip.text = "x\r\ny";
  EXPECT_TRUE(memo.Paste());
  EXPECT_EQ(memo.Text().size(), kMemoMaxBytes - 1) << "a CR LF pair is never split by the cap";
  EXPECT_EQ(memo.Text().substr(0, 2), "xa");

  // Setting the text is not capped.
  memo.SetText(std::string(kMemoMaxBytes + 5, 'b'), false);
  EXPECT_EQ(memo.Text().size(), kMemoMaxBytes + 5);
}

TEST(TextEditor, ReadOnlyMovesAndCopiesOnly) {
  TFakeClipboard clip;
  TTextEditor e(true, nullptr);
  e.SetClipboard(&clip);
  e.SetText("abc", false);
  e.SetReadOnly(true);
  clip.text = "zz";
  EXPECT_FALSE(e.Type("x"));
  EXPECT_FALSE(e.KeyDown(kVkReturn, false, false));
  EXPECT_TRUE(e.KeyDown(kVkRight, true, false));
  EXPECT_FALSE(e.KeyDown(kVkBack, false, false));
  EXPECT_FALSE(e.KeyDown(kVkDelete, false, false));
  EXPECT_FALSE(e.KeyDown('V', false, true));
  EXPECT_FALSE(e.KeyDown('X', false, true));
  EXPECT_TRUE(e.KeyDown('C', false, true));
  EXPECT_EQ(clip.text, "a");
  EXPECT_EQ(e.Text(), "abc");
}

std::vector<std::pair<size_t, size_t>> RowsOf(const TTextEditor& e) {
  std::vector<std::pair<size_t, size_t>> r;
  for (const auto& row : e.Rows()) r.emplace_back(row.start, row.end);
  return r;
}
using Rows = std::vector<std::pair<size_t, size_t>>;

// At 8 px a byte, a 32 px view holds four bytes or two pairs a row. At five bytes a row, "ab cd
// ef" breaks after the space at 3. Row ends exclude line breaks: "ab\r\n\r\ncd" gives an empty row
// 4-4 between the paragraphs. A lone LF breaks a row too, a text ending in CR LF gets an empty
// last row, and width 0 turns wrapping off.
TEST(TextEditor, MemoWrapsAtWordsOrCharactersAndKeepsParagraphs) {
  TFixedEditorMetrics metrics(16);  // 8 px a byte character, 16 px a double-byte one
  TTextEditor e(true, &metrics);
  e.SetViewSize(32, 64);
  const struct { std::string text; int32_t width; Rows rows; } cases[] = {
      {"abcdefghij", 32, {{0, 4}, {4, 8}, {8, 10}}},
      {"ab cd ef", 40, {{0, 3}, {3, 8}}},
      {kA + kA + kA + kA + kA, 32, {{0, 4}, {4, 8}, {8, 10}}},
      {"ab" + kSo + "c", 32, {{0, 4}, {4, 5}}},
      {"ab\r\n\r\ncd", 32, {{0, 2}, {4, 4}, {6, 8}}},
      {"a\nb", 32, {{0, 1}, {2, 3}}},
      {"", 32, {{0, 0}}},
      {"abc\r\n", 32, {{0, 3}, {5, 5}}},
      {"abcdefghij", 0, {{0, 10}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    e.SetViewSize(c.width, 64);
    e.SetText(c.text, false);
    EXPECT_EQ(RowsOf(e), c.rows);
  }
}

TEST(TextEditor, UpDownKeepTheColumnAndPagesScroll) {
  TFixedEditorMetrics metrics(16);
  TTextEditor e(true, &metrics);
  // The rows are 0-4, 4-8 and 8-10. Caret 6 is column 2 of row 1. Up gives 2, down gives 6, and
  // down again gives 10, the end of the shorter last row; the view scrolls to row 1 to show it.
  // Shift with Page Up keeps the anchor at 10.
  e.SetViewSize(32, 32);  // two rows shown
  e.SetText("abcdefghij", false);
  e.Select(6, 6);
  e.KeyDown(kVkUp, false, false);
  EXPECT_EQ(e.Caret(), 2u);
  e.KeyDown(kVkDown, false, false);
  EXPECT_EQ(e.Caret(), 6u);
  e.KeyDown(kVkDown, false, false);
  EXPECT_EQ(e.Caret(), 10u);
  EXPECT_EQ(e.TopRow(), 1);
  e.KeyDown(kVkPrior, true, false);
  EXPECT_EQ(e.Caret(), 2u) << "a page up keeps the column";
  EXPECT_EQ(e.Anchor(), 10u);
  EXPECT_EQ(e.TopRow(), 0);
  e.Wheel(1);
  EXPECT_EQ(e.TopRow(), 1) << "the wheel stops where the last row is at the bottom";
  e.Wheel(-5);
  EXPECT_EQ(e.TopRow(), 0);
}

TEST(TextEditor, IncrementalRewrapMatchesAWholeWrap) {
  TFixedEditorMetrics metrics(16);
  TFakeClipboard clip;
  TTextEditor e(true, &metrics);
  e.SetClipboard(&clip);
  e.SetViewSize(72, 64);
  e.SetText("one two three\r\n" + kA + kSo + kA + kHyo + "four five\r\n\r\nsix", false);
  // The fixed seed makes the 600 random edits repeat from run to run. After each edit, the rows
  // kept up incrementally must equal those of a fresh editor wrapping the same text, and the caret
  // and anchor must already sit on character boundaries.
  std::mt19937 rng(7);
  const std::vector<std::string> pieces = {"x", " ", kA, kSo, "\r\n", "\x83", "word ", kMe};
  for (int i = 0; i < 600; ++i) {
    const size_t at = rng() % (e.Text().size() + 1);
    // A random offset may fall inside a pair or past the end; Select snaps it back and clamps it.
    e.Select(at, rng() % 4 == 0 ? at + rng() % 6 : at);
    switch (rng() % 5) {
      case 0: e.KeyDown(kVkBack, false, false); break;
      case 1: e.KeyDown(kVkDelete, false, false); break;
      case 2: e.KeyDown(kVkReturn, false, false); break;
      case 3: clip.text = pieces[rng() % pieces.size()] + pieces[rng() % pieces.size()]; e.Paste(); break;
      default: e.Type(pieces[rng() % pieces.size()]); break;
    }
    TTextEditor whole(true, &metrics);
    whole.SetViewSize(72, 64);
    whole.SetText(e.Text(), false);
    ASSERT_EQ(RowsOf(e), RowsOf(whole)) << "step " << i;
    ASSERT_EQ(e.Caret(), e.Snap(e.Caret()));
    ASSERT_EQ(e.Anchor(), e.Snap(e.Anchor()));
  }
}

TEST(TextEditor, MouseClicksDragsAndDoubleClicks) {
  TFixedEditorMetrics metrics(16);
  TTextEditor e(false, &metrics);
  e.SetViewSize(400, 16);
  // At 8 px a byte, "hello world " spans 0-96 px, the two kA at bytes 12-16 and the next two pairs
  // at 16-20. A click at x 3 lies before the first character's middle (4) and gives 0, x 4 gives
  // 1, and dragging to 36 (4.5 bytes) gives 5.
  e.SetText("hello world " + kA + kA + "\x83\x4A\x83\x69" + "\x8A\xBF\x8E\x9A", false);
  e.MouseDown(3, 5, false);
  EXPECT_EQ(e.Caret(), 0u) << "left of a character's middle";
  e.MouseDown(4, 5, false);
  EXPECT_EQ(e.Caret(), 1u);
  e.MouseDrag(36, 5);
  EXPECT_EQ(e.Anchor(), 1u);
  EXPECT_EQ(e.Caret(), 5u);
  // A double-click selects the run around the point: "world" is bytes 6-11, and the neighbouring
  // runs of pairs are selected separately.
  e.DoubleClick(60, 5);  // inside "world"
  EXPECT_EQ(e.SelStart(), 6u);
  EXPECT_EQ(e.SelEnd(), 11u);
  e.DoubleClick(96 + 8, 5);  // the hiragana run
  EXPECT_EQ(e.SelStart(), 12u);
  EXPECT_EQ(e.SelEnd(), 16u);
  e.DoubleClick(96 + 32 + 8, 5);  // the katakana run
  EXPECT_EQ(e.SelStart(), 16u);
  EXPECT_EQ(e.SelEnd(), 20u);
  e.MouseDown(10000, 0, false);
  EXPECT_EQ(e.Caret(), e.Text().size());
}

TEST(TextEditor, EditScrollsToKeepTheCaretShown) {
  TFixedEditorMetrics metrics(16);
  TTextEditor e(false, &metrics);
  e.SetViewSize(40, 16);
  e.SetText("abcdefghijklmnop", false);
  EXPECT_EQ(e.ScrollX(), 0);
  e.KeyDown(kVkEnd, false, false);
  // Sixteen bytes make 128 px in a 40 px view. End scrolls by 128 - 40 + 1 = 89, which puts the
  // caret at x 39, the last column shown.
  EXPECT_EQ(e.ScrollX(), 16 * 8 - 40 + 1);
  EXPECT_GE(e.CaretX(), 0);
  EXPECT_LT(e.CaretX(), 40);
  e.KeyDown(kVkHome, false, false);
  EXPECT_EQ(e.ScrollX(), 0);
}

TEST(TextEditor, CompositionShowsAtTheSelectionWithItsCursor) {
  TFixedEditorMetrics metrics(16);
  TTextEditor e(false, &metrics);
  e.SetViewSize(400, 16);
  e.SetText("ab", false);
  e.Select(1, 1);
  const std::string nihongo = "\x82\xC9\x82\xD9\x82\xF1\x82\xB2";  // にほんご
  // The cursor 2 counts characters and comes back as byte 4, after two pairs. CaretX is 8 px for
  // "a" plus 32 px for those pairs. 99 is clamped to the composition's length.
  e.SetComposition(nihongo, 2);
  EXPECT_EQ(e.CompositionCursor(), 4u);
  EXPECT_EQ(e.CaretX(), 8 + 32);
  EXPECT_EQ(e.Text(), "ab") << "a composition is not text";
  e.SetComposition(nihongo, 99);
  EXPECT_EQ(e.CompositionCursor(), nihongo.size());
  e.EndComposition();
  // The committed text is typed at the selection, 1, so the caret lands at 1 + 6 = 7.
  EXPECT_TRUE(e.Type("\x93\xFA\x96\x7B\x8C\xEA"));  // 日本語
  EXPECT_EQ(e.Text(), "a\x93\xFA\x96\x7B\x8C\xEA" "b");
  EXPECT_EQ(e.Caret(), 7u);
}

}  // namespace
}  // namespace qubo
