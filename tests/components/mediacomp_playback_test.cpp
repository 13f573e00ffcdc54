// What the playback member does for sounds and movies alike when a record is loaded: a saved
// fade-out plays and fades out again, and a state byte outside 0-3 is kept as it was.

#include <gtest/gtest.h>

#include "components/kinds.h"
#include "mediacomp_testkit.h"
#include "scene/baselist.h"
#include "scene/propfront.h"

namespace qubo {
namespace {

using testkit::LoadRecord;
using testkit::SaveRecord;

class PlaybackRecordTest : public ::testing::Test {
 protected:
  testkit::TFakeBackend backend;
  testkit::TFakeClock clock;
  TComponentScene scene{nullptr, 160, 120};
  TComponentScene other{nullptr, 160, 120};

  void SetUp() override {
    testkit::UseFakes(scene, &backend, &clock);
    testkit::UseFakes(other, &backend, &clock);
    backend.files = {"v.ogg", "m.mpg"};
  }

  // A playing component of kind at volume 600 (attenuation -2000).
  TQuboObject* NewPlaying(uint8_t kind, const std::string& source) {
    TQuboObject* o = scene.CreateKind(kind);
    o->SetName("media");
    TPropValue v;
    v.type = PT_STR, v.s = source;
    qubo::SetPropValue(*o, PR_SOURCE, v);
    v.type = PT_INT, v.i = 600;
    qubo::SetPropValue(*o, PR_VOLUME, v);
    Owner(o)->SetPlayState(0);
    return o;
  }
  static TPlaybackOwner* Owner(TQuboObject* o) { return dynamic_cast<TPlaybackOwner*>(o); }
};

TEST_F(PlaybackRecordTest, SavedFadeOutPlaysAndFadesOutAgain) {
  for (uint8_t kind : {LT_SOUND, LT_VIDEO}) {
    SCOPED_TRACE(kind == LT_SOUND ? "sound" : "movie");
    TQuboObject* o = NewPlaying(kind, kind == LT_SOUND ? "v.ogg" : "m.mpg");
    Owner(o)->FadeOut(400);
    TQuboObject* copy = other.CreateKind(kind);
    ASSERT_TRUE(LoadRecord(*copy, SaveRecord(*o)));
    EXPECT_EQ(Owner(copy)->GetPlayState(), 3);
    ASSERT_NE(Owner(copy)->Mixer(), nullptr);
    EXPECT_TRUE(Owner(copy)->Mixer()->FadesOut());
    // Played at its volume, without a fade-in, before the fade-out takes it.
    auto* item = static_cast<testkit::TFakeItem*>(Owner(copy)->Mixer()->Item());
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->plays, 1);
    EXPECT_EQ(item->vols, std::vector<int32_t>{-2000});

    other.Tick();  // the fade starts
    clock.now += 200;
    other.Tick();
    EXPECT_EQ(item->vol, -4000);
    clock.now += 200;
    other.Tick();
    EXPECT_FALSE(testkit::Lives(other, copy));
  }
}

TEST_F(PlaybackRecordTest, UnknownStateByteIsKeptAndPlaysNothing) {
  struct Case {
    uint8_t kind;
    const char* source;
    size_t fromEnd;  // the state byte's distance from the record's end
  };
  // Sound: end handler, rewind, mute, repeat position follow; movie: two handlers and three flags.
  for (const Case& c : {Case{LT_SOUND, "v.ogg", 11}, Case{LT_VIDEO, "m.mpg", 12}}) {
    SCOPED_TRACE(c.source);
    TQuboObject* o = NewPlaying(c.kind, c.source);
    Owner(o)->StopPlayback();
    std::vector<uint8_t> bytes = SaveRecord(*o);
    ASSERT_EQ(bytes[bytes.size() - c.fromEnd], 2);
    bytes[bytes.size() - c.fromEnd] = 7;

    TQuboObject* copy = other.CreateKind(c.kind);
    ASSERT_TRUE(LoadRecord(*copy, bytes));
    EXPECT_EQ(Owner(copy)->GetPlayState(), 7);  // what the commands read, as stored
    EXPECT_EQ(Owner(copy)->Mixer(), nullptr);
    EXPECT_EQ(SaveRecord(*copy), bytes);
    other.Tick();
    EXPECT_TRUE(testkit::Lives(other, copy));
  }
  EXPECT_TRUE(backend.items.empty());  // nothing was made to play
}

}  // namespace
}  // namespace qubo
