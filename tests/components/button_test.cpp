// Buttons: pressing, dragging and releasing through the scene's dispatch, the clicked
// animation with and without auto scrap, radio groups, keyboard clicks at the repeat rate,
// skipped states, the centred caption, class support and records old and new.

#include <gtest/gtest.h>

#include <map>
#include <utility>

#include "authoring/brxauthor.h"
#include "authoring/qftwriter.h"
#include "components/button.h"
#include "components/kinds.h"
#include "components/label.h"
#include "render/dibx.h"
#include "scene/baselist.h"
#include "scene/classsupport.h"
#include "scene/propfront.h"
#include "script/expreval.h"
#include "support/extended.h"
#include "support/record.h"
#include "support/stream.h"
#include "testkit/testkit.h"
#include "text/fontpixels.h"
#include "text/labellist.h"
#include "text/packfonts.h"

namespace qubo {
namespace {

// A layered image of frames, each w x h of one colour with its delay.
std::vector<uint8_t> Brix(int32_t frames, uint32_t ink, int32_t delay = 10, int32_t w = 8, int32_t h = 8) {
  // Builds a record-form layered image at version 105. Frame k is filled with ink + k, so
  // consecutive frames differ by one in the colour value.
  authoring::TBrixAuthorDoc d;
  d.form = authoring::TBrixForm::Record;
  d.version = 105;
  for (int32_t k = 0; k < frames; ++k) {
    authoring::TBrixAuthorFrame f;
    // All frames share size, 24 bits per pixel and the same delay.
    f.width = w, f.height = h, f.bpp = 24, f.delay = delay;
    auto img = std::make_shared<TDIBSurface>(w, h, 24);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) img->SetPixel(x, y, ink + static_cast<uint32_t>(k));
    authoring::TBrixAuthorLayer l;
    l.image = img;
    f.layers = {l};
    d.frames.push_back(f);
  }
  return authoring::BuildBrix(d);
}


// Scenes here take their pictures from the files map, and each test adds to it as needed. The
// scene is 64 by 48.
class ButtonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    files["n.brx"] = Brix(1, 0x102030);
    files["h.brx"] = Brix(1, 0x405060);
    files["p.brx"] = Brix(1, 0x708090);
    files["c.brx"] = Brix(2, 0xA0B0C0);
    // Kept apart from SetUp so a second scene, such as the one loaded in
    // GroupedButtonsRoundTripByteForByte, can read the same files.
    SetUpSource(scene);
  }
  void SetUpSource(TQuboBaseList& s) {
    // Names not in the map report failure and leave out untouched.
    s.SetBrixFileSource([this](const std::string& name, std::vector<uint8_t>& out) {
      const auto it = files.find(name);
      if (it == files.end()) return false;
      out = it->second;
      return true;
    });
  }

  // A button at (10, 10) showing n.brx, with the other states' sources when given.
  TQuboButton* AddButton(const std::string& name, const std::string& hover = "h.brx",
                         const std::string& pressed = "p.brx", const std::string& clicked = "",
                         TQuboControl* parent = nullptr, int32_t x = 10) {
    // The normal picture is 8 by 8, so a button at x spans x to x + 7 and rows 10 to 17. For x =
    // 10, (12, 12) is over it and (40, 40) is not.
    auto* b = scene.New<TQuboButton>();
    b->SetName(name);
    b->SetParent(parent != nullptr ? parent : scene.FrontBase());
    b->SetLeft(x);
    b->SetTop(10);
    SetPropValue(*b, PR_SOURCE, StrValue("n.brx"));
    SetPropValue(*b, PR_HOVERSOURCE, StrValue(hover));
    SetPropValue(*b, PR_PRESSEDSOURCE, StrValue(pressed));
    SetPropValue(*b, PR_CLICKEDSOURCE, StrValue(clicked));
    // Setting the notify handler makes each click queue a PR_ONNOTIFY event, which Notifies
    // counts.
    SetPropValue(*b, PR_ONNOTIFY, StrValue("click.qsb"));
    return b;
  }

  // Input is dispatched with a 16 ms step before each scene tick, so mouse and key changes act on
  // the next Tick.
  void Tick() {
    scene.DispatchInput(16);
    scene.Tick();
  }
  void MoveTo(int32_t x, int32_t y) {
    scene.MouseMoveTo(x, y);
    Tick();
  }
  void Left(bool down) {
    scene.MouseButton(true, down);
    Tick();
  }
  // Events are not cleared between calls, so the count only grows until a test clears the queue.
  int Notifies() {
    int n = 0;
    for (const TTimerData& e : scene.Events().Entries()) n += e.eventId == PR_ONNOTIFY;
    return n;
  }

  std::map<std::string, std::vector<uint8_t>> files;
  TComponentScene scene{nullptr, 64, 48};
};

// ---- Mouse

TEST_F(ButtonTest, DraggingOffCancelsTheClickAndDraggingBackRestoresIt) {
  TQuboButton* b = AddButton("b", "h.brx", "p.brx", "c.brx");
  EXPECT_EQ(b->Width(), 8);
  MoveTo(12, 12);
  EXPECT_EQ(b->State(), 1);  // hover
  Left(true);
  EXPECT_EQ(b->State(), 2);
  EXPECT_EQ(b->PressState(), 1);
  // The press is taken by the button, so the scene reports no left click.
  EXPECT_FALSE(scene.LeftClicked());  // the click was consumed
  MoveTo(40, 40);
  EXPECT_EQ(b->State(), 0);  // dragged off
  Left(false);
  EXPECT_EQ(Notifies(), 0);
  EXPECT_EQ(b->PressState(), 0);
  EXPECT_EQ(b->State(), 0);

  MoveTo(12, 12);
  Left(true);
  MoveTo(40, 40);
  EXPECT_EQ(b->State(), 0);
  MoveTo(13, 13);
  EXPECT_EQ(b->State(), 2);  // dragged back on
  Left(false);
  EXPECT_EQ(Notifies(), 1);
  EXPECT_EQ(b->State(), 3);
  EXPECT_EQ(b->PressState(), 0);
  // The clicked frames play once (10 ms each, 16 ms ticks), then the normal state returns.
  for (int k = 0; k < 3 && b->State() == 3; ++k) scene.Tick();
  EXPECT_EQ(b->State(), 0);
}

TEST_F(ButtonTest, PausedButtonConsumesTheClickWithoutPressing) {
  TQuboButton* b = AddButton("b");
  SetPropValue(*b, PR_PAUSED, BoolValue(true));
  MoveTo(12, 12);
  // A paused button shows no hover and does not press, yet the scene still reports no left click.
  EXPECT_EQ(b->State(), 0);  // paused: no hover
  Left(true);
  EXPECT_EQ(b->PressState(), 0);
  EXPECT_FALSE(scene.LeftClicked());
  Left(false);
  EXPECT_EQ(Notifies(), 0);
}

TEST_F(ButtonTest, StatesWithoutPictureAreNeverShown) {
  struct Case {
    const char* hover;
    const char* pressed;
    int32_t hovered, pressedState;
  } cases[] = {
      {"h.brx", "p.brx", 1, 2},
      {"", "p.brx", 0, 2},       // no hover source: stays normal
      {"h.brx", "", 1, 1},       // no pressed source: the press keeps what is shown
      {"none.txt", "", 0, 0},    // another extension loads nothing
  };
  // Each case reuses the name "b", so the button is destroyed and the events cleared before the
  // next one.
  for (const Case& c : cases) {
    TQuboButton* b = AddButton("b", c.hover, c.pressed);
    MoveTo(12, 12);
    EXPECT_EQ(b->State(), c.hovered) << c.hover;
    Left(true);
    EXPECT_EQ(b->State(), c.pressedState) << c.pressed;
    Left(false);
    // Moving off afterwards shows state 0 in every case, including when the press kept the hover
    // picture.
    MoveTo(50, 40);
    EXPECT_EQ(b->State(), 0);
    scene.Destroy(b);
    scene.Events().Clear();
  }
}

// ---- The clicked animation

TEST_F(ButtonTest, AutoScrapGoesAtOnceWithoutClickedPictureAndAfterItWithOne) {
  struct Case {
    const char* clicked;
    int ticksAlive;  // ticks after the click that still find the button
  } cases[] = {{"", 0}, {"c.brx", 1}};
  for (const Case& c : cases) {
    TQuboButton* b = AddButton("b", "h.brx", "p.brx", c.clicked);
    SetPropValue(*b, PR_AUTOSCRAP, BoolValue(true));
    b->Click();
    // Without a clicked picture the press state becomes -1 at once; with one it is 0 while the
    // frames play.
    EXPECT_EQ(b->PressState(), c.clicked[0] == 0 ? -1 : 0);
    int alive = 0;
    // Stops as soon as the button is gone, with at most five ticks.
    for (int k = 0; k < 5 && scene.FindObject("b") != nullptr; ++k) {
      scene.Tick();
      if (scene.FindObject("b") != nullptr) ++alive;
    }
    EXPECT_EQ(scene.FindObject("b"), nullptr) << c.clicked;
    EXPECT_EQ(alive, c.ticksAlive) << c.clicked;
    scene.Events().Clear();
  }
}

TEST_F(ButtonTest, ClickedAnimationRaisesPlayEndAndReturnsToTheRememberedState) {
  TQuboButton* b = AddButton("b", "h.brx", "p.brx", "c.brx");
  SetPropValue(*b, PR_ONPLAYEND, StrValue("end.qsb"));
  b->Click();
  ASSERT_EQ(b->State(), 3);
  TPropValue repeat;
  GetPropValue(*b, PR_REPEAT, repeat);
  EXPECT_FALSE(repeat.b);  // the clicked frames play once
  // While the clicked frames play, SetState only records the state to return to.
  b->SetState(1);          // while clicked only the return state changes
  EXPECT_EQ(b->State(), 3);
  EXPECT_EQ(b->ReturnState(), 1);
  scene.Tick();
  EXPECT_EQ(b->State(), 3);
  // The second tick passes the 20 ms of frames, so the remembered state 1 returns and repeat is
  // set again.
  scene.Tick();
  EXPECT_EQ(b->State(), 1);
  GetPropValue(*b, PR_REPEAT, repeat);
  EXPECT_TRUE(repeat.b);
  std::vector<std::string> handlers;
  for (const TTimerData& e : scene.Events().Entries()) handlers.push_back(e.handler);
  // Click and play end are queued in that order, each with its own handler.
  EXPECT_EQ(handlers, (std::vector<std::string>{"click.qsb", "end.qsb"}));
}

// A film that steps the button's surface to its own and ends when told.
class FakeFilm : public TImageFilm {
 public:
  // The reference dynamic_cast throws std::bad_cast if the control is not a TQuboCustomImage.
  FakeFilm(TQuboControl& control, std::string file, std::map<std::string, FakeFilm*>& made)
      : control_(dynamic_cast<TQuboCustomImage&>(control)), file_(std::move(file)), made_(made) {
    surface.SetSize(5, 5, 32);
    made_[file_] = this;
  }
  ~FakeFilm() override { made_.erase(file_); }
  void Step() override { control_.SetCurrentSurface(&surface); }
  void Rewind() override { ++rewinds; }
  bool Ended() const override { return ended; }
  void Restart() override {}
  int32_t FrameCount() const override { return 3; }
  void SetTime(int32_t) override {}
  // Returns the flag and resets it in one step, so each end is taken only once.
  bool TakeEnd() override { return std::exchange(ended, false); }

  TDIBX surface;
  bool ended = false;
  int rewinds = 0;

 private:
  TQuboCustomImage& control_;
  std::string file_;
  std::map<std::string, FakeFilm*>& made_;
};

TEST_F(ButtonTest, StateFilmsPlayWhileTheirStateIsShown) {
  std::map<std::string, FakeFilm*> films;
  scene.SetImageFilmFactory([&films](TQuboControl& c, const std::string& file) {
    return std::unique_ptr<TImageFilm>(std::make_unique<FakeFilm>(c, file, films));
  });
  // Only the hover and clicked sources are .qmt, so the factory makes exactly two films; the
  // normal and pressed states stay on brx pictures.
  TQuboButton* b = AddButton("b", "h.qmt", "p.brx", "c.qmt");
  SetPropValue(*b, PR_ONPLAYEND, StrValue("end.qsb"));
  ASSERT_EQ(films.size(), 2u);
  EXPECT_FALSE(b->HasFilm());  // the normal frames are shown
  TCustomDIBX* normal = b->GetCurrentSurface();
  ASSERT_NE(normal, nullptr);
  EXPECT_NE(normal, &films["h.qmt"]->surface);  // loading a hidden state's film keeps the picture
  EXPECT_TRUE(b->StateHasImage(1));
  EXPECT_TRUE(b->StateHasImage(3));

  MoveTo(12, 12);
  EXPECT_EQ(b->State(), 1);
  EXPECT_TRUE(b->HasFilm());
  // Rewound once on load and again when its state is first shown.
  EXPECT_EQ(films["h.qmt"]->rewinds, 2);  // once when loaded, once when shown
  films["h.qmt"]->ended = true;
  scene.Tick();
  EXPECT_EQ(b->State(), 1);  // films of the other states loop: their end changes nothing

  b->Click();
  ASSERT_EQ(b->State(), 3);
  scene.Tick();
  EXPECT_EQ(b->State(), 3);
  // Only the clicked film's end leaves its state, back to the normal picture, and queues the play
  // end.
  films["c.qmt"]->ended = true;
  scene.Tick();
  EXPECT_EQ(b->State(), 0);
  EXPECT_FALSE(b->HasFilm());
  EXPECT_EQ(b->GetCurrentSurface(), normal);
  int ends = 0;
  for (const TTimerData& e : scene.Events().Entries()) ends += e.eventId == PR_ONPLAYEND;
  EXPECT_EQ(ends, 1);
  // A source of another kind frees the film.
  SetPropValue(*b, PR_CLICKEDSOURCE, StrValue("c.brx"));
  EXPECT_EQ(films.count("c.qmt"), 0u);
  // Destroying the button frees the hover film too, leaving the map empty.
  scene.Destroy(b);
  EXPECT_TRUE(films.empty());
}

// ---- Groups

TEST_F(ButtonTest, GroupsKeepOneSelectedUnlessAllUpIsAllowed) {
  struct Case {
    bool allowAllUp;
    std::vector<int> clicks;  // buttons clicked in turn
    std::vector<bool> selected;
  } cases[] = {
      {false, {}, {true, false, false}},         // the first is chosen when none is
      {false, {1}, {false, true, false}},        // selecting one deselects the others
      {false, {1, 1}, {false, true, false}},     // clicking the selected one keeps it
      {false, {2, 0}, {true, false, false}},
      {true, {}, {true, false, false}},          // allowing all up keeps the selection
      {true, {1, 1}, {false, false, false}},     // clicking the selected one deselects it
      {true, {0, 2}, {false, false, true}},
  };
  for (const Case& c : cases) {
    std::vector<TQuboButton*> g;
    for (int k = 0; k < 3; ++k) {
      g.push_back(AddButton("g" + std::to_string(k), "h.brx", "p.brx", "", nullptr, 10 + 10 * k));
      // All three share group 7; AllowAllUp is then set on one button only.
      SetPropValue(*g.back(), PR_GROUPINDEX, IntValue(7));
    }
    SetPropValue(*g[1], PR_ALLOWALLUP, BoolValue(c.allowAllUp));
    // Each member reports the flag set on g[1], so it is shared across the group.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(g[static_cast<size_t>(k)]->AllowAllUp(), c.allowAllUp);
    for (int k : c.clicks) g[static_cast<size_t>(k)]->Click();
    for (int k = 0; k < 3; ++k) {
      TQuboButton& b = *g[static_cast<size_t>(k)];
      EXPECT_EQ(b.Selected(), c.selected[static_cast<size_t>(k)]) << c.allowAllUp << " button " << k;
      // Selected grouped buttons show the pressed picture, state 2.
      EXPECT_EQ(b.State(), b.Selected() ? 2 : 0) << k;
    }
    for (TQuboButton* b : g) scene.Destroy(b);
  }
}

TEST_F(ButtonTest, SelectedWithoutGroupAndGroupReleaseThroughTheMouse) {
  TQuboButton* solo = AddButton("solo");
  SetPropValue(*solo, PR_SELECTED, BoolValue(true));
  // Without a group index, selecting is ignored.
  EXPECT_FALSE(solo->Selected());
  EXPECT_EQ(solo->State(), 0);

  // A grouped button released over itself is selected and stays pressed.
  TQuboButton* a = AddButton("a", "h.brx", "p.brx", "", nullptr, 30);
  TQuboButton* b = AddButton("b", "h.brx", "p.brx", "", nullptr, 45);
  SetPropValue(*a, PR_GROUPINDEX, IntValue(1));
  SetPropValue(*b, PR_GROUPINDEX, IntValue(1));
  // Joining a group with nothing selected selects a member, here the first.
  EXPECT_TRUE(a->Selected());
  MoveTo(47, 12);
  Left(true);
  Left(false);
  EXPECT_TRUE(b->Selected());
  EXPECT_FALSE(a->Selected());
  EXPECT_EQ(b->State(), 2);
  MoveTo(60, 40);
  EXPECT_EQ(b->State(), 2);  // selected buttons show pressed after the mouse leaves
}

// ---- Keyboard

TEST_F(ButtonTest, HeldSpaceClicksOnceThenAtTheRepeatRate) {
  TQuboButton* b = AddButton("b");
  b->SetHandleKey(true);
  scene.SetFocus(b);
  // The key is both held down and queued, so the first tick clicks and the held state drives the
  // repeats.
  scene.Keys().SetDown(32, true);
  scene.Keys().Push(32);
  std::vector<int> clickTicks;
  for (int t = 0; t < 40; ++t) {
    const int before = Notifies();
    Tick();
    if (Notifies() > before) clickTicks.push_back(t);
  }
  ASSERT_GE(clickTicks.size(), 4u);
  EXPECT_EQ(clickTicks[0], 0);   // the press itself
  // The first repeat needs 300 ms; at 16 ms a tick, tick 19 (304 ms) is the first to reach it.
  EXPECT_EQ(clickTicks[1], 19);  // 300 ms at 16 ms a tick
  for (size_t k = 2; k < clickTicks.size(); ++k) {
    const int gap = clickTicks[k] - clickTicks[k - 1];
    // 50 ms is 3.125 ticks, so the gaps are 3 or 4 ticks depending on the remainder carried.
    EXPECT_TRUE(gap == 3 || gap == 4) << gap;  // every 50 ms
  }
  scene.Keys().SetDown(32, false);
  const int after = Notifies();
  for (int t = 0; t < 10; ++t) Tick();
  EXPECT_EQ(Notifies(), after);
  // Other keys do not click.
  scene.Keys().SetDown(65, true);
  Tick();
  EXPECT_EQ(Notifies(), after);
}

// ---- Caption

class ButtonCaptionTest : public ButtonTest {
 protected:
  void SetUp() override {
    ButtonTest::SetUp();
    // The font has one glyph, 'A', whose bitmap is six bytes of 255. It is written to a temporary
    // directory, loaded, and given to the scene as its glyph service.
    QftFontBuilder f("Pix", 16, 0, 1);
    platform::OutlineTextMetric m;
    m.tm.ascent = 13;
    f.SetMetrics(m);
    f.AddGlyph('A', 3, 2, 1, 10, 5, std::vector<uint8_t>(6, 255));
    testkit::WriteFileBytes(dir / "pix.qft", f.Bytes());
    pixels.LoadFontFile(dir / "pix.qft");
    glyphs = std::make_unique<TFontPixelManager>(nullptr, &pixels);
    scene.Services().glyphs = glyphs.get();
  }

  // The bounding box of the pixels that differ from the plain button's drawing.
  TRect CaptionBox(TQuboButton& b) {
    // Paints the button once with the caption cleared and once with it. The box of differing
    // pixels is the caption. If nothing differs, the box stays inverted (left INT32_MAX), which
    // the ASSERT_LT below catches.
    TDIBX plain, drawn;
    plain.SetSize(64, 48, 32), drawn.SetSize(64, 48, 32);
    plain.Clear(0), drawn.Clear(0);
    const std::string text = b.CaptionText();
    b.SetCaptionText("");
    b.Paint(plain);
    // The caption is restored before the second paint, so the button is left as it was.
    b.SetCaptionText(text);
    b.Paint(drawn);
    TRect box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (int32_t y = 0; y < 48; ++y)
      for (int32_t x = 0; x < 64; ++x)
        if (plain.GetPixel(x, y) != drawn.GetPixel(x, y)) {
          box.left = std::min(box.left, x), box.top = std::min(box.top, y);
          box.right = std::max(box.right, x + 1), box.bottom = std::max(box.bottom, y + 1);
        }
    return box;
  }

  testkit::TempDir dir;
  TPixelFontManager pixels;
  std::unique_ptr<TFontPixelManager> glyphs;
};

TEST_F(ButtonCaptionTest, CaptionIsCentredAndShiftsWhenPressed) {
  files["wide.brx"] = Brix(1, 0x102030, 10, 20, 20);
  files["wider.brx"] = Brix(1, 0x102030, 10, 30, 20);
  TQuboButton* b = AddButton("b", "h.brx", "wide.brx");
  // The normal source is now 20 pixels wide, the same picture as the pressed state.
  SetPropValue(*b, PR_SOURCE, StrValue("wide.brx"));
  SetPropValue(*b, PR_FONTNAME, StrValue("Pix"));
  SetPropValue(*b, PR_FONTHEIGHT, IntValue(16));
  SetPropValue(*b, PR_FONTCOLOR, IntValue(0xFFFFFF));
  SetPropValue(*b, PR_TEXT, StrValue("A"));
  const TRect normal = CaptionBox(*b);
  ASSERT_LT(normal.left, normal.right);
  EXPECT_EQ(normal.right - normal.left, 3);
  b->SetState(2);
  const TRect pressed = CaptionBox(*b);
  // In the pressed state the caption is drawn one pixel right and one down.
  EXPECT_EQ(pressed.left, normal.left + 1);
  EXPECT_EQ(pressed.top, normal.top + 1);
  b->SetState(0);
  SetPropValue(*b, PR_SOURCE, StrValue("wider.brx"));
  EXPECT_EQ(b->Width(), 30);
  const TRect wider = CaptionBox(*b);
  // Centring divides in integers: (30 - 5) / 2 = 12 and (20 - 5) / 2 = 7, a shift of 5.
  EXPECT_EQ(wider.left, normal.left + 5);  // (30 - 5) / 2 against (20 - 5) / 2
  EXPECT_EQ(wider.top, normal.top);
}

// ---- Properties and records

TEST_F(ButtonTest, ClassSupportMatchesTheTableAndTheFactoryMakesButtons) {
  TQuboButton* b = AddButton("b");
  EXPECT_EQ(CheckClassSupport(*b, "TQuboButton"), std::vector<std::string>{});
  // The kind factory must make a TQuboButton, checked by a cast that gives null on any other type.
  TQuboObject* made = scene.CreateKind(LT_BUTTON);
  EXPECT_NE(dynamic_cast<TQuboButton*>(made), nullptr);
}

// Writes the whole scene through a record writer and returns the bytes.
std::vector<uint8_t> SaveScene(const TQuboBaseList& s) {
  TKoMemoryStream m;
  RecordWriter w(m);
  s.SaveToStream(w);
  return m.Bytes();
}

TEST_F(ButtonTest, GroupedButtonsRoundTripByteForByte) {
  std::vector<TQuboButton*> g;
  for (int k = 0; k < 3; ++k) {
    g.push_back(AddButton("g" + std::to_string(k), "h.brx", "p.brx", "c.brx", nullptr, 5 + 12 * k));
    SetPropValue(*g.back(), PR_GROUPINDEX, IntValue(3));
  }
  SetPropValue(*g[2], PR_SELECTED, BoolValue(true));
  SetPropValue(*g[0], PR_TEXT, StrValue("OK"));
  SetPropValue(*g[0], PR_FONTNAME, StrValue("Pix"));
  SetPropValue(*g[0], PR_FONTCOLOR, IntValue(0x00FF00));
  SetPropValue(*g[1], PR_ONIDLE, StrValue("idle.qsb"));
  // Alpha is set to 300; the saved and reloaded bytes must still match exactly.
  SetPropValue(*g[1], PR_ALPHA, IntValue(300));
  const std::vector<uint8_t> bytes = SaveScene(scene);

  TComponentScene loaded{nullptr, 64, 48};
  SetUpSource(loaded);
  TKoMemoryStream in(bytes);
  RecordReader r(in);
  // The scene is read at version 144, and the stream must be used up.
  loaded.LoadFromStream(r, 144);
  EXPECT_EQ(in.Remaining(), 0);
  auto* b2 = dynamic_cast<TQuboButton*>(loaded.FindObject("g2"));
  auto* b0 = dynamic_cast<TQuboButton*>(loaded.FindObject("g0"));
  ASSERT_NE(b2, nullptr);
  ASSERT_NE(b0, nullptr);
  EXPECT_TRUE(b2->Selected());
  EXPECT_EQ(b2->State(), 2);
  EXPECT_FALSE(b0->Selected());
  EXPECT_EQ(b0->GroupIndex(), 3);
  EXPECT_EQ(b0->Caption().fontName, "Pix");
  EXPECT_EQ(b0->StateSource(3), "c.brx");
  EXPECT_TRUE(b0->StateHasImage(3));
  // Saving the loaded scene gives the original bytes, so selection, group and caption all survive
  // in order.
  EXPECT_EQ(SaveScene(loaded), bytes);
}

// An image record of the version, as the button's base writes it, then the button fields.
std::vector<uint8_t> OldButtonRecord(int32_t version) {
  TKoMemoryStream s;
  RecordWriter w(s);
  // Control record.
  w.String("old"), w.I32(0);
  if (version > 103) w.I32(0);
  if (version >= 120) w.String("");
  // Six integers, the third and fourth of them 8.
  for (int k = 0; k < 6; ++k) w.I32(k == 2 || k == 3 ? 8 : 0);
  w.Bool(false);
  if (version >= 130) w.I32(0), w.I32(0), w.I32(0), w.I32(0);
  if (version > 103) w.I32(0), w.I32(0), w.I32(0), w.I32(0), w.Bool(false);
  // This Bool true is read back as the button's AllowAllUp.
  w.Bool(true), w.I32(-1);
  for (int k = 0; k < 4; ++k) w.I32(0);
  w.U8(0), w.String("");
  w.String("");
  if (version > 101) w.String("");
  for (int k = 0; k < 7; ++k) w.String("");
  if (version > 117) {
    w.Bool(false);
    for (int k = 0; k < 5; ++k) w.String("");
  }
  // No child records follow.
  w.I32(0);  // children
  // Custom image.
  w.I32(255);
  // From 143 on, the values are written as extended floats; before that as integers.
  if (version >= 143) {
    w.ExtendedRaw(LongDoubleToExtended(1.0L)), w.ExtendedRaw(LongDoubleToExtended(0.0L)), w.Bool(false);
  } else {
    w.I32(256), w.I32(0);
  }
  w.Bool(false), w.Bool(false), w.Bool(false);
  if (version > 142)
    w.ExtendedRaw(LongDoubleToExtended(1.0L));
  else if (version >= 104)
    w.I32(256);
  if (version > 139) w.I32(0), w.I32(0);
  if (version >= 144) w.I32(128);
  // Frames, then images.
  w.I32(0), w.I32(0), w.I32(0), w.Bool(false);
  // An empty expression is written in the parser's own stored form.
  TQuboParser().SaveToStream(s);
  w.Bool(false), w.Bool(false), w.String("n.brx"), w.String("end.qsb");
  if (version > 103) w.String("idle.qsb");
  // Button.
  w.String("h.brx"), w.String("p.brx");
  w.I32(0), w.Bool(false), w.Bool(true), w.String("notify.qsb");
  // Only versions after 103 carry the idle handler and the clicked source, so at 103 there is no
  // clicked image.
  if (version > 103) w.String("idle.qsb"), w.String("c.brx");
  // Only versions after 136 carry a caption; older records keep the default font name and size 12.
  if (version > 136) {
    TKoLabelList caption;
    caption.fontName = "Pix";
    caption.fontSize = 20;
    caption.SaveToStream(s);
  }
  return s.Bytes();
}

TEST_F(ButtonTest, OldButtonRecordsReadTheirVersionsFields) {
  // The versions sit on both sides of each boundary: 103/104, 136/137, and 144.
  for (int32_t version : {103, 104, 136, 137, 144}) {
    const std::vector<uint8_t> bytes = OldButtonRecord(version);
    auto* b = scene.New<TQuboButton>();
    TKoMemoryStream in(bytes);
    RecordReader r(in);
    b->LoadFromStream(r, version);
    EXPECT_EQ(in.Remaining(), 0) << version;
    EXPECT_EQ(b->Name(), "old");
    EXPECT_EQ(b->StateSource(1), "h.brx");
    EXPECT_TRUE(b->StateHasImage(2));
    EXPECT_TRUE(b->AllowAllUp());
    TPropValue v;
    GetPropValue(*b, PR_ONNOTIFY, v);
    EXPECT_EQ(v.s, "notify.qsb");
    GetPropValue(*b, PR_ONIDLE, v);
    EXPECT_EQ(v.s, version > 103 ? "idle.qsb" : "") << version;
    EXPECT_EQ(b->StateHasImage(3), version > 103) << version;
    EXPECT_EQ(b->Caption().fontName, version > 136 ? "Pix" : TKoLabelList().fontName) << version;
    EXPECT_EQ(b->Caption().fontSize, version > 136 ? 20 : 12) << version;
    EXPECT_EQ(b->State(), 0);
    EXPECT_EQ(b->PressState(), 0);
    scene.Destroy(b);
  }
}

TEST_F(ButtonTest, TruncatedButtonRecordsRaise) {
  TQuboButton* b = AddButton("t", "h.brx", "p.brx", "c.brx");
  TKoMemoryStream m;
  RecordWriter w(m);
  b->SaveToStream(w);
  const std::vector<uint8_t> bytes = m.Bytes();
  // Cuts at several depths into the record: the last byte, then 100, 230 and 260 bytes back. Each
  // cut must raise, and the half-loaded button is destroyed after.
  for (size_t cut : {bytes.size() - 1, bytes.size() - 100, bytes.size() - 230, bytes.size() - 260}) {
    std::vector<uint8_t> part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
    auto* back = scene.New<TQuboButton>();
    TKoMemoryStream in(part);
    RecordReader r(in);
    EXPECT_ANY_THROW(back->LoadFromStream(r, 144)) << cut;
    scene.Destroy(back);
  }
}

}  // namespace
}  // namespace qubo
