// Drives `qubo-tool media` built beside this test (skipped when it is not there).

#include <filesystem>

#include <gtest/gtest.h>

#include "authoring/smfwriter.h"
#include "authoring/wavwriter.h"
#include "platform/mediadecode_fixtures.h"
#include "testkit/testkit.h"

namespace qubo {
namespace {

namespace fs = std::filesystem;

class MediaTool : public testkit::ToolTest {
 protected:
  testkit::TempDir dir;
};

// A file the player cannot decode is refused by render as by info: exit status 1, the
// reader's message, and no output file (rendering it would only give silence without end).
TEST_F(MediaTool, RenderRefusesEmptyAndTruncatedFilesWithoutWritingOutput) {
  const WaveFormat f = PcmFormat(1, 22050, 8);
  const std::vector<uint8_t> wav = WriteWave(f, EncodePcm(f, std::vector<int16_t>(22050, 3000)));
  const std::vector<uint8_t> ogg = testmedia::EncodeVorbis(std::vector<int16_t>(22050, 3000), 1, 22050);
  authoring::SmfWriter smf(0, 480);
  smf.AddTrack().NoteOn(0, 0, 60, 100).NoteOff(480, 0, 60).EndOfTrack(480);
  const std::vector<uint8_t> mid = smf.Bytes();
  const std::string soundData = "\xE3\x82\xB5\xE3\x82\xA6\xE3\x83\xB3\xE3\x83\x89\xE3\x83\x87\xE3\x83\xBC"
                                "\xE3\x82\xBF\xE3\x81\x8C\xE4\xB8\x8D\xE6\xAD\xA3\xE3\x81\xA7\xE3\x81\x99";  // サウンドデータが不正です
  const std::string noMidi = "no MIDI events";
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    std::string message;
  } cases[] = {
      {"empty.wav", {}, soundData},
      {"cut.wav", {wav.begin(), wav.begin() + 20}, soundData},  // inside the format chunk
      {"empty.ogg", {}, soundData},
      {"cut.ogg", {ogg.begin(), ogg.begin() + 30}, soundData},  // inside the first page
      {"empty.mid", {}, noMidi},
      {"cut.mid", {mid.begin(), mid.begin() + 22}, noMidi},  // the track's header and nothing of it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = dir / c.name, out = dir / "out.wav";
    testkit::WriteFileBytes(in, c.bytes);
    const testkit::ToolRun render = testkit::RunTool("media", {"render", in, out});
    EXPECT_EQ(render.status, 1);
    EXPECT_NE(render.err.find(c.message), std::string::npos) << render.err;
    EXPECT_FALSE(fs::exists(out));
    const testkit::ToolRun info = testkit::RunTool("media", {"info", in});
    EXPECT_EQ(info.status, 1);
  }
  // The whole files render.
  testkit::WriteFileBytes(dir / "whole.wav", wav);
  EXPECT_EQ(testkit::RunTool("media", {"render", dir / "whole.wav", dir / "out.wav"}).status, 0);
  EXPECT_TRUE(fs::exists(dir / "out.wav"));
}

}  // namespace
}  // namespace qubo
