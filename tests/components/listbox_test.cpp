// List box geometry and input: items from trimmed text, sizes with and without scrolling,
// the row under a point, keys with the top index following, arrow and track repeat on a fake
// clock, thumb drag, hover events and the focus when paused. No font is installed: items are
// as tall as the font size and measure 0 pixels wide, so sizes come from frame and margins.

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <map>

#include "authoring/brxauthor.h"
#include "components/kinds.h"
#include "components/menu.h"
#include "render/pixelstore.h"
#include "scene/baselist.h"
#include "scene/classsupport.h"

namespace qubo {
namespace {

// One frame of w x h pixels of one colour.
std::vector<uint8_t> SolidBrix(int32_t w, int32_t h, uint32_t colour) {
  authoring::TBrixAuthorDoc d;
  d.form = authoring::TBrixForm::Record;
  d.version = 105;
  authoring::TBrixAuthorFrame f;
  f.width = w, f.height = h, f.bpp = 24;
  auto img = std::make_shared<TDIBSurface>(w, h, 24);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) img->SetPixel(x, y, colour);
  authoring::TBrixAuthorLayer l;
  l.image = img;
  f.layers = {l};
  d.frames = {f};
  return authoring::BuildBrix(d);
}

// Two frames of w x h pixels, shown for 30 and 50 ms.
std::vector<uint8_t> TwoFrameBrix(int32_t w, int32_t h) {
  authoring::TBrixAuthorDoc d;
  d.form = authoring::TBrixForm::Record;
  d.version = 105;
  for (int i = 0; i < 2; ++i) {
    authoring::TBrixAuthorFrame f;
    f.width = w, f.height = h, f.bpp = 24, f.delay = i == 0 ? 30 : 50;
    auto img = std::make_shared<TDIBSurface>(w, h, 24);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) img->SetPixel(x, y, i == 0 ? 0x0000FFu : 0x00FF00u);
    authoring::TBrixAuthorLayer l;
    l.image = img;
    f.layers = {l};
    d.frames.push_back(f);
  }
  return authoring::BuildBrix(d);
}

class ListBoxTest : public ::testing::Test {
 protected:
  ListBoxTest() : scene(nullptr, 400, 300) {
    files["scroll.brx"] = SolidBrix(70, 10, 0x808080);  // 7 cells of 10 x 10
    files["thin.brx"] = SolidBrix(6, 10, 0x808080);     // narrower than its 7 cells
    files["check.brx"] = SolidBrix(16, 8, 0x00FF00);    // 2 cells of 8 x 8
    files["corner.brx"] = SolidBrix(5, 7, 0xFF0000);
    files["blink.brx"] = TwoFrameBrix(4, 4);
    scene.SetBrixFileSource([this](const std::string& name, std::vector<uint8_t>& out) {
      const auto it = files.find(name);
      if (it == files.end()) return false;
      out = it->second;
      return true;
    });
  }

  // An open menu at (10, 20) on the front base: font 10, border 2, margins 20 and 4, line
  // space 6.
  TQuboMenu* Make(const std::string& text, int32_t rows) {
    auto* m = scene.New<TQuboMenu>();
    m->SetName("menu");
    m->SetParent(scene.FrontBase());
    m->SetLeft(10), m->SetTop(20);
    Set(m, PR_FONTHEIGHT, 10);
    m->SetBorderWidth(2);
    m->SetMarginX(20);
    m->SetMarginY(4);
    m->SetLineSpace(6);
    m->SetRowCount(rows);
    m->SetText(text);
    m->SetMenuState(MS_OPEN);
    return m;
  }
  static void Set(TQuboObject* o, TPropId id, int32_t v) {
    TPropValue p;
    p.type = PT_INT, p.i = v;
    o->SetPropValue(id, p);
  }
  static void SetStr(TQuboObject* o, TPropId id, const std::string& v) {
    TPropValue p;
    p.type = PT_STR, p.s = v;
    o->SetPropValue(id, p);
  }
  // Presses a key for one dispatch and lets it go.
  void Key(int32_t code) {
    scene.Keys().SetDown(code, true);
    scene.DispatchInput(16);
    scene.Keys().SetDown(code, false);
  }
  std::vector<std::string> Args(size_t i) const {
    auto& q = const_cast<TComponentScene&>(scene).Events().Entries();
    return i < q.size() ? q[i].args : std::vector<std::string>{};
  }

  std::map<std::string, std::vector<uint8_t>> files;
  TComponentScene scene;
};

TEST_F(ListBoxTest, ItemsComeFromTheTrimmedLines) {
  struct Case {
    const char* text;
    std::vector<std::string> items;
  } cases[] = {
      {"", {}},
      {"\r\n\r\n", {}},
      {"\r\n\r\nA\r\nB\x01\x02", {"A", "B"}},
      {"\x1F A \r", {" A "}},
      {"A\n\nB", {"A", "", "B"}},
      {"A\rB\r\nC\n", {"A", "B", "C"}},
      // A double-byte character whose trail byte is 0x41 ("ア") stays whole.
      {"\x83\x41\r\n\x83\x5C", {"\x83\x41", "\x83\x5C"}},
  };
  auto* m = Make("", 3);
  for (const Case& c : cases) {
    m->SetText(c.text);
    ASSERT_EQ(m->ItemCount(), static_cast<int32_t>(c.items.size())) << c.text;
    for (size_t i = 0; i < c.items.size(); ++i) EXPECT_EQ(m->GetItem(static_cast<int32_t>(i)), c.items[i]);
    EXPECT_EQ(m->Text(), c.text);
    TPropValue count;
    ASSERT_TRUE(m->GetPropValue(PR_COUNT, count));
    EXPECT_EQ(count.i, m->ItemCount());
  }
  EXPECT_EQ(m->GetItem(-1), "");
  EXPECT_EQ(m->GetItem(2), "");
}

TEST_F(ListBoxTest, SizeFollowsRowsFrameMarginsAndScrollBar) {
  struct Case {
    const char* text;
    int32_t rows;
    bool scrollImage, checkImage;
    int32_t width, height;
  } cases[] = {
      // Empty: border and margins only (2 x 2 + 2 x 20, 2 x 2 + 2 x 4).
      {"", 3, false, false, 44, 12},
      // Two rows: 2 x 10 + 6 + 4 + 8.
      {"A\r\nB", 3, true, false, 44, 38},
      // Five items in three rows: the scroll cell width is added.
      {"A\r\nB\r\nC\r\nD\r\nE", 3, true, false, 54, 54},
      // ... and the check cell width.
      {"A\r\nB\r\nC\r\nD\r\nE", 3, true, true, 62, 54},
      // Scrolling without a usable strip adds nothing.
      {"A\r\nB\r\nC\r\nD\r\nE", 3, false, false, 44, 54},
  };
  for (const Case& c : cases) {
    auto* m = Make(c.text, c.rows);
    m->SetScrollSource(c.scrollImage ? "scroll.brx" : "");
    m->SetCheckSource(c.checkImage ? "check.brx" : "");
    m->SetRowCount(c.rows + 1);
    m->SetRowCount(c.rows);
    EXPECT_TRUE(m->LayoutDirty());
    m->Tick();
    EXPECT_FALSE(m->LayoutDirty());
    EXPECT_EQ(m->Width(), c.width) << c.text;
    EXPECT_EQ(m->Height(), c.height) << c.text;
    scene.Destroy(m);
  }
  // Frame cells widen the columns and rows: 5 x 7 corners.
  auto* m = Make("A", 1);
  m->SetFrameSource(0, "corner.brx");
  m->SetFrameSource(8, "corner.brx");
  m->LayoutItems();
  EXPECT_EQ(m->Width(), 44 + 5 + 5);
  EXPECT_EQ(m->Height(), 10 + 4 + 8 + 7 + 7);
}

TEST_F(ListBoxTest, ImagesTooNarrowForTheirCellsOrMissingCountAsAbsent) {
  auto* m = Make("A\r\nB\r\nC\r\nD", 2);
  m->SetScrollSource("thin.brx");
  m->SetCheckSource("nowhere.brx");
  m->SetFrameSource(4, "nowhere.brx");
  m->SetCheck(0, true);
  m->LayoutItems();
  EXPECT_EQ(m->ScrollCellWidth(), 0);
  EXPECT_EQ(m->CheckCellWidth(), 0);
  EXPECT_EQ(m->Width(), 44);
  // Painting and pressing on the column where a scroll bar would be draw and do nothing.
  TDIBX screen;
  screen.SetSize(400, 300, 32);
  m->Paint(screen);
  EXPECT_EQ(m->ScrollPartAt(m->GetAbsLeft() + 1, m->GetAbsTop() + 8), LP_NONE);
}

TEST_F(ListBoxTest, CellsSharingAnImageKeepItWhenOneLetsGo) {
  auto* m = Make("A", 1);
  for (int cell = 0; cell < 9; ++cell) m->SetFrameSource(cell, "corner.brx");
  m->SetScrollSource("corner.brx");
  m->SetFrameSource(0, "");
  m->SetFrameSource(8, "check.brx");
  ASSERT_NE(scene.ImageCacheStore().Find("corner.brx"), nullptr);
  m->LayoutItems();
  EXPECT_EQ(m->TopRow(), 7);
  TDIBX screen;
  screen.SetSize(400, 300, 32);
  screen.Clear(0);
  m->Paint(screen);
  EXPECT_EQ(screen.GetPixel(m->GetAbsLeft() + m->Width() / 2, m->GetAbsTop() + 3) & 0xFFFFFF, 0xFF0000u);
  scene.Destroy(m);
  EXPECT_EQ(scene.ImageCacheStore().Count(), 0);
}

TEST_F(ListBoxTest, CheckFlagsHoldPerItemAndClearWithTheText) {
  auto* m = Make("A\r\nB\r\nC", 3);
  m->SetCheck(1, true);
  m->SetCheck(3, true);   // outside: ignored
  m->SetCheck(-1, true);  // outside: ignored
  EXPECT_FALSE(m->GetCheck(0));
  EXPECT_TRUE(m->GetCheck(1));
  EXPECT_FALSE(m->GetCheck(3));
  EXPECT_FALSE(m->GetCheck(-1));
  m->SetText("X\r\nY\r\nZ");
  EXPECT_FALSE(m->GetCheck(1));
}

TEST_F(ListBoxTest, ItemAtAnswersTheRowByDivision) {
  // Area: x from 12 to 10 + width - 2; rows start at 23 and are 16 apart; h = 3.
  auto* m = Make("A\r\nB\r\nC\r\nD\r\nE", 3);
  const int32_t right = m->GetAbsLeft() + m->Width() - 2;
  struct Case {
    int32_t top, x, y, item;
  } cases[] = {
      {0, 12, 22, -1},         // above the area
      {0, 12, 23, 0},          // the first row's highlight margin
      {0, 12, 38, 0},          // the last pixel of row 0
      {0, 12, 39, 1},          // row 1
      {0, 12, 70, 2},          // the bottom highlight margin of row 2
      {0, 12, 71, -1},         // below the area
      {0, 11, 30, -1},         // left of the area
      {0, right - 1, 30, 0},   // the last column
      {0, right, 30, -1},      // right of it
      {2, 12, 23, 2},          // scrolled: rows start at the top index
      {2, 12, 70, 4},
  };
  for (const Case& c : cases) {
    m->SetTopIndex(c.top);
    EXPECT_EQ(m->ItemAt(c.x, c.y), c.item) << c.top << " " << c.x << "," << c.y;
  }
}

TEST_F(ListBoxTest, ItemAtNeverAnswersPastTheLastItemOrDrawnRow) {
  // A script-set height leaves room below the two items: no row past them answers.
  auto* m = Make("A\r\nB", 3);
  m->SetHeight(200);
  EXPECT_EQ(m->ItemAt(12, 40), 1);
  EXPECT_EQ(m->ItemAt(12, 56), -1);
  EXPECT_EQ(m->ItemAt(12, 150), -1);
  // Scrolled lists answer only their drawn rows.
  m->SetText("A\r\nB\r\nC\r\nD\r\nE");
  m->SetRowCount(2);
  m->LayoutItems();
  m->SetHeight(200);
  EXPECT_EQ(m->ItemAt(12, 40), 1);
  EXPECT_EQ(m->ItemAt(12, 56), -1);
  // Rows without a positive pitch overlap: the first drawn one answers.
  m->SetLineSpace(-10);
  EXPECT_EQ(m->ItemAt(12, 100), 0);
  // A row count of 10^9 costs one division.
  m->SetLineSpace(6);
  m->SetRowCount(1000000000);
  m->SetHeight(1 << 30);
  EXPECT_EQ(m->ItemAt(12, 23 + 16 * 4), 4);
  EXPECT_EQ(m->ItemAt(12, 1 << 29), -1);
}

TEST_F(ListBoxTest, KeysMoveTheHoverAndBringItIntoView) {
  auto* m = Make("A\r\nB\r\nC\r\nD\r\nE\r\nF\r\nG", 3);
  m->SetHandleKey(true);
  scene.SetFocus(m);
  struct Step {
    int32_t key, hover, top;
  } steps[] = {
      {40, 0, 0},   // Down with nothing hovered: the first item
      {40, 1, 0},   // Down
      {34, 4, 2},   // Page Down by the row count; the top follows
      {34, 6, 4},   // held to the last item
      {40, 6, 4},   // Down on the last item: nothing
      {33, 3, 3},   // Page Up
      {38, 2, 2},   // Up
      {33, 0, 0},   // held to the first item
      {38, 0, 0},   // Up on the first item: nothing
  };
  for (const Step& s : steps) {
    Key(s.key);
    EXPECT_EQ(m->HoverIndex(), s.hover) << s.key;
    EXPECT_EQ(m->TopIndex(), s.top) << s.key;
  }
  // Up with nothing hovered: the last item.
  m->SetHover(-1);
  Key(38);
  EXPECT_EQ(m->HoverIndex(), 6);
  EXPECT_EQ(m->TopIndex(), 4);
}

TEST_F(ListBoxTest, KeysDoNothingWithoutItems) {
  auto* m = Make("", 3);
  m->SetHandleKey(true);
  scene.SetFocus(m);
  for (int32_t key : {40, 34, 38, 33}) {
    Key(key);
    EXPECT_EQ(m->HoverIndex(), -1) << key;
  }
}

class ScrollTest : public ListBoxTest {
 protected:
  // Ten items in three rows with the 10 x 10 strip; the column is at x 10 + width - 2 - 10.
  TQuboMenu* MakeScrolled() {
    auto* m = Make("0\r\n1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9", 3);
    m->SetScrollSource("scroll.brx");
    m->LayoutItems();
    columnX = m->GetAbsLeft() + m->Width() - 2 - 10 + 5;
    upY = m->GetAbsTop() + 2 + 5;
    downY = m->GetAbsTop() + m->Height() - 2 - 5;
    return m;
  }
  void Press(int32_t x, int32_t y, int32_t ms = 16) {
    scene.MouseMoveTo(x, y);
    scene.MouseButton(true, true);
    scene.DispatchInput(ms);
  }
  void Release(int32_t ms = 16) {
    scene.MouseButton(true, false);
    scene.DispatchInput(ms);
  }
  int32_t columnX = 0, upY = 0, downY = 0;
};

TEST_F(ScrollTest, ArrowStepsAtOnceThenRepeatsAfter300EveryFifty) {
  auto* m = MakeScrolled();
  Press(columnX, downY);
  EXPECT_EQ(m->PressedPart(), LP_DOWNARROW);
  EXPECT_EQ(m->TopIndex(), 1);
  EXPECT_FALSE(scene.LeftClicked());  // the click is taken
  struct Tick {
    int32_t ms, top;
  } ticks[] = {{100, 1}, {100, 1}, {99, 1}, {1, 2}, {49, 2}, {1, 3}, {50, 4}, {50, 5}, {50, 6}, {50, 7}, {50, 7}};
  for (const Tick& t : ticks) {
    scene.DispatchInput(t.ms);
    EXPECT_EQ(m->TopIndex(), t.top) << t.ms;
  }
  // Off the arrow the clock runs on but nothing moves; back on, it moves again.
  scene.MouseMoveTo(columnX - 30, downY);
  Release();
  EXPECT_EQ(m->PressedPart(), LP_NONE);
  Press(columnX, upY);
  EXPECT_EQ(m->TopIndex(), 6);
  scene.MouseMoveTo(columnX - 30, upY);
  scene.DispatchInput(300);
  EXPECT_EQ(m->TopIndex(), 6);
  scene.MouseMoveTo(columnX, upY);
  scene.DispatchInput(50);
  EXPECT_EQ(m->TopIndex(), 5);
  Release();
}

TEST_F(ScrollTest, TrackPagesByTheRowCount) {
  auto* m = MakeScrolled();
  const int32_t below = m->ThumbTop() + 10 + 2;
  Press(columnX, below);
  EXPECT_EQ(m->PressedPart(), LP_TRACKDOWN);
  EXPECT_EQ(m->TopIndex(), 3);
  scene.DispatchInput(300);
  // The thumb moved down past the mouse: the track below no longer lies under it.
  EXPECT_EQ(m->TopIndex(), m->ScrollPartAt(columnX, below) == LP_TRACKDOWN ? 6 : 3);
  Release();
  m->SetTopIndex(7);
  Press(columnX, m->ThumbTop() - 2);
  EXPECT_EQ(m->PressedPart(), LP_TRACKUP);
  EXPECT_EQ(m->TopIndex(), 4);
  Release();
}

TEST_F(ScrollTest, ThumbDragFollowsTheMouseAndShortTracksChangeNothing) {
  auto* m = MakeScrolled();
  const int32_t thumb = m->ThumbTop();
  Press(columnX, thumb + 5);
  ASSERT_EQ(m->PressedPart(), LP_THUMB);
  EXPECT_EQ(m->TopIndex(), 0);
  scene.MouseMoveTo(columnX, thumb + 5 + 1000);
  scene.DispatchInput(16);
  EXPECT_EQ(m->TopIndex(), 7);
  scene.MouseMoveTo(columnX, thumb + 5 - 1000);
  scene.DispatchInput(16);
  EXPECT_EQ(m->TopIndex(), 0);
  Release();
  // Track = height - 4 - 30 = 20 pixels for a span of 7.
  EXPECT_EQ(m->TopIndexAt(m->GetAbsTop() + 2 + 10 + 5 + 10), 4);  // 7 x 10 / 20 = 3.5: to even
  // A list too short for its arrows and thumb keeps its top index when dragged.
  m->SetTopIndex(2);
  m->SetHeight(20);
  EXPECT_EQ(m->TopIndexAt(m->GetAbsTop() + 500), 2);
  // Dragged to the end with a negative row count, the answer is still a top index.
  m->SetHeight(64);
  m->SetRowCount(std::numeric_limits<int32_t>::min());
  EXPECT_EQ(m->TopIndexAt(m->GetAbsTop() + 500), std::numeric_limits<int32_t>::max());
}

TEST_F(ListBoxTest, HoverRaisesMapInForEachItemAndMapOutWhenLeaving) {
  auto* m = Make("A\r\nB\r\nC", 3);
  SetStr(m, PR_ONMAPIN, "in");
  SetStr(m, PR_ONMAPOUT, "out");
  m->SetHover(1);
  m->SetHover(2);  // not queued while the first one waits
  EXPECT_EQ(scene.Events().Count(), 1);
  scene.Events().Entries()[0].state = 1;  // its handler runs
  m->SetHover(2);
  m->SetHover(1);
  m->SetHover(2);
  m->SetHover(-1);
  const auto& q = scene.Events().Entries();
  ASSERT_EQ(q.size(), 3u);
  EXPECT_EQ(q[0].handler, "in");
  EXPECT_EQ(Args(0), (std::vector<std::string>{"B", "1"}));
  EXPECT_EQ(q[1].handler, "in");
  EXPECT_EQ(Args(1), (std::vector<std::string>{"B", "1"}));
  EXPECT_EQ(q[2].handler, "out");  // the item hovered last
  EXPECT_EQ(Args(2), (std::vector<std::string>{"C", "2"}));
  TPropValue index;
  m->GetPropValue(PR_INDEX, index);
  EXPECT_EQ(index.i, -1);
}

TEST_F(ListBoxTest, MouseHoversItemsAndLeavingClearsTheHover) {
  auto* m = Make("A\r\nB\r\nC", 3);
  scene.MouseMoveTo(15, 40);
  scene.DispatchInput(16);
  EXPECT_EQ(m->HoverIndex(), 1);
  scene.MouseMoveTo(300, 250);
  scene.DispatchInput(16);
  EXPECT_EQ(m->HoverIndex(), -1);
  // Paused lists keep what they hover.
  m->SetHover(0);
  m->SetPaused(true);
  scene.MouseMoveTo(15, 40);
  scene.DispatchInput(16);
  EXPECT_EQ(m->HoverIndex(), 0);
}

TEST_F(ListBoxTest, SettingTheTextClearsHoverAndPressedPart) {
  auto* m = Make("A\r\nB\r\nC", 3);
  scene.MouseMoveTo(15, 40);
  scene.MouseButton(true, true);
  scene.DispatchInput(16);
  ASSERT_EQ(m->PressedPart(), LP_ITEMS);
  ASSERT_EQ(m->HoverIndex(), 1);
  m->SetText("X");
  EXPECT_EQ(m->HoverIndex(), -1);
  EXPECT_EQ(m->PressedPart(), LP_NONE);
  EXPECT_EQ(m->TopIndex(), 0);
}

TEST_F(ListBoxTest, TopIndexIsHeldToTheScrollRange) {
  auto* m = Make("A\r\nB\r\nC\r\nD\r\nE", 3);
  struct Case {
    int32_t set, top;
  } cases[] = {{-5, 0}, {1, 1}, {2, 2}, {3, 2}, {INT32_MAX, 2}};
  for (const Case& c : cases) {
    m->SetTopIndex(c.set);
    EXPECT_EQ(m->TopIndex(), c.top) << c.set;
  }
  m->SetRowCount(10);
  m->SetTopIndex(1);
  EXPECT_EQ(m->TopIndex(), 0);
}

TEST_F(ListBoxTest, AnimatedFrameCellsAdvanceWithTheTickUnlessAnimationIsPaused) {
  auto* m = Make("A", 1);
  m->SetFrameSource(4, "blink.brx");
  m->SetBorderWidth(0);
  m->SetColor(-1);
  TDIBX screen;
  screen.SetSize(400, 300, 32);
  auto centre = [&] {
    screen.Clear(0);
    m->Paint(screen);
    return screen.GetPixel(m->GetAbsLeft() + 2, m->GetAbsTop() + 2) & 0xFFFFFF;
  };
  const uint32_t first = centre();
  ASSERT_NE(first, 0u);
  struct Step {
    int32_t ms;
    bool second;
  } steps[] = {{20, false}, {10, true}, {49, true}, {1, false}, {30 + 50 + 30, true}};
  for (const Step& s : steps) {
    scene.SetFrameElapsed(s.ms);
    m->Tick();
    EXPECT_EQ(centre() != first, s.second) << s.ms;
  }
  m->SetAniPaused(true);
  scene.SetFrameElapsed(50);
  m->Tick();
  EXPECT_NE(centre(), first);
}

TEST_F(ListBoxTest, PausingMovesTheFocus) {
  auto* m = Make("A", 1);
  m->SetHandleKey(true);
  scene.SetFocus(m);
  m->SetPaused(true);
  EXPECT_TRUE(scene.FocusCheckRequested());
  EXPECT_EQ(scene.Focused(), nullptr);
  scene.DispatchInput(16);
  EXPECT_EQ(scene.Focused(), nullptr);  // paused lists take no keys
  m->SetPaused(false);
  EXPECT_TRUE(scene.FocusCheckRequested());
  scene.DispatchInput(16);
  EXPECT_EQ(scene.Focused(), m);
}

TEST_F(ListBoxTest, PropertiesMatchTheClassTable) {
  auto* m = Make("A\r\nB", 2);
  EXPECT_EQ(CheckClassSupport(*m, "TQuboMenu"), std::vector<std::string>{});
  auto* box = scene.New<TQuboCustomListBox>();
  EXPECT_EQ(box->GetKind(), LT_NONE);
  EXPECT_EQ(CheckClassSupport(*box, "TQuboCustomListBox"), std::vector<std::string>{});
}

}  // namespace
}  // namespace qubo
