// Drives `qubo-tool regions` built beside this test (skipped when it is not there): info,
// dump and build back to the same bytes, and a refused file.

#include <gtest/gtest.h>

#include "authoring/regionwriter.h"
#include "testkit/testkit.h"

namespace qubo {
namespace {

using testkit::ShellQuote;
using testkit::ToolRun;

// Runs the tool with "regions" before its arguments; Write puts bytes in a temporary folder and
// returns their path for the command line.
class RegionsTool : public testkit::ToolTest {
 protected:
  ToolRun Tool(const std::string& args) { return testkit::RunTool("regions " + args); }
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = dir / name;
    testkit::WriteFileBytes(path, bytes);
    return path;
  }
  testkit::TempDir dir;
};

// A rectangle with the default kind, a three-point polygon and one tail byte, which info reports
// as "tail: 1".
std::vector<uint8_t> Fixture() {
  TRegionFile f;
  TMapRegion a;
  a.name = "door", a.left = 0, a.top = 0, a.right = 9, a.bottom = 9;
  TMapRegion b;
  b.name = "roof", b.kind = 2, b.points = {{0, 0}, {10, 0}, {5, 8}};
  f.regions = {a, b};
  f.tail = {0xAB};
  return authoring::WriteRegionFile(f);
}

TEST_F(RegionsTool, InfoDumpAndBuildGiveBackTheSameBytes) {
  const std::vector<uint8_t> bytes = Fixture();
  const std::string path = Write("a.map", bytes);
  const ToolRun info = Tool("info " + ShellQuote(path));
  EXPECT_EQ(info.status, 0) << info.err;
  // The rectangle's inclusive 9 shows as an exclusive 10, while the polygon's exclusive bounds end
  // at its largest point coordinates, 10 and 8.
  EXPECT_EQ(info.out,
            "regions: 2\nbytes: " + std::to_string(bytes.size()) +
                "\ntail: 1\n0: rect \"door\" 0,0 .. 9,9 covers 0,0 .. 10,10 (exclusive)\n"
                "1: polygon \"roof\" points 3 covers 0,0 .. 10,8 (exclusive)\n");
  const ToolRun dump = Tool("dump " + ShellQuote(path));
  ASSERT_EQ(dump.status, 0) << dump.err;
  // dump's output is saved as a text file and built back into b.map, which must match the original
  // bytes exactly.
  const std::string text = Write("a.txt", std::vector<uint8_t>(dump.out.begin(), dump.out.end()));
  const std::string out = dir / "b.map";
  const ToolRun build = Tool("build " + ShellQuote(text) + " " + ShellQuote(out));
  ASSERT_EQ(build.status, 0) << build.err;
  EXPECT_EQ(testkit::ReadFileBytes(out), bytes);
}

TEST_F(RegionsTool, ARefusedFileNamesTheOffsetAndPrintsNothing) {
  std::vector<uint8_t> bytes = Fixture();
  // The fixture has only two regions, so a count of 64 runs past the data and is refused at the
  // count's own offset.
  bytes[0] = 0x40;  // 64 regions
  const std::string path = Write("bad.map", bytes);
  for (const char* command : {"info ", "dump "}) {
    const ToolRun r = Tool(command + ShellQuote(path));
    // A refusal exits with status 1 and writes nothing to standard output, only the error naming
    // offset 0.
    EXPECT_EQ(r.status, 1) << command;
    EXPECT_EQ(r.out, "") << command;
    EXPECT_NE(r.err.find("offset 0"), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace qubo
