#pragma once
// Fixtures of the slider, scroll bar and gauge tests: strips of solid-colour cells (with an
// optional alpha plane for masks), a scene serving them, and helpers for the mouse, keys and
// properties.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "authoring/brxauthor.h"
#include "components/kinds.h"
#include "components/slider.h"
#include "render/dibx.h"
#include "render/pixelstore.h"
#include "scene/baselist.h"

namespace qubo::slidertest {

using PixelFn = std::function<uint32_t(int32_t, int32_t)>;
using AlphaFn = std::function<uint8_t(int32_t, int32_t)>;

// One frame of w x h pixels from pixel(x, y); alpha: an alpha plane (the image's mask).
inline std::vector<uint8_t> PatternBrix(int32_t w, int32_t h, const PixelFn& pixel, const AlphaFn& alpha = nullptr) {
  authoring::TBrixAuthorDoc d;
  d.form = authoring::TBrixForm::Record;
  d.version = 105;
  authoring::TBrixAuthorFrame f;
  f.width = w, f.height = h, f.bpp = 24;
  auto img = std::make_shared<TDIBSurface>(w, h, 24);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) img->SetPixel(x, y, pixel(x, y));
  authoring::TBrixAuthorLayer l;
  if (alpha) {
    img->CreateAlpha();
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) img->Alpha()->SetPixel(x, y, alpha(x, y));
    l.alphaOn = true;
  }
  l.image = img;
  f.layers = {l};
  d.frames = {f};
  return authoring::BuildBrix(d);
}

// Cells of cw x h side by side, cell i of colours[i].
inline std::vector<uint8_t> CellStrip(int32_t cw, int32_t h, const std::vector<uint32_t>& colours,
                                      const AlphaFn& alpha = nullptr) {
  const int32_t n = static_cast<int32_t>(colours.size());
  return PatternBrix(
      cw * n, h, [&](int32_t x, int32_t) { return colours[static_cast<size_t>(x / cw)]; }, alpha);
}

// Cell colours, distinct from each other and from the black background.
inline constexpr uint32_t kBarLeft = 0x2040A0, kBarRight = 0xA04020;
inline constexpr uint32_t kThumb[3] = {0x10F010, 0x10F080, 0x10F0F0};
inline constexpr uint32_t kButton[6] = {0xF01010, 0xF01080, 0xF010F0, 0x8080F0, 0x80F0F0, 0xF0F080};

class ValueBarTest : public ::testing::Test {
 protected:
  ValueBarTest() : scene(nullptr, 400, 300) {
    files["bar.brx"] = CellStrip(100, 6, {kBarLeft, kBarRight});      // cells of 100 x 6
    files["vbar.brx"] = CellStrip(6, 100, {kBarLeft, kBarRight});     // cells of 6 x 100
    files["thumb.brx"] = CellStrip(10, 10, {kThumb[0], kThumb[1], kThumb[2]});
    files["thumb20.brx"] = CellStrip(20, 10, {kThumb[0], kThumb[1], kThumb[2]});
    files["vthumb20.brx"] = CellStrip(10, 20, {kThumb[0], kThumb[1], kThumb[2]});
    files["buttons.brx"] = CellStrip(8, 8, {kButton[0], kButton[1], kButton[2], kButton[3], kButton[4], kButton[5]});
    files["narrow.brx"] = CellStrip(1, 6, {kBarLeft});  // 1 pixel: cells of 0 pixels
    scene.SetBrixFileSource([this](const std::string& name, std::vector<uint8_t>& out) {
      const auto it = files.find(name);
      if (it == files.end()) return false;
      out = it->second;
      return true;
    });
  }

  template <class T = TQuboSlider>
  T* Make(const std::string& bar, const std::string& thumb, const std::string& buttons, int32_t x = 20,
          int32_t y = 30) {
    auto* s = scene.New<T>();
    s->SetName("s");
    s->SetParent(scene.FrontBase());
    s->SetLeft(x), s->SetTop(y);
    s->SetBarSource(bar);
    s->SetThumbSource(thumb);
    s->SetButtonSource(buttons);
    return s;
  }
  TQuboScrollbar* MakeScroll(const std::string& bar, const std::string& thumb, const std::string& buttons) {
    return Make<TQuboScrollbar>(bar, thumb, buttons);
  }

  static void Set(TQuboObject* o, TPropId id, int32_t v) {
    TPropValue p;
    p.type = PT_INT, p.i = v, p.b = v != 0;
    o->SetPropValue(id, p);
  }
  static void SetStr(TQuboObject* o, TPropId id, const std::string& v) {
    TPropValue p;
    p.type = PT_STR, p.s = v;
    o->SetPropValue(id, p);
  }
  static int32_t Get(TQuboObject* o, TPropId id) {
    TPropValue p;
    o->GetPropValue(id, p);
    return p.type == PT_BOOL ? (p.b ? 1 : 0) : p.i;
  }

  // One dispatch of elapsed ms with the mouse at (x, y).
  void MoveTo(int32_t x, int32_t y, int32_t elapsed = 16) {
    scene.MouseMoveTo(x, y);
    scene.DispatchInput(elapsed);
  }
  void Press(int32_t x, int32_t y) {
    scene.MouseMoveTo(x, y);
    scene.MouseButton(true, true);
    scene.DispatchInput(16);
  }
  void Release(int32_t x, int32_t y) {
    scene.MouseMoveTo(x, y);
    scene.MouseButton(true, false);
    scene.DispatchInput(16);
  }
  // Hovers (x, y) and presses there.
  void Click(int32_t x, int32_t y) {
    MoveTo(x, y);
    Press(x, y);
  }
  // A key held for one dispatch (a press counts as a repeat).
  void Key(int32_t code) {
    scene.Keys().SetDown(code, true);
    scene.DispatchInput(16);
    scene.Keys().SetDown(code, false);
    scene.DispatchInput(16);
  }
  // Event ids queued so far, in order.
  std::vector<int32_t> EventIds() {
    std::vector<int32_t> ids;
    for (const auto& e : scene.Events().Entries()) ids.push_back(e.eventId);
    return ids;
  }

  // The slider painted alone onto a black 400 x 300 surface.
  TDIBX& Draw(TQuboControl* c) {
    surface.SetSize(400, 300, 32);
    surface.Clear(0);
    c->Paint(surface);
    return surface;
  }
  uint32_t At(int32_t x, int32_t y) const { return surface.GetPixel(x, y) & 0xFFFFFF; }

  std::map<std::string, std::vector<uint8_t>> files;
  TComponentScene scene;
  TDIBX surface;
};

}  // namespace qubo::slidertest
