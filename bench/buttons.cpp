// 1000 buttons created in one tick at 800 x 600: each made through the scene's factory with
// its name, place, three state pictures (shared through the image cache) and a caption,
// then the tick and a full paint; with and without all of them in one radio group (every
// joining button normalises the group). Beside it the peer: 1000 plain images of the same
// picture created, ticked and painted the same way.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "authoring/brxauthor.h"
#include "authoring/qftwriter.h"
#include "components/kinds.h"
#include "render/dibx.h"
#include "scene/baselist.h"
#include "components/button.h"
#include "components/image.h"
#include "components/label.h"
#include "support/stream.h"
#include "text/fontpixels.h"
#include "text/packfonts.h"

using namespace qubo;

namespace {

constexpr int32_t kW = 800, kH = 600;
constexpr int kButtons = 1000;

std::vector<uint8_t> Picture(uint32_t ink) {
  authoring::TBrixAuthorDoc d;
  d.form = authoring::TBrixForm::Record;
  d.version = 105;
  authoring::TBrixAuthorFrame f;
  f.width = 48, f.height = 20, f.bpp = 24;
  auto img = std::make_shared<TDIBSurface>(48, 20, 24);
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 0; x < 48; ++x) img->SetPixel(x, y, ink + static_cast<uint32_t>(x + y));
  authoring::TBrixAuthorLayer l;
  l.image = img;
  f.layers = {l};
  d.frames = {f};
  return authoring::BuildBrix(d);
}

const std::map<std::string, std::vector<uint8_t>>& Files() {
  static const std::map<std::string, std::vector<uint8_t>> files = {
      {"n.brx", Picture(0x203040)}, {"h.brx", Picture(0x405060)}, {"p.brx", Picture(0x607080)}};
  return files;
}

// The caption font, read once from a file written for the run.
TFontPixelManager* Glyphs() {
  static TPixelFontManager pixels;
  static std::unique_ptr<TFontPixelManager> glyphs = [] {
    QftFontBuilder b("Pix", 12, 0, 1);
    for (uint16_t c = 'A'; c <= 'Z'; ++c) b.AddGlyph(c, 5, 7, 0, 8, 6, std::vector<uint8_t>(35, 200));
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("qubo-bench-buttons-" + std::to_string(::getpid()) + ".qft");
    {
      TFileStream out(file.string(), TFileStream::Mode::Create);
      const std::vector<uint8_t> bytes = b.Bytes();
      out.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
    }
    pixels.LoadFontFile(file.string());
    std::error_code ec;
    std::filesystem::remove(file, ec);
    return std::make_unique<TFontPixelManager>(nullptr, &pixels);
  }();
  return glyphs.get();
}

void SetSource(TQuboBaseList& scene) {
  scene.SetBrixFileSource([](const std::string& name, std::vector<uint8_t>& out) {
    const auto it = Files().find(name);
    if (it == Files().end()) return false;
    out = it->second;
    return true;
  });
}


void BM_CreateButtonsInOneTick(benchmark::State& state) {
  const bool grouped = state.range(0) != 0;
  TDIBX screen;
  screen.SetSize(kW, kH, 32);
  for (auto _ : state) {
    state.PauseTiming();
    auto scene = std::make_unique<TQuboBaseList>(nullptr, kW, kH);
    InstallComponentKinds(*scene);
    SetSource(*scene);
    scene->Services().glyphs = Glyphs();
    state.ResumeTiming();
    for (int i = 0; i < kButtons; ++i) {
      TQuboObject* o = scene->CreateKind(LT_BUTTON);
      o->SetName("b" + std::to_string(i));
      auto* b = static_cast<TQuboButton*>(o);
      b->SetParent(scene->FrontBase());
      b->SetLeft((i % 16) * 50);
      b->SetTop((i / 16) % 30 * 20);
      b->SetPropValue(PR_SOURCE, StrValue("n.brx"));
      b->SetPropValue(PR_HOVERSOURCE, StrValue("h.brx"));
      b->SetPropValue(PR_PRESSEDSOURCE, StrValue("p.brx"));
      b->SetPropValue(PR_FONTNAME, StrValue("Pix"));
      b->SetPropValue(PR_TEXT, StrValue("OK"));
      if (grouped) b->SetPropValue(PR_GROUPINDEX, IntValue(1));
    }
    scene->DispatchInput(16);
    scene->Tick();
    scene->FrontBase()->InvalidateAll();
    scene->Paint(screen);
    scene->ClearDirty();
    state.PauseTiming();
    scene.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kButtons);
}
BENCHMARK(BM_CreateButtonsInOneTick)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The peer: plain images of one picture, created, ticked and painted the same way.
void BM_CreateImagesInOneTick(benchmark::State& state) {
  TDIBX screen;
  screen.SetSize(kW, kH, 32);
  for (auto _ : state) {
    state.PauseTiming();
    auto scene = std::make_unique<TQuboBaseList>(nullptr, kW, kH);
    InstallComponentKinds(*scene);
    SetSource(*scene);
    state.ResumeTiming();
    for (int i = 0; i < kButtons; ++i) {
      TQuboObject* o = scene->CreateKind(LT_IMAGES);
      o->SetName("i" + std::to_string(i));
      auto* img = static_cast<TQuboImages*>(o);
      img->SetParent(scene->FrontBase());
      img->SetLeft((i % 16) * 50);
      img->SetTop((i / 16) % 30 * 20);
      img->SetPropValue(PR_SOURCE, StrValue("n.brx"));
    }
    scene->DispatchInput(16);
    scene->Tick();
    scene->FrontBase()->InvalidateAll();
    scene->Paint(screen);
    scene->ClearDirty();
    state.PauseTiming();
    scene.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kButtons);
}
BENCHMARK(BM_CreateImagesInOneTick)->Unit(benchmark::kMillisecond);

}  // namespace
