// The real back end: SDL2 for the window, display, input and message boxes; the system
// clock; the desktop shell; fontconfig.

#include <cstdlib>
#include <cstring>

#include "platform/fcfonts.h"
#include "platform/fontalias.h"
#include "platform/ftglyphs.h"
#include "platform/sdlaudio.h"
#include "platform/sdlvideo.h"
#include "platform/system.h"
#include "support/errors.h"

namespace qubo::platform {
namespace {

class RealPlatform : public Platform {
 public:
  RealPlatform() {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
      throw QuboError(std::string("SDL: ") + SDL_GetError());
    }
    // Without a display SDL falls back to a driver that shows nothing; that is no window
    // unless the user asked for it by name.
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    if (driver != nullptr && (asked == nullptr || *asked == 0) &&
        (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
      SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
      SDL_Quit();
      throw QuboError("no display is available");
    }
    clock_ = MakeSystemClock();
    shell_ = MakeSystemShell();
    display_ = MakeSdlDisplay(window_);
    input_ = MakeSdlInput(window_);
    dialogs_ = MakeSdlDialogs(window_, shell_->IsJapaneseLanguage());
    fonts_ = MakeFontconfigSource();
    audio_ = MakeSdlAudioDevice();
  }
  ~RealPlatform() override {
    audio_.reset();
    dialogs_.reset();
    input_.reset();
    display_.reset();
    window_.Destroy();
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    SDL_Quit();
  }
  RealPlatform(const RealPlatform&) = delete;
  RealPlatform& operator=(const RealPlatform&) = delete;

  Clock& GetClock() override { return *clock_; }
  Dialogs& GetDialogs() override { return *dialogs_; }
  Shell& GetShell() override { return *shell_; }
  Display& GetDisplay() override { return *display_; }
  Input& GetInput() override { return *input_; }
  FontSource& GetFonts() override { return *fonts_; }
  // The system's fonts with the overrides the user gave (UserFontOverrides), made when first
  // asked for.
  GlyphService& GetGlyphs() override {
    if (!glyphs_) {
      FreeTypeGlyphOptions o;
      o.overrides = UserFontOverrides();
      o.japaneseLocale = shell_->IsJapaneseLanguage();
      glyphs_ = MakeFreeTypeGlyphService(o);
      if (!glyphs_) glyphs_ = MakeEmptyGlyphService();
    }
    return *glyphs_;
  }
  AudioDevice& GetAudio() override { return *audio_; }

 private:
  SdlWindow window_;
  std::unique_ptr<Clock> clock_;
  std::unique_ptr<Shell> shell_;
  std::unique_ptr<Display> display_;
  std::unique_ptr<Input> input_;
  std::unique_ptr<Dialogs> dialogs_;
  std::unique_ptr<FontSource> fonts_;
  std::unique_ptr<GlyphService> glyphs_;
  std::unique_ptr<AudioDevice> audio_;
};

}  // namespace

std::unique_ptr<Platform> MakeRealPlatform() { return std::make_unique<RealPlatform>(); }

}  // namespace qubo::platform
