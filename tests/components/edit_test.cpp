// Edit and memo fields: defaults and properties, the visibility rule rechecked each tick,
// the focus, keys reaching the field instead of the game with PR_ONNOTIFY, typed text and
// compositions, the platform's text input following the focused field, the mouse, the
// record (round trip, the input-method gate, damaged records) and the drawing over the
// screen.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "components/edit.h"
#include "components/kinds.h"
#include "platform/headless.h"
#include "platform/platform.h"
#include "render/dibx.h"
#include "scene/baselist.h"
#include "scene/classsupport.h"
#include "scene/propfront.h"
#include "support/record.h"
#include "support/stream.h"
#include "text/fontpixels.h"

namespace qubo {
namespace {

using platform::EventType;
using platform::InputEvent;


// The repeat flag is left as the event is constructed; the Backspace case further down sets it on
// a copy to send a platform repeat.
InputEvent Key(int32_t vk, uint32_t mods = 0) {
  InputEvent e;
  e.type = EventType::KeyDown;
  e.vk = vk;
  e.mods = mods;
  return e;
}
// Carries committed text as CP932 bytes, the same encoding the field's Text() returns, so the
// composition test can compare the committed kanji byte for byte.
InputEvent Text(const std::string& cp932) {
  InputEvent e;
  e.type = EventType::TextInput;
  e.text = cp932;
  return e;
}
// The cursor is a byte offset into the CP932 text, not a character count: in にほんご each character
// takes two bytes, so 4 falls after ほ.
InputEvent Compose(const std::string& cp932, int32_t cursorBytes) {
  InputEvent e;
  e.type = EventType::TextEditing;
  e.text = cp932;
  e.cursor = cursorBytes;
  return e;
}

// The scene reaches the platform's text input through Services().input; SetUp wires it and
// TearDown clears it, so the start and stop calls land in the headless platform's transcript.
class EditTest : public ::testing::Test {
 protected:
  void SetUp() override { scene.Services().input = &platform.GetInput(); }
  void TearDown() override { scene.Services().input = nullptr; }

  // Layout runs last, after the bounds and visibility are set, because it settles whether the
  // field is shown and who holds the focus; the focus test relies on the first Add leaving the new
  // edit focused.
  template <class T>
  T* Add(int32_t left, int32_t top, int32_t width, int32_t height) {
    auto* f = scene.New<T>();
    f->SetParent(scene.FrontBase());
    f->SetBounds(left, top, width, height);
    f->SetVisible(true);
    f->Layout();
    return f;
  }
  // rfind(prefix, 0) matches only at position 0, so this keeps just the lines that begin with a
  // start or stop call. Clearing the transcript afterwards means each call returns only what
  // happened since the previous one.
  std::vector<std::string> TextInputCalls() {
    std::vector<std::string> out;
    for (const std::string& line : platform.Transcript()) {
      if (line.rfind("StartTextInput", 0) == 0 || line.rfind("StopTextInput", 0) == 0) out.push_back(line);
    }
    platform.ClearTranscript();
    return out;
  }
  // The comparison yields a bool that adds as 0 or 1, so n counts the queued PR_ONNOTIFY entries
  // and ignores every other event.
  int QueuedNotifies() {
    int n = 0;
    for (int i = 0; i < scene.Events().Count(); ++i) n += scene.Events().Entries()[static_cast<size_t>(i)].eventId == PR_ONNOTIFY;
    return n;
  }
  // Input is dispatched before the scene tick, so clicks and key states are settled when the tick
  // rechecks visibility and focus.
  void Tick() {
    scene.DispatchInput(16);
    scene.Tick();
  }

  platform::HeadlessPlatform platform;
  TComponentScene scene{nullptr, 200, 100};
};

TEST_F(EditTest, DefaultsAndPropertiesReadBackAsTheFieldHoldsThem) {
  auto* edit = dynamic_cast<TQuboEdit*>(scene.CreateKind(LT_EDIT));
  auto* memo = dynamic_cast<TQuboMemo*>(scene.CreateKind(LT_MEMO));
  ASSERT_NE(edit, nullptr);
  ASSERT_NE(memo, nullptr);
  // CheckClassSupport lists what it finds missing, so an empty list is the pass.
  EXPECT_EQ(CheckClassSupport(*edit, "TQuboEdit"), std::vector<std::string>{});
  EXPECT_EQ(CheckClassSupport(*memo, "TQuboMemo"), std::vector<std::string>{});
  EXPECT_FALSE(edit->GetVisible()) << "a new edit starts hidden";
  EXPECT_TRUE(memo->GetVisible()) << "a new memo keeps a control's default";
  TPropValue v;
  for (TQuboTextField* f : std::vector<TQuboTextField*>{edit, memo}) {
    // PR_HANDLEKEY reads true, and a set to false leaves it true.
    ASSERT_TRUE(f->GetPropValue(PR_HANDLEKEY, v));
    EXPECT_TRUE(v.b);
    f->SetPropValue(PR_HANDLEKEY, BoolValue(false));
    f->GetPropValue(PR_HANDLEKEY, v);
    EXPECT_TRUE(v.b);
    // Font heights read back as their absolute value, without overflow at the range's end.
    const struct { int32_t set, read; } heights[] = {{-12, 12}, {20, 20}, {INT32_MIN, kMaxGlyphSize}, {INT32_MAX, kMaxGlyphSize}};
    // -12 reads 12. The absolute value of INT32_MIN does not fit in 32 bits, so it must come back
    // held to kMaxGlyphSize, the same as INT32_MAX.
    for (const auto& h : heights) {
      f->SetPropValue(PR_FONTHEIGHT, IntValue(h.set));
      f->GetPropValue(PR_FONTHEIGHT, v);
      EXPECT_EQ(v.i, h.read) << h.set;
    }
    f->SetPropValue(PR_PAUSED, BoolValue(true));
    f->GetPropValue(PR_PAUSED, v);
    EXPECT_TRUE(v.b);
    f->SetPropValue(PR_IMEMODE, IntValue(IM_DISABLE));
    f->GetPropValue(PR_IMEMODE, v);
    EXPECT_EQ(v.i, IM_DISABLE);
  }
  memo->SetPropValue(PR_HALIGN, IntValue(2));
  memo->GetPropValue(PR_HALIGN, v);
  EXPECT_EQ(v.i, 2) << "kept in the native order";
  // Passes whether the edit rejects PR_HALIGN or reports it as 0.
  EXPECT_FALSE(edit->GetPropValue(PR_HALIGN, v) && v.i != 0);
}

TEST_F(EditTest, SettingTheTextSelectsAllInTheEditOnly) {
  auto* edit = Add<TQuboEdit>(10, 10, 80, 20);
  auto* memo = Add<TQuboMemo>(10, 40, 80, 50);
  edit->SetPropValue(PR_TEXT, StrValue("hello"));
  memo->SetPropValue(PR_TEXT, StrValue("hello"));
  // Only the edit selects the whole text: 0..5 spans all five bytes of "hello".
  EXPECT_EQ(edit->Editor().SelStart(), 0u);
  EXPECT_EQ(edit->Editor().SelEnd(), 5u);
  EXPECT_FALSE(memo->Editor().HasSelection());
}

TEST_F(EditTest, VisibilityRuleBackBaseCoverAndHiddenParent) {
  auto* edit = Add<TQuboEdit>(10, 10, 80, 20);
  EXPECT_TRUE(edit->Shown());
  // Covered at its centre by another control: hidden on the next tick.
  auto* cover = scene.New<TQuboControl>();
  cover->SetParent(scene.FrontBase());
  // The cover spans x 40..70 and y 5..35. The edit spans x 10..90 and y 10..30, so its centre (50,
  // 20) lies under the cover, while its left part does not.
  cover->SetBounds(40, 5, 30, 30);
  Tick();
  EXPECT_FALSE(edit->Shown());
  // Once the cover is gone, the next tick shows the field again.
  scene.Destroy(cover);
  Tick();
  EXPECT_TRUE(edit->Shown());
  // On the back base it stays hidden; a flip shows it on the next tick.
  auto* back = scene.New<TQuboEdit>();
  back->SetParent(scene.BackBase());
  back->SetBounds(10, 50, 80, 20);
  back->SetVisible(true);
  // Visible, yet not shown while its base is the back one.
  EXPECT_FALSE(back->Shown());
  // 1 - FrontIndex() selects the other base index, so after the tick the two fields swap: the
  // field on the back base shows and the first one hides.
  scene.StartTransition(1 - scene.FrontIndex(), 0, 0, true, 0, 0);
  Tick();
  EXPECT_TRUE(back->Shown());
  EXPECT_FALSE(edit->Shown());
  // A rectangle whose centre lies beyond the 32-bit range is never shown.
  back->SetBounds(INT32_MAX - 4, INT32_MAX - 4, INT32_MAX, INT32_MAX);
  Tick();
  EXPECT_FALSE(back->Shown());
}

TEST_F(EditTest, LayoutGivesTheFocusMemoAlwaysEditUnlessAFieldHasIt) {
  auto* first = Add<TQuboEdit>(10, 10, 80, 20);
  EXPECT_EQ(scene.Focused(), first);
  auto* second = Add<TQuboEdit>(10, 40, 80, 20);
  // (Placing a control on the front base asks the scene to find the focus again.)
  scene.SetFocus(first);
  // Re-placing the second edit asks the scene to find the focus again; the first edit, which is
  // shown, keeps it.
  second->SetPropValue(PR_LEFT, IntValue(12));
  EXPECT_EQ(scene.Focused(), first) << "an edit does not take the focus from a shown field";
  auto* memo = Add<TQuboMemo>(100, 10, 80, 50);
  EXPECT_EQ(scene.Focused(), memo);
  // A click focuses.
  scene.MouseMoveTo(20, 50);
  scene.MouseButton(true, true);
  Tick();
  scene.MouseButton(true, false);
  Tick();
  EXPECT_EQ(scene.Focused(), second);
  // Destruction gives the focus up.
  scene.Destroy(second);
  EXPECT_EQ(scene.Focused(), nullptr);
  EXPECT_TRUE(scene.FocusCheckRequested());
}

TEST_F(EditTest, KeysNotifyWithTheTextBeforeAndSkipTheGame) {
  auto* edit = Add<TQuboEdit>(10, 10, 80, 20);
  edit->SetPropValue(PR_ONNOTIFY, StrValue("notify"));
  // IM_DISABLE makes keys type straight into the field, with no composition step, so a plain 'A'
  // becomes 'a' and shift with 'B' becomes 'B'.
  edit->SetPropValue(PR_IMEMODE, IntValue(IM_DISABLE));  // keys type directly
  scene.HandleInput(Key('A'));
  scene.HandleInput(Key('B', platform::kModShift));
  EXPECT_EQ(edit->Text(), "aB");
  ASSERT_EQ(QueuedNotifies(), 2);
  // The notify arguments are the key code in decimal and the text as it stood before the key: 'A'
  // (65) sees "", then 'B' (66) sees "a".
  EXPECT_EQ(scene.Events().Entries()[static_cast<size_t>(0)].args, (std::vector<std::string>{"65", ""}));
  EXPECT_EQ(scene.Events().Entries()[static_cast<size_t>(1)].args, (std::vector<std::string>{"66", "a"}));
  Tick();
  EXPECT_FALSE(scene.Keys().IsDown('A')) << "the game's key state does not see typing";
  EXPECT_FALSE(scene.Keys().IsClicked('A'));
  // Enter, Escape and Tab: notified, swallowed, text kept.
  for (int32_t vk : {13, 27, 9}) scene.HandleInput(Key(vk));
  EXPECT_EQ(edit->Text(), "aB");
  // Size() - 3 is the first of the last three notifies, the one for Enter (13), which still sees
  // the unchanged "aB".
  EXPECT_EQ(scene.Events().Entries()[scene.Events().Size() - 3].args, (std::vector<std::string>{"13", "aB"}));
  // Platform repeats reach the field.
  InputEvent rep = Key(8);
  rep.repeat = true;
  scene.HandleInput(rep);
  EXPECT_EQ(edit->Text(), "a");
  // A paused field takes no keys: they go to the game.
  edit->SetPropValue(PR_PAUSED, BoolValue(true));
  scene.HandleInput(Key('C'));
  EXPECT_EQ(edit->Text(), "a");
  EXPECT_TRUE(scene.Keys().IsDown('C'));
}

TEST_F(EditTest, MemoEnterInsertsALineBreak) {
  // A memo takes the focus when it is added, so the events below reach it without an explicit
  // SetFocus.
  auto* memo = Add<TQuboMemo>(10, 10, 120, 60);
  scene.HandleInput(Text("ab"));
  scene.HandleInput(Key(13));
  scene.HandleInput(Text("c"));
  // In a memo, Enter inserts CR LF between the two typed pieces.
  EXPECT_EQ(memo->Text(), "ab\r\nc");
}

TEST_F(EditTest, TextInputFollowsFocusHidePausePurposeAndDestruction) {
  auto* edit = Add<TQuboEdit>(10, 10, 80, 20);
  std::vector<std::string> calls = TextInputCalls();
  ASSERT_FALSE(calls.empty());
  // Adding a focused edit starts the platform's text input; the last call must be a start.
  EXPECT_EQ(calls.back().rfind("StartTextInput", 0), 0u);
  EXPECT_TRUE(platform.GetInput().IsTextInputActive());
  edit->SetVisible(false);
  EXPECT_FALSE(platform.GetInput().IsTextInputActive());
  edit->SetVisible(true);
  EXPECT_TRUE(platform.GetInput().IsTextInputActive());
  // Hiding, pausing, read-only and a closed input method each stop text input, and undoing each
  // one starts it again.
  edit->SetPaused(true);
  EXPECT_FALSE(platform.GetInput().IsTextInputActive());
  edit->SetPaused(false);
  edit->FocusEntered();
  EXPECT_TRUE(platform.GetInput().IsTextInputActive());
  edit->SetReadOnly(true);
  EXPECT_FALSE(platform.GetInput().IsTextInputActive());
  edit->SetReadOnly(false);
  EXPECT_TRUE(platform.GetInput().IsTextInputActive());
  edit->SetImeOpened(false);
  EXPECT_FALSE(platform.GetInput().IsTextInputActive()) << "a closed input method types directly";
  EXPECT_FALSE(edit->ImeOpened());
  edit->SetImeOpened(true);
  EXPECT_TRUE(platform.GetInput().IsTextInputActive());
  // The input area follows the caret.
  TextInputCalls();
  scene.HandleInput(Text("abc"));
  calls = TextInputCalls();
  ASSERT_EQ(calls.size(), 1u);
  const TRect caret = edit->CaretRect();
  EXPECT_EQ(calls[0], "StartTextInput " + std::to_string(caret.left) + "," + std::to_string(caret.top) + "," +
                          std::to_string(caret.right) + "," + std::to_string(caret.bottom));
  // Destroying the focused edit stops text input.
  scene.Destroy(edit);
  EXPECT_FALSE(platform.GetInput().IsTextInputActive());
}

TEST_F(EditTest, CompositionShowsUntilCommittedAndDropsWithTheFocus) {
  auto* edit = Add<TQuboEdit>(10, 10, 120, 20);
  const std::string nihongo = "\x82\xC9\x82\xD9\x82\xF1\x82\xB2";  // にほんご
  const std::string kanji = "\x93\xFA\x96\x7B\x8C\xEA";            // 日本語
  // A cursor of 4 bytes places it after ほ; nothing reaches Text() until the composition is
  // committed.
  scene.HandleInput(Compose(nihongo, 4));
  EXPECT_EQ(edit->Editor().Composition(), nihongo);
  EXPECT_EQ(edit->Editor().CompositionCursor(), 4u);
  EXPECT_EQ(edit->Text(), "");
  // Backspace (8) leaves the composition as it was while the input method composes.
  scene.HandleInput(Key(8));  // the input method has the keys while it composes
  EXPECT_EQ(edit->Editor().Composition(), nihongo);
  // Committed text replaces the composition and clears it.
  scene.HandleInput(Text(kanji));
  EXPECT_EQ(edit->Text(), kanji);
  EXPECT_TRUE(edit->Editor().Composition().empty());
  // Losing the focus drops a composition in progress.
  scene.HandleInput(Compose(nihongo, 8));
  // The memo takes the focus as it is added. The dropped composition is checked after a tick, not
  // immediately.
  auto* memo = Add<TQuboMemo>(10, 40, 120, 50);
  EXPECT_EQ(scene.Focused(), memo);
  Tick();
  EXPECT_TRUE(edit->Editor().Composition().empty());
}

// Serialises o into memory through a RecordWriter and returns the bytes, so the tests can compare
// records byte for byte.
std::vector<uint8_t> Save(const TQuboObject& o) {
  TKoMemoryStream s;
  RecordWriter w(s);
  o.SaveToStream(w);
  return s.Bytes();
}

TEST_F(EditTest, RecordsRoundTripGateTheInputMethodAndRaiseWhenDamaged) {
  auto* edit = Add<TQuboEdit>(10, 10, 80, 20);
  auto* memo = Add<TQuboMemo>(10, 40, 80, 50);
  for (TQuboTextField* f : std::vector<TQuboTextField*>{edit, memo}) {
    // The literal is split after \x5C so that the 'c' is not read as another hex digit of that
    // escape.
    f->SetPropValue(PR_TEXT, StrValue("ab\x83\x5C" "c"));
    // A negative font height is stored and later reads back as 20.
    f->SetPropValue(PR_FONTHEIGHT, IntValue(-20));
    f->SetPropValue(PR_FONTSTYLE, IntValue(3));
    f->SetPropValue(PR_FONTCOLOR, IntValue(0x123456));
    f->SetPropValue(PR_COLOR, IntValue(0x654321));
    f->SetPropValue(PR_READONLY, BoolValue(true));
    f->SetPropValue(PR_ONNOTIFY, StrValue("keys.qsb"));
    f->SetPropValue(PR_IMEMODE, IntValue(IM_OPEN));
  }
  memo->SetPropValue(PR_HALIGN, IntValue(1));
  for (TQuboTextField* f : std::vector<TQuboTextField*>{edit, memo}) {
    const std::vector<uint8_t> bytes = Save(*f);
    auto* back = dynamic_cast<TQuboTextField*>(scene.CreateKind(f->GetKind()));
    {
      TKoMemoryStream in(bytes);
      RecordReader r(in);
      // Remaining() of 0 shows that the reader consumed exactly the record; saving the loaded
      // object again must reproduce the same bytes.
      back->LoadFromStream(r, 144);
      EXPECT_EQ(in.Remaining(), 0);
    }
    EXPECT_EQ(Save(*back), bytes);
    TPropValue v;
    back->GetPropValue(PR_FONTHEIGHT, v);
    EXPECT_EQ(v.i, 20);
    EXPECT_EQ(back->ImeMode(), IM_OPEN);
    // At version 141 the input-method mode is not stored: four bytes fewer, the default kept.
    std::vector<uint8_t> old(bytes.begin(), bytes.end() - 4);
    auto* older = dynamic_cast<TQuboTextField*>(scene.CreateKind(f->GetKind()));
    {
      TKoMemoryStream in(old);
      RecordReader r(in);
      older->LoadFromStream(r, 141);
      EXPECT_EQ(in.Remaining(), 0);
    }
    EXPECT_EQ(older->ImeMode(), IM_DONTCARE);
    EXPECT_EQ(older->Text(), f->Text());
    // Cutting 1, 6 or 30 bytes off the end must throw at version 144. Each half-loaded object is
    // destroyed so that none stays in the scene.
    for (size_t cut : {bytes.size() - 1, bytes.size() - 6, bytes.size() - 30}) {
      std::vector<uint8_t> part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
      TQuboObject* bad = scene.CreateKind(f->GetKind());
      TKoMemoryStream pin(part);
      RecordReader pr(pin);
      EXPECT_ANY_THROW(bad->LoadFromStream(pr, 144)) << cut;
      scene.Destroy(bad);
    }
    scene.Destroy(back);
    scene.Destroy(older);
  }
}

TEST_F(EditTest, FieldsDrawOverTheScreenWithinTheirRectangle) {
  // The 60 x 16 edit at (10, 10) covers x 10..69 and y 10..25, so (69, 25) is its last pixel and
  // (70, 10), (9, 10) and (10, 26) lie just outside it.
  auto* edit = Add<TQuboEdit>(10, 10, 60, 16);
  edit->SetPropValue(PR_COLOR, IntValue(0x00FF00));
  TDIBX screen;
  screen.SetSize(200, 100, 32);
  screen.Clear(0);
  scene.Paint(screen);
  PaintTextFields(scene, screen);
  const uint32_t green = static_cast<uint32_t>(screen.ColorToPixel(0x00FF00));
  // Masking with 0xFFFFFF compares only the colour bytes of the 32-bit pixel.
  EXPECT_EQ(screen.GetPixel(10, 10) & 0xFFFFFF, green);
  EXPECT_EQ(screen.GetPixel(69, 25) & 0xFFFFFF, green);
  EXPECT_NE(screen.GetPixel(70, 10) & 0xFFFFFF, green);
  EXPECT_NE(screen.GetPixel(9, 10) & 0xFFFFFF, green);
  EXPECT_NE(screen.GetPixel(10, 26) & 0xFFFFFF, green);
  // Off the screen's edges: clipped, nothing sized by the control.
  edit->SetBounds(-100, 40, 400, 100);
  edit->Layout();
  ASSERT_TRUE(edit->Shown());
  // The whole screen is invalidated so that PaintTextFields repaints the field at its new place.
  scene.FrontBase()->InvalidateRect(TRect{0, 0, 200, 100});
  PaintTextFields(scene, screen);
  EXPECT_EQ(screen.GetPixel(199, 99) & 0xFFFFFF, green);
}

}  // namespace
}  // namespace qubo
