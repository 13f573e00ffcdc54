// Drives the qubo-tool binary built beside this test (skipped when it is not there).

#include <filesystem>

#include <unistd.h>

#include <gtest/gtest.h>

#include "storage/archivewriter.h"
#include "storage/vrfiles.h"
#include "testkit/testkit.h"

namespace qubo {
namespace {

namespace fs = std::filesystem;

using testkit::ShellQuote;

// Exit code of `qubo-tool archive` run with args.
int RunTool(const std::string& args) { return testkit::RunTool("archive " + args).status; }

// Creates any missing parent folders first, so nested member paths such as src/BGM/Title.ogg can
// be written directly.
void WriteFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  testkit::WriteFileBytes(path.string(), std::vector<uint8_t>(text.begin(), text.end()));
}

// Returns the whole file as a string of raw bytes, which the tests compare as text.
std::string FileText(const fs::path& path) {
  const auto b = testkit::ReadFileBytes(path.string());
  return std::string(b.begin(), b.end());
}

// Each test gets a fresh temporary folder, and P joins a relative name onto it, so every input and
// output stays inside that folder.
class ArchiveTool : public testkit::ToolTest {
 protected:
  testkit::TempDir dir;
  fs::path P(const std::string& name) { return dir.Path() / name; }
};

TEST_F(ArchiveTool, PacksListsExtractsAndAppends) {
  WriteFile(P("src/a.txt"), "alpha");
  WriteFile(P("src/BGM/Title.ogg"), std::string(3000, 'o'));
  WriteFile(P("src/\xE8\xA1\xA8.txt"), "hyo");  // a UTF-8 name becomes code page 932 inside
  // Runs the same pack, list and extract round trip for the default, scrambled and two explicit
  // version settings. out is cleared each time so that a file left by an earlier option cannot
  // pass the checks.
  for (const char* options : {"", "--scramble", "--version 0", "--version 100"}) {
    SCOPED_TRACE(options);
    fs::remove_all(P("out"));
    ASSERT_EQ(RunTool("pack " + ShellQuote(P("src")) + " " + ShellQuote(P("game.dat")) + " " + options), 0);
    EXPECT_EQ(RunTool("list " + ShellQuote(P("game.dat"))), 0);
    ASSERT_EQ(RunTool("extract " + ShellQuote(P("game.dat")) + " " + ShellQuote(P("out"))), 0);
    EXPECT_EQ(FileText(P("out/a.txt")), "alpha");
    EXPECT_EQ(FileText(P("out/BGM/Title.ogg")), std::string(3000, 'o'));
    EXPECT_EQ(FileText(P("out/\xE8\xA1\xA8.txt")), "hyo");
  }
  // Scrambling combined with version 100 must be rejected with exit code 2, though the loop shows
  // that neither option is rejected alone.
  EXPECT_EQ(RunTool("pack " + ShellQuote(P("src")) + " " + ShellQuote(P("x.dat")) + " --scramble --version 100"), 2);

  // A program with the archive appended is an archive too, whatever its name.
  WriteFile(P("player"), std::string(5000, '\x7F'));
  // player holds 5000 bytes of 0x7F; after the append those bytes must be unchanged, and opening
  // the combined file with TVrFileCollection must still give a.txt.
  ASSERT_EQ(RunTool("append " + ShellQuote(P("player")) + " " + ShellQuote(P("game.dat"))), 0);
  EXPECT_EQ(FileText(P("player")).substr(0, 5000), std::string(5000, '\x7F'));
  TVrFileCollection c;
  c.OpenFile(P("player").string());
  TKoMemoryStream s;
  c.ReadMember(s, "a.txt");
  EXPECT_EQ(std::string(s.Bytes().begin(), s.Bytes().end()), "alpha");
  EXPECT_EQ(RunTool("append " + ShellQuote(P("player")) + " " + ShellQuote(P("game.dat"))), 1);  // only once
  EXPECT_EQ(RunTool("append " + ShellQuote(P("player")) + " " + ShellQuote(P("src/a.txt"))), 1);  // not an archive
}

TEST_F(ArchiveTool, ExtractRefusesNamesThatLeaveTheFolder) {
  TVrFileCollection c;
  // Only good.txt stays inside the target. The others climb out with .. steps, or are absolute or
  // drive-qualified paths.
  for (const char* name : {"good.txt", "..\\evil.txt", "sub\\..\\..\\evil2.txt", "/tmp/evil3.txt", "C:\\evil4.txt"}) {
    c.AddMemoryMember(name)->data->Write("x", 1);
  }
  TKoMemoryStream out;
  ASSERT_TRUE(WriteArchive(c, out, {}));
  out.SaveToFile(P("bad.dat").string());
  fs::create_directories(P("out"));
  // Exit code 1 reports the refused names, while the acceptable member is still extracted, so one
  // bad name does not stop the rest.
  EXPECT_EQ(RunTool("extract " + ShellQuote(P("bad.dat")) + " " + ShellQuote(P("out"))), 1);
  EXPECT_EQ(FileText(P("out/good.txt")), "x");
  EXPECT_FALSE(fs::exists(P("evil.txt")));
  EXPECT_FALSE(fs::exists(P("evil2.txt")));
  EXPECT_FALSE(fs::exists(dir.Path().parent_path() / "evil2.txt"));
  // Exactly one entry in out shows that no refused name was written inside the target under some
  // altered name either.
  EXPECT_EQ(std::distance(fs::directory_iterator(P("out")), fs::directory_iterator()), 1);

  // Nor does it write through a symbolic link planted in the target.
  TVrFileCollection d;
  d.AddMemoryMember("link\\x.txt")->data->Write("x", 1);
  TKoMemoryStream out2;
  ASSERT_TRUE(WriteArchive(d, out2, {}));
  out2.SaveToFile(P("link.dat").string());
  fs::create_directories(P("elsewhere"));
  // The member link\x.txt would pass through out/link, which now points to elsewhere, so
  // extraction must fail rather than write x.txt there.
  fs::create_directory_symlink(P("elsewhere"), P("out/link"));
  EXPECT_EQ(RunTool("extract " + ShellQuote(P("link.dat")) + " " + ShellQuote(P("out"))), 1);
  EXPECT_FALSE(fs::exists(P("elsewhere/x.txt")));
}

}  // namespace
}  // namespace qubo
