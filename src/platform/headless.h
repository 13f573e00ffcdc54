#pragma once
// The deterministic back end: nothing reaches the operating system except, when asked, the
// writing of frame pictures and the reading of the font list. Time is a virtual clock that
// the caller advances; input is a queue of scripted events; dialogs answer from queues of
// scripted answers; every call with an effect is written to a transcript (UTF-8 lines) that
// tests read; the display keeps the picture it shows (partial presents change only their
// rectangles of it, as a window's texture does) and records every presented picture as its
// size, hash and the rectangles taken from the frame.
//
// Transcript lines (texts converted from CP932 to UTF-8):
//   OpenWindow "title" 640x480          SetTitle "title"        SetClientSize 800x600
//   CenterWindow                        SetFullScreen 2 -> ok   SetFullScreen 9 -> refused
//   WarpMouse 10,20                     ShowCursor on|off       SetCursorImage 32x32 hot 1,2 | default
//   MessageBox "caption" "text" OkCancel Information -> Cancel [scripted|unanswered|not offered]
//   SelectPath Open "title" "filter" "folder" -> /path | cancel [scripted|unanswered]
//   Open "target" -> started | refused  SetWallpaper "path" 1
//   AcquireInstance "name" -> held | refused
//   StartTextInput 0,0,100,20           StopTextInput           SetClipboardText "text"
//   SetScaleMode integer
// Presenting, polling and queries are not written (see Frames()).

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fontalias.h"
#include "platform/headlessaudio.h"
#include "platform/platform.h"

namespace qubo::platform {

struct HeadlessFont {
  FontFamily family;  // name in CP932
  std::string path;
};

struct HeadlessOptions {
  // Local date and time when the clock reads 0; it advances with the clock.
  LocalDateTime startTime{2001, 2, 3, 4, 5, 6, 7, 6};
  // The system millisecond timer when the clock reads 0.
  uint32_t systemTimerStart = 1000000;

  std::vector<DisplayMode> modes{{1920, 1080, 32, 60}, {1280, 720, 32, 60}, {1024, 768, 32, 60},
                                 {800, 600, 32, 60},   {800, 600, 16, 60},  {640, 480, 32, 60}};
  DisplayMode desktopMode{1920, 1080, 32, 60};
  TRect usableBounds{0, 0, 1920, 1040};
  bool fullScreenWorks = true;  // false: every full-screen request is refused

  // Each present records the hash of the picture shown (FrameRecord::hash); off, it records 0.
  bool hashFrames = true;

  // When both are above 0, every present also scales the whole shown picture to a window of
  // this size (bilinear, as a window's renderer stretches it): the cost of a real present, for
  // measurements. The scaled picture is not kept for tests.
  int32_t presentWidth = 0, presentHeight = 0;

  // When not empty, every presented frame is also written there as frame-000001.png, ...
  std::string pngFolder;

  // An unanswered message box answers its default button, or with this set what closing it
  // answers (EscapeAnswer). An unanswered file dialog always answers cancel.
  bool unansweredMessageEscapes = false;

  // Fonts: the installed ones through fontconfig, or the list below.
  bool systemFonts = false;
  std::vector<HeadlessFont> fonts = DefaultFonts();

  std::string desktopFolder = "/home/player/Desktop";
  std::string documentsFolder = "/home/player/Documents";
  std::string programPath = "/opt/game/quboplayer";
  bool japanese = true;
  bool wallpaperWorks = true;

  // Glyphs (GetGlyphs): FreeType over a fontconfig configuration of their own, never the
  // machine's, so that what tests see does not depend on what is installed. glyphConfigFile
  // names a fontconfig file to load (the platform tests pass tests/platform/fonts/fonts.conf
  // through the compile definition QUBO_TEST_FONTS_CONF); empty, a configuration listing only
  // the two IPA font folders (HeadlessGlyphFolders) is made in memory. Face names mapped to
  // font files go in fontOverrides.
  std::string glyphConfigFile;
  std::vector<FontOverride> fontOverrides;

  // The IPA fonts at the paths the Debian packages install them to.
  static std::vector<HeadlessFont> DefaultFonts();
};

class HeadlessPlatform : public Platform {
 public:
  explicit HeadlessPlatform(HeadlessOptions options = {});
  ~HeadlessPlatform() override;

  Clock& GetClock() override;
  Dialogs& GetDialogs() override;
  Shell& GetShell() override;
  Display& GetDisplay() override;
  Input& GetInput() override;
  FontSource& GetFonts() override;
  // Made when first asked for.
  GlyphService& GetGlyphs() override;
  // Pulled in step with the clock: AdvanceClock and Sleep mix the frames of the time passed.
  HeadlessAudioDevice& GetAudio() override { return audio_; }

  // --- Time
  void AdvanceClock(uint64_t ms);
  uint64_t Now() const { return now_; }
  // Sleep advances the clock (the default) or leaves it alone.
  void SetSleepAdvances(bool on) { sleepAdvances_ = on; }

  // --- Input: an event is delivered by Poll once the clock has reached atMs.
  void QueueEvent(InputEvent event, uint64_t atMs = 0);
  void QueueKey(int32_t vk, bool down, uint64_t atMs = 0);
  void QueueMouseMove(int32_t x, int32_t y, uint64_t atMs = 0);
  // A press and a release at (x, y).
  void QueueClick(int32_t x, int32_t y, MouseButton button = MouseButton::Left, uint64_t atMs = 0);
  void QueueText(const std::string& cp932, uint64_t atMs = 0);
  size_t PendingEvents() const { return events_.size(); }

  // --- Dialogs: answers are used in order, one per box or dialog.
  void QueueMessageAnswer(MsgButton answer);
  // nullopt scripts a cancel.
  void QueuePathAnswer(std::optional<std::string> path);
  const std::vector<MessageBoxRequest>& MessageBoxes() const { return messageBoxes_; }
  const std::vector<FileDialogRequest>& PathDialogs() const { return pathDialogs_; }

  // --- Shell
  // Makes AcquireInstance refuse name, as when another process holds it.
  void HoldInstanceElsewhere(const std::string& name);
  const std::vector<std::string>& OpenedTargets() const { return opened_; }

  // --- Display state
  struct FrameRecord {
    int32_t width = 0, height = 0;
    uint64_t hash = 0;         // of the whole picture shown after this present
    std::vector<TRect> taken;  // the rectangles taken from the frame (clipped, non-empty)
  };
  const std::vector<FrameRecord>& Frames() const { return frames_; }
  // The picture shown now (no pixels before the first present).
  FrameView Shown() const;
  ScaleMode ScaleModeSet() const { return scaleMode_; }
  // The frames written as PNG files, in order (empty without pngFolder).
  const std::vector<std::string>& FrameFiles() const { return frameFiles_; }
  std::string WindowTitleUtf8() const { return titleUtf8_; }
  int32_t ClientWidth() const { return clientW_; }
  int32_t ClientHeight() const { return clientH_; }
  int FullScreenMode() const { return fullScreen_; }  // -1 windowed, kDesktopFullScreen, or a mode
  bool CursorVisible() const { return cursorVisible_; }

  // --- Transcript
  const std::vector<std::string>& Transcript() const { return transcript_; }
  void ClearTranscript() { transcript_.clear(); }
  void Record(std::string line) { transcript_.push_back(std::move(line)); }

 private:
  class ClockImpl;
  class DialogsImpl;
  class ShellImpl;
  class DisplayImpl;
  class InputImpl;
  class FontsImpl;
  friend class ClockImpl;
  friend class DialogsImpl;
  friend class ShellImpl;
  friend class DisplayImpl;
  friend class InputImpl;
  friend class FontsImpl;

  struct TimedEvent {
    uint64_t at;
    InputEvent event;
  };

  HeadlessOptions options_;
  uint64_t now_ = 0;
  bool sleepAdvances_ = true;
  std::deque<TimedEvent> events_;
  std::deque<MsgButton> messageAnswers_;
  std::deque<std::optional<std::string>> pathAnswers_;
  std::vector<MessageBoxRequest> messageBoxes_;
  std::vector<FileDialogRequest> pathDialogs_;
  std::set<std::string> heldElsewhere_;
  std::set<std::string> heldHere_;
  std::vector<std::string> opened_;
  std::vector<FrameRecord> frames_;
  std::vector<std::string> frameFiles_;
  std::vector<uint32_t> shown_;
  std::vector<uint32_t> scaled_;  // the window-sized picture of options_.presentWidth/Height
  int32_t shownW_ = 0, shownH_ = 0;
  bool shownStale_ = true;  // the next present is taken whole
  ScaleMode scaleMode_ = ScaleMode::Auto;
  std::vector<std::string> transcript_;
  bool windowOpen_ = false;
  std::string titleUtf8_;
  int32_t clientW_ = 0, clientH_ = 0;
  int fullScreen_ = -1;
  bool cursorVisible_ = true;
  int32_t mouseX_ = 0, mouseY_ = 0;
  bool keys_[256] = {};
  bool textInput_ = false;
  std::string clipboard_;

  std::unique_ptr<ClockImpl> clock_;
  std::unique_ptr<DialogsImpl> dialogs_;
  std::unique_ptr<ShellImpl> shell_;
  std::unique_ptr<DisplayImpl> display_;
  std::unique_ptr<InputImpl> input_;
  std::unique_ptr<FontsImpl> fonts_;
  std::unique_ptr<GlyphService> glyphs_;
  HeadlessAudioDevice audio_;
};

// ---------------------------------------------------------------------------------------
// The transcript of a run: what the game showed and did, one line an event, each starting
// with its tick. The host makes a sink when a run asks for one and hands it to the scene;
// components write through the functions below, which do nothing without a sink.
//   text BOX: TEXT          a message box took a message (as it will show it)
//   select MENU: INDEX TEXT a menu's choice was made
//   alert CAPTION: TEXT     a system message box
//   save SLOT / load SLOT   a game save or load completed
//   end REASON              the run ended (the last line)
class RunTranscript {
 public:
  virtual ~RunTranscript() = default;
  // kind: one ASCII word; rest: code page 932 (line breaks are written as "\n").
  virtual void Write(std::string_view kind, std::string_view rest) = 0;
};
// The transcript lines of the components, in the form above, written to sink (may be null).
void TranscriptText(RunTranscript* sink, std::string_view box, std::string_view text);
void TranscriptSelect(RunTranscript* sink, std::string_view menu, int32_t index, std::string_view text);

// The font folders of the headless glyph configuration when no file is given.
std::vector<std::string> HeadlessGlyphFolders();

std::unique_ptr<HeadlessPlatform> MakeHeadlessPlatform(HeadlessOptions options = {});

// The local date and time ms milliseconds after start (calendar arithmetic, no time zones).
LocalDateTime AddMilliseconds(const LocalDateTime& start, uint64_t ms);

}  // namespace qubo::platform
