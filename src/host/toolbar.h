#pragma once
// The toolbar as an overlay strip across the top of the game's picture: two buttons, "終了"
// (asks whether to end) and "画面切替" (switches between window and full screen). The host
// shows it on F1 in a window and while the pointer touches the top edge in full screen, draws
// it over each presented frame and has the scene repaint what it covered when it hides.

#include <cstdint>

#include "support/geometry.h"

namespace qubo {
class TDIBX;
class TFontPixelManager;
}  // namespace qubo

namespace qubo::host {

class TToolbarOverlay {
 public:
  static constexpr int32_t kButtonWidth = 67, kButtonHeight = 18;
  static constexpr int32_t kHeight = kButtonHeight + 4;
  enum class Button { None, Close, Switch };

  bool Visible() const { return visible_; }
  void SetVisible(bool on) { visible_ = on; }
  // The strip on a screen of that width.
  TRect Strip(int32_t screenWidth) const { return {0, 0, screenWidth, kHeight}; }
  TRect ButtonRect(Button b) const;
  // The button under a point of the screen (None when hidden or elsewhere).
  Button HitTest(int32_t x, int32_t y) const;
  // Draws the strip over the surface (32-bit); glyphs may be null (no captions).
  void Draw(TDIBX& surface, TFontPixelManager* glyphs) const;

 private:
  bool visible_ = false;
};

}  // namespace qubo::host
