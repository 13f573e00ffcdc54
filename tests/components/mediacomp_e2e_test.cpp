// Sound components playing through the real media managers on a headless device: what a
// Sound component plays lands in the mixed output, at its volume, with its fades, and its
// item leaves the manager when the component goes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "authoring/wavwriter.h"
#include "components/kinds.h"
#include "media/mediaman.h"
#include "media/mediaman_render.h"
#include "mediacomp_testkit.h"
#include "platform/headlessaudio.h"
#include "scene/baselist.h"
#include "scene/propfront.h"
#include "scene/scenekit.h"
#include "storage/vrfiles.h"
#include "testkit/testkit.h"

namespace qubo {
namespace {

// A stereo 44100 Hz 16-bit wave of ms milliseconds, every sample value.
std::vector<uint8_t> ConstantWave(int ms, int16_t value) {
  const WaveFormat f = PcmFormat(2, 44100, 16);
  return WriteWave(f, EncodePcm(f, std::vector<int16_t>(static_cast<size_t>(ms) * 441 / 10 * 2, value)));
}

// A game folder, the managers on a headless device and a virtual clock, and a scene whose
// components play through them; ticks run as the host runs them.
struct Rig {
  testkit::TempDir dir;
  TVirtualClock clock{5000};
  testkit::TFakeClock gameClock;  // the components' game clock, kept equal to clock
  platform::HeadlessAudioDevice device;
  TVrFileManager vfs{std::vector<std::string>{}, dir.Path().string()};
  std::unique_ptr<TMediaManagers> mm;
  std::unique_ptr<TQuboBaseList> scene;

  explicit Rig(bool useLibrary) {
    vfs.SetBaseFolder(dir.Path().string());
    device.KeepMixed(true);
    TMediaManagers::Options o;
    o.device = &device;
    o.vfs = &vfs;
    o.useLibrary = useLibrary;
    o.soundDelayMs = 100;
    o.deterministic = true;
    mm = std::make_unique<TMediaManagers>(clock, o);
    scene = std::make_unique<TComponentScene>(nullptr, 160, 120);
    scene->Services().media = mm.get();
    scene->Services().files = &vfs;
    scene->Services().clock = &gameClock;
    gameClock.now = 5000;
  }
  ~Rig() {
    scene.reset();  // components give their items back first
    mm.reset();
  }
  void Write(const std::string& name, const std::vector<uint8_t>& bytes) { testkit::WriteFileBytes(dir / name, bytes); }
  void Run(int ms) {
    for (int t = 0; t < ms; t += 16) {
      mm->Tick();
      scene->DispatchInput(16);
      scene->Tick();
      device.Advance(16);
      clock.Advance(16);
      gameClock.now += 16;
    }
  }
  // The largest sample of the output since the last call.
  int Peak() {
    int p = 0;
    for (int16_t s : device.Mixed()) p = std::max(p, std::abs(int{s}));
    device.ClearMixed();
    return p;
  }
  TQuboSound* Sound(const std::string& name, const std::string& source, int32_t volume, int32_t fade) {
    auto* s = static_cast<TQuboSound*>(scene->CreateKind(LT_SOUND));
    s->SetName(name);
    TPropValue v;
    v.type = PT_STR, v.s = source;
    qubo::SetPropValue(*s, PR_SOURCE, v);
    v = {};
    v.type = PT_INT, v.i = volume;
    qubo::SetPropValue(*s, PR_VOLUME, v);
    v.i = fade;
    qubo::SetPropValue(*s, PR_DELAY, v);
    s->PropertiesApplied();
    return s;
  }
};

class SoundThroughManagers : public ::testing::TestWithParam<bool> {};

TEST_P(SoundThroughManagers, PlaysAtItsVolumeIntoTheOutput) {
  Rig rig(GetParam());
  rig.Write("se.wav", ConstantWave(2000, 1000));
  TQuboSound* full = rig.Sound("a", "se.wav", 1000, 0);
  ASSERT_NE(full->Item(), nullptr);
  rig.Run(320);
  EXPECT_EQ(rig.Peak(), 1000);
  TPropValue v;
  v.type = PT_INT, v.i = 500;  // attenuation -2500
  qubo::SetPropValue(*full, PR_VOLUME, v);
  rig.Run(320);
  rig.Peak();  // what the device had already taken
  rig.Run(320);
  // The wave output scales linearly over -5000 ... 0 (half), the library by decibels (-25 dB).
  EXPECT_NEAR(rig.Peak(), GetParam() ? 56 : 500, 3);
  full->StopPlayback();
  rig.Run(480);
  rig.Peak();
  rig.Run(160);
  EXPECT_EQ(rig.Peak(), 0);
  EXPECT_EQ(rig.mm->Ogg().Count(), 0);
}

TEST_P(SoundThroughManagers, FadesInAndOutAndGivesItsItemBack) {
  Rig rig(GetParam());
  rig.Write("bgm.wav", ConstantWave(5000, 8000));
  TQuboSound* s = rig.Sound("bgm", "bgm.wav", 1000, 1000);
  EXPECT_EQ(s->GetPlayState(), 1);
  rig.Run(160);
  const int early = rig.Peak();
  rig.Run(1200);
  rig.Peak();
  rig.Run(160);
  const int late = rig.Peak();
  EXPECT_LT(early, late);
  EXPECT_EQ(late, 8000);

  s->FadeOut(500);  // as MovieStop does
  EXPECT_EQ(rig.scene->FindObject("bgm"), nullptr);
  TQuboSound* next = rig.Sound("bgm", "bgm.wav", 1000, 0);  // a new one of the same name
  EXPECT_EQ(rig.mm->Ogg().Count(), 2);
  rig.Run(640);
  EXPECT_FALSE(testkit::Lives(*rig.scene, s));
  EXPECT_EQ(rig.mm->Ogg().Count(), 1);
  EXPECT_TRUE(testkit::Lives(*rig.scene, next));
}

TEST_P(SoundThroughManagers, EndOfAShortSound) {
  Rig rig(GetParam());
  rig.Write("click.wav", ConstantWave(100, 3000));
  TQuboSound* s = rig.Sound("click", "click.wav", 1000, 0);
  TPropValue h;
  h.type = PT_STR, h.s = "done.qsb";
  qubo::SetPropValue(*s, PR_ONPLAYEND, h);
  rig.Run(800);
  EXPECT_TRUE(s->Ended());
  EXPECT_EQ(testkit::QueuedEvents(*rig.scene), (std::vector<std::string>{"done.qsb@click"}));
  EXPECT_EQ(rig.Peak(), 3000);

  TQuboSound* once = rig.Sound("once", "click.wav", 1000, 0);
  TPropValue on;
  on.type = PT_BOOL, on.b = true;
  qubo::SetPropValue(*once, PR_AUTOSCRAP, on);
  rig.Run(800);
  EXPECT_FALSE(testkit::Lives(*rig.scene, once));
  EXPECT_EQ(rig.mm->Ogg().Count(), 1);  // only the first one's
}

INSTANTIATE_TEST_SUITE_P(Paths, SoundThroughManagers, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Library" : "WaveOutput"; });

}  // namespace
}  // namespace qubo
