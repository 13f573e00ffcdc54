// A typical visual-novel frame repainted whole, as the player paints its screen each tick
// with everything invalid, at 1920 x 1080 and 1280 x 720 on the 32-bit screen surface:
// - a full-screen background;
// - three characters, layered images with an alpha plane (opaque figure, soft edges, a
//   translucent veil, the rest transparent), the third also at 200/255 opacity;
// - a message window: a translucent window picture and a message box over it with 84
//   glyphs revealed (the installed Gothic face through FreeType, with a shadow);
// - six buttons with three state pictures (alpha-edged) and captions.
// The pictures are drawn here and written with the layered-image writer. Beside it the peer
// of the same run: memcpy of the frame's bytes. Targets: 2 ms at 1080p, 0.5 ms at 720p.
// With QUBO_BENCH_FRAME_PNG=PREFIX set, each frame is also written to PREFIX-WxH.png.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "authoring/brxauthor.h"
#include "components/kinds.h"
#include "data/meshistory.h"
#include "platform/ftglyphs.h"
#include "platform/frames.h"
#include "platform/headless.h"
#include "render/dibx.h"
#include "render/pixelstore.h"
#include "scene/baselist.h"
#include "components/button.h"
#include "components/image.h"
#include "components/label.h"
#include "components/mesbox.h"
#include "scene/readlist.h"
#include "support/encoding.h"
#include "text/fontpixels.h"
#include "text/packfonts.h"

using namespace qubo;

namespace {

constexpr int kGlyphs = 84, kButtons = 6;

platform::GlyphService* Service() {
  static std::unique_ptr<platform::GlyphService> service = [] {
    platform::FreeTypeGlyphOptions o;
    o.configText = platform::FontconfigTextForFolders(platform::HeadlessGlyphFolders());
    auto s = platform::MakeFreeTypeGlyphService(o);
    return s ? std::move(s) : platform::MakeEmptyGlyphService();
  }();
  return service.get();
}

TFontPixelManager* Glyphs() {
  static TFontPixelManager glyphs(Service(), nullptr);
  return &glyphs;
}

uint8_t Clamp255(double v) { return static_cast<uint8_t>(std::clamp(v, 0.0, 255.0)); }

// A layered-image file of one layer; alpha (when given) becomes the layer's alpha plane.
std::vector<uint8_t> Brix(const std::shared_ptr<TDIBSurface>& img) {
  authoring::TBrixAuthorDoc d;
  d.form = authoring::TBrixForm::Record;
  d.version = 105;
  authoring::TBrixAuthorFrame f;
  f.width = img->Width(), f.height = img->Height(), f.bpp = 24;
  authoring::TBrixAuthorLayer l;
  l.image = img;
  l.alphaOn = img->Alpha() != nullptr;
  f.layers = {l};
  d.frames = {f};
  return authoring::BuildBrix(d);
}

// Sky over ground, opaque.
std::vector<uint8_t> Background(int32_t w, int32_t h) {
  auto img = std::make_shared<TDIBSurface>(w, h, 24);
  for (int32_t y = 0; y < h; ++y) {
    const double t = static_cast<double>(y) / h;
    for (int32_t x = 0; x < w; ++x) {
      const double u = static_cast<double>(x) / w;
      const bool ground = t > 0.62 + 0.05 * std::sin(u * 6.0);
      const uint32_t r = ground ? Clamp255(60 + 40 * u) : Clamp255(90 + 120 * t);
      const uint32_t g = ground ? Clamp255(110 + 30 * t) : Clamp255(140 + 90 * t);
      const uint32_t b = ground ? Clamp255(50 + 20 * u) : Clamp255(230 - 40 * t);
      img->SetPixel(x, y, r << 16 | g << 8 | b);
    }
  }
  return Brix(img);
}

// A standing figure: a head over a body, opaque with a soft two-pixel edge, a translucent veil
// over the shoulders; transparent elsewhere.
std::vector<uint8_t> Character(int32_t w, int32_t h, uint32_t ink) {
  auto img = std::make_shared<TDIBSurface>(w, h, 24);
  img->CreateAlpha();
  TDIBSurface& a = *img->Alpha();
  const double cx = w / 2.0, headY = h * 0.16, headR = w * 0.2;
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      const double dx = x - cx, dy = y - headY;
      const double head = headR - std::sqrt(dx * dx + dy * dy);  // > 0 inside
      const double t = (y - h * 0.3) / (h * 0.7);                 // 0 at the shoulders
      const double halfBody = w * (0.22 + 0.2 * std::max(0.0, t));
      const double body = t < 0 ? -1e9 : halfBody - std::fabs(dx);
      const double inside = std::max(head, body);
      double alpha = std::clamp(inside * 127.5 / 2.0 + 127.5, 0.0, 255.0);
      const bool veil = t >= 0 && t < 0.15 && std::fabs(dx) < halfBody + w * 0.06 && body < 0;
      if (veil) alpha = std::max(alpha, 110.0);
      const uint32_t shade = static_cast<uint32_t>((x * 3 + y) & 0x1F);
      img->SetPixel(x, y, veil ? 0xE0E8FFu : head > 0 ? 0xF0D0B8u - shade : ink + (shade << 8));
      a.Row(y)[x] = Clamp255(alpha);
    }
  }
  return Brix(img);
}

// A rounded panel of one colour with a lighter rim, at the given opacity inside.
std::vector<uint8_t> Panel(int32_t w, int32_t h, uint32_t ink, uint8_t opacity) {
  auto img = std::make_shared<TDIBSurface>(w, h, 24);
  img->CreateAlpha();
  TDIBSurface& a = *img->Alpha();
  const int32_t r = std::max(4, h / 6);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      const int32_t qx = std::max({r - x, x - (w - 1 - r), 0}), qy = std::max({r - y, y - (h - 1 - r), 0});
      const double edge = r - std::sqrt(static_cast<double>(qx * qx + qy * qy));  // > 0 inside
      const bool rim = edge < 3 || x < 3 || y < 3 || x >= w - 3 || y >= h - 3;
      img->SetPixel(x, y, rim ? 0xF0F0FFu : ink);
      a.Row(y)[x] = edge <= 0 ? 0 : rim ? 255 : opacity;
    }
  }
  return Brix(img);
}


// 84 characters of Japanese prose, as the game's pages hold them.
std::string MessageText() {
  const std::u32string prose =
      U"放課後の図書室には、もう誰も残っていなかった。窓の外では夕日が校庭を赤く染めている。"
      U"「遅くなってごめんね」と声がして振り向くと、そこには約束どおり彼女が立っていた。今日こそ言わなければ。";
  std::string utf8;
  for (size_t i = 0; i < kGlyphs; ++i) {
    const char32_t c = prose[i % prose.size()];
    if (c < 0x800) {
      utf8 += static_cast<char>(0xC0 | (c >> 6));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      utf8 += static_cast<char>(0xE0 | (c >> 12));
      utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return Utf8ToCp932Lossy(utf8);
}

// Characters of CP932 text (a lead byte takes its trail byte with it).
int CountChars(const std::string& s) {
  int n = 0;
  for (size_t i = 0; i < s.size(); ++i, ++n) {
    const auto b = static_cast<uint8_t>(s[i]);
    if ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) ++i;
  }
  return n;
}

struct TFrameScene {
  TFrameScene(int32_t w, int32_t h) : width(w), height(h) {
    const double s = h / 1080.0;
    auto px = [s](double v) { return static_cast<int32_t>(std::lround(v * s)); };
    const int32_t charW = px(600), charH = px(1000);
    const int32_t winX = px(96), winY = px(740), winW = w - 2 * winX, winH = px(300);
    const int32_t buttonW = px(200), buttonH = px(44);
    files["bg.brx"] = Background(w, h);
    files["c0.brx"] = Character(charW, charH, 0x3050A0);
    files["c1.brx"] = Character(charW, charH, 0xA03050);
    files["c2.brx"] = Character(charW, charH, 0x308050);
    files["win.brx"] = Panel(winW, winH, 0x101830, 176);
    files["bn.brx"] = Panel(buttonW, buttonH, 0x304070, 220);
    files["bh.brx"] = Panel(buttonW, buttonH, 0x5070B0, 230);
    files["bp.brx"] = Panel(buttonW, buttonH, 0x203050, 240);

    scene = std::make_unique<TQuboBaseList>(nullptr, w, h);
    InstallComponentKinds(*scene);
    scene->Services().glyphs = Glyphs();
    scene->SetBrixFileSource([this](const std::string& name, std::vector<uint8_t>& out) {
      const auto it = files.find(name);
      if (it == files.end()) return false;
      out = it->second;
      return true;
    });
    scene->Services().histories = std::make_shared<TQuboHistoryFormatManager>();
    scene->Services().readList = std::make_shared<TQuboReadList>();
    scene->SetFrameElapsed(16);

    // Siblings of one priority paint in the order of their names.
    auto image = [this](const std::string& name, const std::string& file, int32_t x, int32_t y) {
      auto* img = static_cast<TQuboImages*>(scene->CreateKind(LT_IMAGES));
      img->SetName(name);
      img->SetParent(scene->FrontBase());
      img->SetLeft(x);
      img->SetTop(y);
      img->SetPropValue(PR_SOURCE, StrValue(file));
      return img;
    };
    image("0bg", "bg.brx", 0, 0);
    for (int i = 0; i < 3; ++i) {
      TQuboImages* c = image("1chara" + std::to_string(i), "c" + std::to_string(i) + ".brx", w * (2 + 6 * i) / 20 - charW / 4,
                             h - charH);
      if (i == 2) c->SetPropValue(PR_ALPHA, IntValue(200));
    }
    image("2window", "win.brx", winX, winY);

    box = static_cast<TQuboMes*>(scene->CreateKind(LT_MES));
    box->SetName("3message");
    box->SetParent(scene->FrontBase());
    box->SetBounds(winX + px(48), winY + px(36), winW - px(96), winH - px(100));
    box->SetPropValue(PR_FONTNAME, StrValue(kFontGothic));
    box->SetPropValue(PR_FONTHEIGHT, IntValue(px(36)));
    box->SetPropValue(PR_FONTCOLOR, IntValue(0xFFFFFF));
    box->SetPropValue(PR_FONTSHADOW, IntValue(std::max(1, px(2))));

    static const char* const kCaptions[kButtons] = {"セーブ", "ロード", "オート", "スキップ", "ログ", "設定"};
    for (int i = 0; i < kButtons; ++i) {
      auto* b = static_cast<TQuboButton*>(scene->CreateKind(LT_BUTTON));
      buttons.push_back(b);
      b->SetName("4button" + std::to_string(i));
      b->SetParent(scene->FrontBase());
      b->SetLeft(winX + winW - (kButtons - i) * (buttonW + px(8)));
      b->SetTop(winY + winH - buttonH - px(12));
      b->SetPropValue(PR_SOURCE, StrValue("bn.brx"));
      b->SetPropValue(PR_HOVERSOURCE, StrValue("bh.brx"));
      b->SetPropValue(PR_PRESSEDSOURCE, StrValue("bp.brx"));
      b->SetPropValue(PR_FONTNAME, StrValue(kFontGothic));
      b->SetPropValue(PR_FONTHEIGHT, IntValue(px(24)));
      b->SetPropValue(PR_TEXT, StrValue(Utf8ToCp932Lossy(kCaptions[i])));
    }

    screen.SetSize(w, h, 32);
    scene->DispatchInput(16);
    scene->Tick();
    Repaint();
    const std::vector<uint8_t> before = Pixels();

    // The message, revealed to its end at the player's pace.
    box->SetText(MessageText());
    for (int tick = 0; tick < 100000 && box->Playing(); ++tick) {
      scene->DispatchInput(16);
      scene->Tick();
      scene->Events().Clear();
    }
    Repaint();
    const std::vector<uint8_t> after = Pixels();
    textPixels = Differing(before, after);
    for (TQuboButton* b : buttons) b->SetVisible(false);
    Repaint();
    buttonPixels = Differing(Pixels(), after);
    for (TQuboButton* b : buttons) b->SetVisible(true);
    Repaint();
  }
  ~TFrameScene() { scene.reset(); }

  // The player's paint of a tick with the whole screen invalid.
  void Repaint() {
    scene->FrontBase()->InvalidateAll();
    scene->Paint(screen);
    scene->ClearDirty();
  }
  static int64_t Differing(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    int64_t n = 0;
    for (size_t i = 0; i + 4 <= a.size(); i += 4) n += std::memcmp(&a[i], &b[i], 4) != 0;
    return n;
  }
  std::vector<uint8_t> Pixels() {
    std::vector<uint8_t> out(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    for (int32_t y = 0; y < height; ++y) std::memcpy(&out[static_cast<size_t>(y) * width * 4], screen.Lock(0, y), width * 4u);
    screen.Unlock();
    return out;
  }
  // Whether the frame holds what it should: the whole message shown on one page, its glyphs
  // and the buttons drawn over what lies beneath.
  std::string Fault() const {
    if (box->Playing()) return "the message never finished its reveal";
    if (box->PageCount() != 1) return "the message took " + std::to_string(box->PageCount()) + " pages";
    if (CountChars(box->PageText()) != kGlyphs) return "the page holds " + std::to_string(CountChars(box->PageText())) + " characters";
    if (textPixels == 0) return "the message drew no pixels";
    if (buttonPixels == 0) return "the buttons drew no pixels";
    return {};
  }

  int32_t width, height;
  std::map<std::string, std::vector<uint8_t>> files;
  std::unique_ptr<TQuboBaseList> scene;
  TQuboMes* box = nullptr;
  TDIBX screen;
  std::vector<TQuboButton*> buttons;
  int64_t textPixels = 0, buttonPixels = 0;
};

int32_t Width(const benchmark::State& s) { return static_cast<int32_t>(s.range(0)); }
int32_t Height(const benchmark::State& s) { return static_cast<int32_t>(s.range(1)); }

void BM_FrameRepaint(benchmark::State& state) {
  TFrameScene f(Width(state), Height(state));
  if (const std::string fault = f.Fault(); !fault.empty()) {
    state.SkipWithError(fault.c_str());
    return;
  }
  for (auto _ : state) {
    f.Repaint();
    benchmark::ClobberMemory();
  }
  state.counters["text_px"] = static_cast<double>(f.textPixels);
  state.counters["button_px"] = static_cast<double>(f.buttonPixels);
  if (const char* prefix = std::getenv("QUBO_BENCH_FRAME_PNG"); prefix != nullptr && *prefix != 0) {
    const TDIBSurface& st = f.screen.Storage();
    const platform::FrameView v{reinterpret_cast<const uint32_t*>(st.TopRow()), st.Width(), st.Height(), st.Pitch()};
    platform::WriteFramePng(v, std::string(prefix) + "-" + std::to_string(Width(state)) + "x" +
                                   std::to_string(Height(state)) + ".png");
  }
  state.SetBytesProcessed(state.iterations() * int64_t{Width(state)} * Height(state) * 4);
}
BENCHMARK(BM_FrameRepaint)->Args({1920, 1080})->Args({1280, 720})->Unit(benchmark::kMicrosecond);

// The peer: copying the frame's bytes once.
void BM_FrameMemcpyPeer(benchmark::State& state) {
  const size_t bytes = static_cast<size_t>(Width(state)) * static_cast<size_t>(Height(state)) * 4;
  std::vector<uint8_t> from(bytes), to(bytes);
  for (size_t i = 0; i < bytes; ++i) from[i] = static_cast<uint8_t>(i * 7);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_FrameMemcpyPeer)->Args({1920, 1080})->Args({1280, 720})->Unit(benchmark::kMicrosecond);

}  // namespace
