#pragma once
// Fixtures of the film tests: layered images, fake objects that record what tracks give them,
// and a scene serving files from a map.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "authoring/brxauthor.h"
#include "components/kinds.h"
#include "film/filmmanager.h"
#include "film/filmtarget.h"
#include "render/pixelstore.h"
#include "scene/baselist.h"

namespace qubo::filmtest {

// A layered image of frames w × h filled with ink, each shown delay ms.
inline std::vector<uint8_t> MakeBrix(int frames, int32_t w = 4, int32_t h = 4, int32_t delay = 50,
                                     uint32_t ink = 0x806020) {
  authoring::TBrixAuthorDoc d;
  d.form = authoring::TBrixForm::Record;
  d.version = 105;
  for (int i = 0; i < frames; ++i) {
    authoring::TBrixAuthorFrame f;
    f.width = w, f.height = h, f.bpp = 24;
    f.delay = delay;
    auto img = std::make_shared<TDIBSurface>(w, h, 24);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) img->SetPixel(x, y, ink + static_cast<uint32_t>(i));
    authoring::TBrixAuthorLayer l;
    l.image = img;
    f.layers = {l};
    d.frames.push_back(f);
  }
  return authoring::BuildBrix(d);
}

// A control recording the last look a track gave it.
class FakeSprite : public TQuboControl, public film::TFilmTarget {
 public:
  using TQuboControl::TQuboControl;
  void ApplyFilmLook(const film::TFilmLook& look) override {
    last = look;
    ++applied;
  }
  bool GetPropValue(TPropId id, TPropValue& out) override {
    if (id != PR_REPEAT) return TQuboControl::GetPropValue(id, out);
    out.b = repeat;
    return true;
  }
  film::TFilmLook last;
  int applied = 0;
  bool repeat = false;
};

class FakeParticles : public TQuboControl, public film::TFilmParticleTarget {
 public:
  using TQuboControl::TQuboControl;
  void ApplyParticleLook(const film::TFilmParticleLook& look) override { last = look; }
  film::TFilmParticleLook last;
};

// A sound whose length, position and play state the test sets.
class FakeSound : public TQuboComponent, public film::TFilmSoundTarget {
 public:
  using TQuboComponent::TQuboComponent;
  void SetFilmSource(const std::string& file) override { source = file; }
  void SetFilmVolume(int32_t v) override { volume = v; }
  void SetFilmBalance(int32_t v) override { balance = v; }
  void SetFilmRepeat(bool v) override { repeat = v; }
  void SetFilmPaused(bool v) override { paused = v; }
  bool FilmPaused() const override { return paused; }
  int32_t FilmLength() const override { return length; }
  int32_t FilmPosition() const override { return position; }
  void SetFilmPosition(int32_t ms) override {
    position = ms;
    ++seeks;
  }
  int32_t FilmPlayState() const override { return state; }
  void SetFilmPlayState(int32_t s) override { state = s; }
  void StartFilmPlayback() override {
    paused = false;
    state = 1;
    position = 0;
    ++starts;
  }
  std::string source;
  int32_t volume = 0, balance = 0, length = 0, position = 0, state = 0, seeks = 0, starts = 0;
  bool repeat = false, paused = false;
};

// Length every FakeSound is made with.
inline int32_t& FakeSoundLength() {
  static int32_t ms = 0;
  return ms;
}

// Fakes for every kind.
inline TQuboObject* MakeFake(TQuboBaseList& scene, int kind) {
  switch (kind) {
    case film::kTrackParticle:
      return scene.New<FakeParticles>();
    case film::kTrackSound: {
      auto* s = scene.New<FakeSound>();
      s->length = FakeSoundLength();
      return s;
    }
    default:
      return scene.New<FakeSprite>();
  }
}

// A scene serving files from a map, with the component kinds.
struct FilmScene {
  FilmScene() {
    scene.SetBrixFileSource([this](const std::string& name, std::vector<uint8_t>& out) {
      const auto it = files.find(name);
      if (it == files.end()) return false;
      out = it->second;
      return true;
    });
  }
  std::map<std::string, std::vector<uint8_t>> files;
  TComponentScene scene{nullptr, 320, 240};
};

}  // namespace qubo::filmtest
