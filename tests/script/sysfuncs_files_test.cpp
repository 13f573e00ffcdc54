// File functions: file-name texts (double-byte aware), game files through the virtual file
// system, screen snapshots, the dialogs, ExtractFile and CopyFile, with hostile names that try
// to leave their folders.

#include <gtest/gtest.h>

#include <filesystem>

#include "fakescripthost.h"
#include "storage/vrfiles.h"
#include "testkit/testkit.h"

namespace qubo {
namespace {

namespace fs = std::filesystem;
using testing::Caller;

// Index numbers handed to CallFileFunction to pick the file function that runs. The tests reach
// each function only through these numbers, so they must match the dispatcher's numbering; the
// gaps belong to functions these tests do not cover.
enum {
  kFileExists = 71, kLoadTextFile = 72, kExtractFilePath = 75, kExtractFileName = 76, kExtractFileExt = 77,
  kIsPathDelimiter = 78, kAddBackSlash = 79, kChangeFileExt = 80, kIsDelimiter = 81, kSaveScreen = 137,
  kSelectOpenFile = 148, kSelectSaveFile = 149, kSelectDirectory = 150, kExtractFile = 151, kCopyFile = 158,
};

const std::string kHyo = "\x95\x5C";  // 表: its trail byte is '\'
const std::string kSo = "\x83\x5C";   // ソ: likewise
// 既に同名のファイルが存在します。上書きしますか？
const std::string kOverwrite =
    "\x8A\xF9\x82\xC9\x93\xAF\x96\xBC\x82\xCC\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xAA\x91\xB6\x8D\xDD\x82\xB5"
    "\x82\xDC\x82\xB7\x81\x42\x8F\xE3\x8F\x91\x82\xAB\x82\xB5\x82\xDC\x82\xB7\x82\xA9\x81\x48";

// Gives a marker text when the result is not a string, so a wrong result type shows up as a plain
// mismatch in EXPECT_EQ instead of reading a field that was never set.
std::string Str(const TFuncResult& r) { return r.type == PT_STR ? r.strValue : "(not a string)"; }
// A type mismatch is only recorded as a non-fatal failure; flagValue is still returned so the
// caller's own comparison runs and reports too.
bool Flag(const TFuncResult& r) {
  EXPECT_EQ(r.type, PT_BOOL);
  return r.flagValue;
}

// Reads the file as raw bytes with no line-ending conversion, so comparisons see exactly what the
// function under test wrote.
std::string ReadText(const std::string& path) {
  const std::vector<uint8_t> b = testkit::ReadFileBytes(path);
  return std::string(b.begin(), b.end());
}
// Creates the parent folders first, so tests can place files at nested paths such as
// game/text/lines.txt without preparing folders.
void WriteText(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  testkit::WriteFileBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// The name functions work on text alone, so a bare Caller with no file system is enough here.
TEST(FileFunctions, FileNameTexts) {
  Caller c;
  // b is passed only to ChangeFileExt, as the new extension; every other function takes a single
  // argument.
  struct Case {
    int index;
    std::string a, b;
    std::string want;
  };
  // Double-byte names show the split rule: in kHyo + "\\" + kSo the only delimiter is the real
  // backslash, so the path is kHyo + "\\", while kHyo + kSo has none and gives "". A drive colon
  // also ends the path ("c:ev.brx" gives "c:"), and a dot inside a folder name is no extension.
  const Case cases[] = {
      {kExtractFilePath, "data\\cg\\ev.brx", "", "data\\cg\\"},
      {kExtractFilePath, "c:ev.brx", "", "c:"},
      {kExtractFilePath, "ev.brx", "", ""},
      {kExtractFilePath, kHyo + "\\" + kSo, "", kHyo + "\\"},  // trail bytes are no delimiters
      {kExtractFilePath, kHyo + kSo, "", ""},
      {kExtractFileName, "data\\cg\\ev.brx", "", "ev.brx"},
      {kExtractFileName, kHyo + kSo + ".txt", "", kHyo + kSo + ".txt"},
      {kExtractFileExt, "data\\ev.Brx", "", ".Brx"},
      {kExtractFileExt, "data.old\\ev", "", ""},
      {kExtractFileExt, "a.b.c", "", ".c"},
      {kExtractFileExt, "noext", "", ""},
      {kAddBackSlash, "data", "", "data\\"},
      {kAddBackSlash, "data\\", "", "data\\"},
      {kAddBackSlash, kHyo, "", kHyo + "\\"},  // ends in a trail byte '\', not a delimiter
      {kAddBackSlash, "", "", "\\"},
      {kChangeFileExt, "data\\ev.brx", ".png", "data\\ev.png"},
      {kChangeFileExt, "data.old\\ev", ".png", "data.old\\ev.png"},
      {kChangeFileExt, "ev.brx", "", "ev"},
      {kChangeFileExt, kSo + ".txt", ".dat", kSo + ".dat"},
  };
  for (const Case& k : cases) {
    // Labels any failure with the function index and its input, since one loop covers every
    // function.
    SCOPED_TRACE(std::to_string(k.index) + " " + k.a);
    std::vector<TCustomParam*> args{c.Str(k.a)};
    if (k.index == kChangeFileExt) args.push_back(c.Str(k.b));
    EXPECT_EQ(Str(c.Call(CallFileFunction, k.index, args)), k.want);
  }

  // pos counts from 1: in "a\\b" the backslash is position 2. Positions 0, -1 and one past the end
  // all answer false instead of failing.
  struct DelimCase {
    std::string s;
    int32_t pos;
    bool pathDelim, commaOrBackslash;
  };
  // Position 2 of kHyo is its trail byte; both functions must see it as part of the character, not
  // as a backslash.
  const DelimCase delims[] = {
      {"a\\b", 2, true, true},  {"a\\b", 1, false, false}, {"a,b", 2, false, true},
      {kHyo, 2, false, false},  // the trail byte of 表
      {"a\\", 0, false, false}, {"a\\", 3, false, false},  {"a\\", -1, false, false},
  };
  for (const DelimCase& d : delims) {
    SCOPED_TRACE(d.s + " @" + std::to_string(d.pos));
    // IsPathDelimiter takes (text, position); IsDelimiter takes the delimiter list first, then
    // (text, position).
    EXPECT_EQ(Flag(c.Call(CallFileFunction, kIsPathDelimiter, {c.Str(d.s), c.Int(d.pos)})), d.pathDelim);
    EXPECT_EQ(Flag(c.Call(CallFileFunction, kIsDelimiter, {c.Str(",\\"), c.Str(d.s), c.Int(d.pos)})),
              d.commaOrBackslash);
  }
  // A delimiter list holding 表 does not make its trail byte '\' a delimiter.
  EXPECT_FALSE(Flag(c.Call(CallFileFunction, kIsDelimiter, {c.Str(kHyo), c.Str("a\\"), c.Int(2)})));

  // handled starts true so the test can see the call clear it: index 0 names no file function.
  bool handled = true;
  c.Call(CallFileFunction, 0, {c.Int(1)}, &handled);
  EXPECT_FALSE(handled);
}

// A virtual file system over a game folder in a temporary folder, with a memory collection
// first; the program's folder, the desktop and the documents are temporary folders too.
struct Files {
  // Root of every folder below; AllFiles walks all of it to prove that refused calls wrote nothing
  // anywhere.
  testkit::TempDir dir;
  std::string game = dir / "game";
  std::string program = dir / "prog";
  std::string desktop = dir / "desk";
  std::string documents = dir / "docs";
  // Declared before c, so it is destroyed after the Caller whose host keeps a pointer to it.
  std::unique_ptr<TVrFileManager> files;
  // Not owned: the manager owns the collection, and this pointer is only valid while files lives.
  TVrFileCollection* memory = nullptr;
  std::unique_ptr<Caller> c;

  Files() {
    for (const std::string& d : {game, program, desktop, documents}) fs::create_directories(d);
    // Collections are looked up in the order they were added, so adding the memory collection
    // here, before the base folder is set, puts it ahead of the game folder.
    files = std::make_unique<TVrFileManager>(std::vector<std::string>{}, dir / "tmp");
    memory = files->Collection(files->AddCollection(std::make_unique<TVrFileCollection>()));
    files->SetBaseFolder(game);
    platform::HeadlessOptions o;
    // The program path is a file inside the program folder; ExtractFile places relative
    // destinations beside it, as in program/out.
    o.programPath = program + "/quboplayer";
    o.desktopFolder = desktop;
    o.documentsFolder = documents;
    c = std::make_unique<Caller>(o);
    // Set only after the Caller is built; a host without files makes every file function answer
    // false, as the last test shows.
    c->host.files = files.get();
  }

  void Memory(const std::string& name, const std::string& bytes) {
    memory->AddMemoryMember(name)->data->Assign(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  }
  // "(none)" covers both a missing member and one without data, so a test can check that a refused
  // copy did not create its destination.
  std::string MemoryText(const std::string& name) {
    const TVrFile* f = memory->FindFile(name);
    if (f == nullptr || !f->data) return "(none)";
    return std::string(f->data->Bytes().begin(), f->data->Bytes().end());
  }
  // Every regular file under the temporary folder, relative to it.
  std::vector<std::string> AllFiles() {
    std::vector<std::string> out;
    // The iterator's order depends on the file system; sorting lets two snapshots be compared for
    // equality.
    for (const auto& e : fs::recursive_directory_iterator(dir.Path())) {
      if (e.is_regular_file()) out.push_back(fs::relative(e.path(), dir.Path()).string());
    }
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST(FileFunctions, FileExistsAndLoadTextFile) {
  Files f;
  Caller& c = *f.c;
  // The content mixes CRLF, LF and a lone CR. "\r\r" yields an empty fourth line, and the final
  // CRLF adds no empty line after "five", so five lines are expected.
  WriteText(f.game + "/text/lines.txt", "one\r\ntwo\nthree\r\rfive\r\n");
  WriteText(f.game + "/text/last.txt", "a\nb");
  WriteText(f.game + "/text/empty.txt", "");
  f.Memory("mem:note", "x\r\ny");

  // Lookup ignores letter case and takes backslash separators, as scripts write them.
  EXPECT_TRUE(Flag(c.Call(CallFileFunction, kFileExists, {c.Str("TEXT\\Lines.txt")})));
  EXPECT_TRUE(Flag(c.Call(CallFileFunction, kFileExists, {c.Str("mem:note")})));
  EXPECT_FALSE(Flag(c.Call(CallFileFunction, kFileExists, {c.Str("")})));
  // This name leads back to the same file but climbs out of the game folder on the way, so it is
  // refused.
  EXPECT_FALSE(Flag(c.Call(CallFileFunction, kFileExists, {c.Str("..\\game\\text\\lines.txt")})));

  // Ref passes the variable itself, so the function can resize it into a one-dimensional array
  // with one element per line.
  EXPECT_TRUE(Flag(c.Call(CallFileFunction, kLoadTextFile, {c.Ref("v"), c.Str("text\\lines.txt")})));
  TCustomParam& v = c.Var("v");
  ASSERT_EQ(v.Count(), 5);
  EXPECT_EQ(v.DimList(), std::vector<int32_t>{5});
  const char* want[] = {"one", "two", "three", "", "five"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(v.GetStrAt(i), want[i]);

  // Reloading into the same variable shrinks it to this file's two lines; a last line without a
  // newline still counts.
  EXPECT_TRUE(Flag(c.Call(CallFileFunction, kLoadTextFile, {c.Ref("v"), c.Str("text\\last.txt")})));
  EXPECT_EQ(v.Count(), 2);
  EXPECT_EQ(v.GetStrAt(1), "b");
  EXPECT_TRUE(Flag(c.Call(CallFileFunction, kLoadTextFile, {c.Ref("v"), c.Str("mem:note")})));
  EXPECT_EQ(v.GetStrAt(1), "y");

  // An empty file has no line: false, and the variable becomes the empty string.
  EXPECT_FALSE(Flag(c.Call(CallFileFunction, kLoadTextFile, {c.Ref("v"), c.Str("text\\empty.txt")})));
  EXPECT_EQ(v.Count(), 1);
  EXPECT_EQ(v.AsStr(), "");
  // A missing file leaves the variable alone.
  v.SetStr("kept");
  EXPECT_FALSE(Flag(c.Call(CallFileFunction, kLoadTextFile, {c.Ref("v"), c.Str("text\\none.txt")})));
  EXPECT_EQ(v.AsStr(), "kept");
  // An integer variable converts each line.
  EXPECT_TRUE(Flag(c.Call(CallFileFunction, kLoadTextFile, {c.Ref("n", PT_INT), c.Str("mem:note")})));
  // The lines "x" and "y" are not integer text, yet the call succeeds and still yields one element
  // per line.
  EXPECT_EQ(c.Var("n").Count(), 2);
}

TEST(FileFunctions, SaveScreenWritesOnlyWhereItMay) {
  Files f;
  Caller& c = *f.c;
  auto& host = c.host;

  // A plain name goes to the game folder; the size defaults to the game's.
  EXPECT_TRUE(Flag(c.Call(CallFileFunction, kSaveScreen, {c.Str("shot.BRX")})));
  // The fake host writes "BRX" plus the size as the file's content. With no size given, the game's
  // 640x480 is used.
  EXPECT_EQ(ReadText(f.game + "/shot.BRX"), "BRX 640x480");
  ASSERT_EQ(host.snapshots.size(), 1u);
  EXPECT_FALSE(host.snapshots[0].backLayer);
  // Without a fifth argument, the bare name is recorded in host.dropped and nothing is queued in
  // deleteOnExit.
  EXPECT_EQ(host.dropped, std::vector<std::string>{"shot.BRX"});
  EXPECT_TRUE(host.deleteOnExit.empty());

  // Width, height, the back layer, and the two ways of keeping track of the file.
  EXPECT_TRUE(Flag(c.Call(CallFileFunction, kSaveScreen, {c.Str("a.brx"), c.Int(160), c.Int(0), c.Flag(true), c.Int(1)})));
  EXPECT_EQ(ReadText(f.game + "/a.brx"), "BRX 160x480");
  EXPECT_TRUE(host.snapshots.back().backLayer);
  EXPECT_EQ(host.deleteOnExit, std::vector<std::string>{f.game + "/a.brx"});
  // Mode 2 records the bare name in installNames instead.
  EXPECT_TRUE(Flag(c.Call(CallFileFunction, kSaveScreen, {c.Str("b.brx"), c.Int(0), c.Int(0), c.Flag(false), c.Int(2)})));
  EXPECT_EQ(host.installNames, std::vector<std::string>{"b.brx"});

  // Memory and save files.
  EXPECT_TRUE(Flag(c.Call(CallFileFunction, kSaveScreen, {c.Str("mem:thumb.brx"), c.Int(64), c.Int(48)})));
  EXPECT_EQ(f.MemoryText("mem:thumb.brx"), "BRX 64x48");
  // The "save:" prefix matches in any letter case: the member is stored under the lower-case name,
  // while saveEntries keeps the name as written.
  EXPECT_TRUE(Flag(c.Call(CallFileFunction, kSaveScreen, {c.Str("SAVE:thumb.brx"), c.Int(8), c.Int(8)})));
  EXPECT_EQ(f.MemoryText("save:thumb.brx"), "BRX 8x8");
  EXPECT_EQ(host.saveEntries.count("SAVE:thumb.brx"), 1u);

  const size_t before = host.snapshots.size();
  // The name must end in .brx (in any case, as "shot.BRX" above shows); an extension elsewhere, a
  // bare "brx", or an empty name are refused.
  const std::string refused[] = {"shot.bmp", "", "brx", ".brx.png"};
  for (const std::string& name : refused) {
    EXPECT_FALSE(Flag(c.Call(CallFileFunction, kSaveScreen, {c.Str(name)}))) << name;
  }
  EXPECT_FALSE(Flag(c.Call(CallFileFunction, kSaveScreen, {c.Str("neg.brx"), c.Int(-1), c.Int(10)})));
  // A host width of 0 makes the default size invalid. The width is restored afterwards so later
  // calls see a real screen again.
  host.width = 0;
  EXPECT_FALSE(Flag(c.Call(CallFileFunction, kSaveScreen, {c.Str("zero.brx")})));
  host.width = 640;
  // No refused call took a snapshot, so every check runs before the screen is captured.
  EXPECT_EQ(host.snapshots.size(), before);

  // Names that try to leave the game folder are refused, with nothing written anywhere.
  const std::vector<std::string> files = f.AllFiles();
  // Covers climbing with either separator, names that start at a root, drive prefixes with and
  // without a backslash, and a network share name.
  const std::string hostile[] = {"..\\out.brx",        "sub\\..\\..\\out.brx", "\\tmp\\out.brx",  "/tmp/out.brx",
                                 "c:\\out.brx",       "c:out.brx",            "..//out.brx",     "sub/../../out.brx",
                                 "\\\\server\\x.brx"};
  for (const std::string& name : hostile) {
    EXPECT_FALSE(Flag(c.Call(CallFileFunction, kSaveScreen, {c.Str(name), c.Int(0), c.Int(0), c.Flag(false), c.Int(1)})))
        << name;
  }
  EXPECT_EQ(f.AllFiles(), files);
  // Still the single entry from "a.brx": refused names, although passed mode 1, are not queued for
  // deletion.
  EXPECT_EQ(host.deleteOnExit.size(), 1u);

  // Without a screen there is nothing to save.
  host.screen = false;
  // Even a valid name fails, and no file is created.
  EXPECT_FALSE(Flag(c.Call(CallFileFunction, kSaveScreen, {c.Str("none.brx")})));
  EXPECT_FALSE(fs::exists(f.game + "/none.brx"));
}

TEST(FileFunctions, Dialogs) {
  Files f;
  Caller& c = *f.c;
  auto& pf = c.host.Headless();
  // The headless platform hands out queued answers one per dialog, in order; nullopt stands for a
  // cancelled dialog.
  pf.QueuePathAnswer(f.desktop + "/my file.txt");
  EXPECT_TRUE(Flag(c.Call(CallFileFunction, kSelectOpenFile, {c.Ref("p"), c.Str("Text|*.txt")})));
  // Platform paths use '/', while the script receives backslashes, so the expected value is
  // converted the same way.
  const std::string scriptDesktop = [&] {
    std::string s = f.desktop;
    std::replace(s.begin(), s.end(), '/', '\\');
    return s;
  }();
  EXPECT_EQ(c.Var("p").AsStr(), scriptDesktop + "\\my file.txt");
  ASSERT_EQ(pf.PathDialogs().size(), 1u);
  EXPECT_EQ(pf.PathDialogs()[0].kind, platform::FileDialogKind::Open);
  EXPECT_EQ(pf.PathDialogs()[0].filter, "Text|*.txt");
  // With no folder given, the open dialog starts on the desktop.
  EXPECT_EQ(pf.PathDialogs()[0].initialFolder, f.desktop);

  pf.QueuePathAnswer(std::nullopt);
  // Cancelling returns false and leaves the variable unchanged.
  EXPECT_FALSE(Flag(c.Call(CallFileFunction, kSelectSaveFile, {c.Ref("p")})));
  EXPECT_EQ(c.Var("p").AsStr(), scriptDesktop + "\\my file.txt");
  EXPECT_EQ(pf.PathDialogs()[1].kind, platform::FileDialogKind::Save);

  pf.QueuePathAnswer(f.documents);
  EXPECT_TRUE(Flag(c.Call(CallFileFunction, kSelectDirectory, {c.Ref("p")})));
  // A chosen folder is returned with a trailing backslash, ready to have a file name appended.
  EXPECT_EQ(c.Var("p").AsStr().back(), '\\');
  EXPECT_EQ(pf.PathDialogs()[2].kind, platform::FileDialogKind::Folder);

  // Without a platform, no dialog can be shown, so the call answers false at once.
  c.host.withPlatform = false;
  EXPECT_FALSE(Flag(c.Call(CallFileFunction, kSelectDirectory, {c.Ref("p")})));
}

TEST(FileFunctions, ExtractFileCopiesGameFilesIntoTheChosenFolder) {
  Files f;
  Caller& c = *f.c;
  WriteText(f.game + "/data/a.txt", "A");
  WriteText(f.game + "/data/b.txt", "B");
  WriteText(f.game + "/data/c.dat", "C");
  WriteText(f.game + "/readme.txt", "R");
  // Added to the memory collection, which is searched before the game folder, so the list entry
  // below can reach it.
  f.Memory("..\\..\\escape.txt", "E");  // a member whose name would leave any folder

  TCustomParam& list = c.vars.AddNamed(PT_STR, "list")->Value();
  list.SetDims({4});
  // A leading backslash and an upper-case pattern still match data\a.txt and data\b.txt. Matched
  // files keep their folder below the destination, as out/data/a.txt shows.
  list.SetStrAt(0, "\\data\\*.TXT");
  list.SetStrAt(1, "readme.txt");
  list.SetStrAt(2, "missing.txt");
  list.SetStrAt(3, "..\\..\\escape.txt");
  // The missing entry and the climbing entry are skipped without making the whole call fail.
  EXPECT_TRUE(Flag(c.Call(CallFileFunction, kExtractFile, {c.Ref("list"), c.Str("out")})));
  EXPECT_EQ(ReadText(f.program + "/out/data/a.txt"), "A");
  EXPECT_EQ(ReadText(f.program + "/out/data/b.txt"), "B");
  EXPECT_EQ(ReadText(f.program + "/out/readme.txt"), "R");
  EXPECT_FALSE(fs::exists(f.program + "/out/data/c.dat"));
  EXPECT_FALSE(fs::exists(f.program + "/out/missing.txt"));

  // The user's folders, case-insensitively; anything else in braces is refused.
  EXPECT_TRUE(Flag(c.Call(CallFileFunction, kExtractFile, {c.Ref("list"), c.Str("{desktop}\\sub")})));
  EXPECT_EQ(ReadText(f.desktop + "/sub/readme.txt"), "R");
  EXPECT_TRUE(Flag(c.Call(CallFileFunction, kExtractFile, {c.Ref("list"), c.Str("{MyDocuments}")})));
  EXPECT_EQ(ReadText(f.documents + "/data/a.txt"), "A");
  // An unknown word, or a brace that is never closed, makes the call fail.
  EXPECT_FALSE(Flag(c.Call(CallFileFunction, kExtractFile, {c.Ref("list"), c.Str("{Windows}\\x")})));
  EXPECT_FALSE(Flag(c.Call(CallFileFunction, kExtractFile, {c.Ref("list"), c.Str("{Desktop")})));

  // A destination that could leave its folder: a plain one falls back to the program's
  // folder itself; one after a folder word is refused.
  const std::vector<std::string> before = f.AllFiles();
  // Each of these would leave the chosen user folder, by climbing, by starting at a drive or
  // share, or by using forward slashes.
  const std::string refused[] = {"{Desktop}\\..\\..", "{Desktop}..\\x", "{Desktop}\\c:\\x", "{Desktop}\\\\\\server\\x",
                                 "{Desktop}/../x"};
  for (const std::string& dest : refused) {
    EXPECT_FALSE(Flag(c.Call(CallFileFunction, kExtractFile, {c.Ref("list"), c.Str(dest)}))) << dest;
  }
  EXPECT_EQ(f.AllFiles(), before);
  // Here the climbing destination is dropped and the files land in the program folder itself.
  EXPECT_TRUE(Flag(c.Call(CallFileFunction, kExtractFile, {c.Ref("list"), c.Str("..\\..\\x")})));
  EXPECT_EQ(ReadText(f.program + "/readme.txt"), "R");
  // A share-style name is not treated as a network share; it becomes the folders server/share
  // under the program folder.
  EXPECT_TRUE(Flag(c.Call(CallFileFunction, kExtractFile, {c.Ref("list"), c.Str("\\\\server\\share")})));
  EXPECT_EQ(ReadText(f.program + "/server/share/readme.txt"), "R");
  // The climbing member was never written anywhere, neither beside the temporary folder nor within
  // it.
  EXPECT_FALSE(fs::exists(f.dir / "escape.txt"));
  for (const std::string& p : f.AllFiles()) EXPECT_EQ(p.find("escape"), std::string::npos) << p;

  // Without a destination the folder dialog asks; cancelling ends with false.
  c.host.Headless().QueuePathAnswer(f.dir / "picked");
  // With no destination argument, the folder dialog is shown and its answer is used as the
  // destination.
  EXPECT_TRUE(Flag(c.Call(CallFileFunction, kExtractFile, {c.Ref("list")})));
  EXPECT_EQ(ReadText(f.dir / "picked/readme.txt"), "R");
  c.host.Headless().QueuePathAnswer(std::nullopt);
  EXPECT_FALSE(Flag(c.Call(CallFileFunction, kExtractFile, {c.Ref("list")})));
}

TEST(FileFunctions, ExtractFileAsksBeforeOverwriting) {
  using platform::MsgButton;
  struct Case {
    std::vector<MsgButton> answers;
    bool result;
    std::string a, b, readme;  // contents afterwards
    size_t boxes;
  };
  // Boxes come in list order: data/a.txt, data/b.txt, then readme.txt. Yes overwrites and No
  // keeps; YesToAll and NoToAll answer every later question without a box; Cancel stops the
  // copying and returns false. In the last case: a is replaced, the Cancel comes at b, and b and
  // readme keep "old", giving two boxes.
  const Case cases[] = {
      {{MsgButton::Yes, MsgButton::No, MsgButton::Yes}, true, "A", "old", "R", 3},
      {{MsgButton::YesToAll}, true, "A", "B", "R", 1},
      {{MsgButton::No, MsgButton::NoToAll}, true, "old", "old", "old", 2},
      {{MsgButton::Yes, MsgButton::Cancel}, false, "A", "old", "old", 2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.boxes);
    // A fresh set of folders for each case, so the count of message boxes starts from zero.
    Files f;
    Caller& c = *f.c;
    WriteText(f.game + "/data/a.txt", "A");
    WriteText(f.game + "/data/b.txt", "B");
    WriteText(f.game + "/readme.txt", "R");
    // Every target already exists, so each copy would raise the question unless an earlier "to
    // all" answer covers it.
    for (const char* name : {"out/data/a.txt", "out/data/b.txt", "out/readme.txt"}) WriteText(f.program + "/" + name, "old");
    TCustomParam& list = c.vars.AddNamed(PT_STR, "list")->Value();
    list.SetDims({2});
    list.SetStrAt(0, "data\\*.txt");
    list.SetStrAt(1, "readme.txt");
    for (MsgButton b : k.answers) c.host.Headless().QueueMessageAnswer(b);
    // The third argument turns on asking before an existing file is overwritten.
    EXPECT_EQ(Flag(c.Call(CallFileFunction, kExtractFile, {c.Ref("list"), c.Str("out"), c.Flag(true)})), k.result);
    EXPECT_EQ(ReadText(f.program + "/out/data/a.txt"), k.a);
    EXPECT_EQ(ReadText(f.program + "/out/data/b.txt"), k.b);
    EXPECT_EQ(ReadText(f.program + "/out/readme.txt"), k.readme);
    const auto& boxes = c.host.Headless().MessageBoxes();
    ASSERT_EQ(boxes.size(), k.boxes);
    EXPECT_EQ(boxes[0].buttons, platform::MsgButtons::YesNoAllCancel);
    // The target path, a blank line, then the question.
    const std::string tail = "\\out\\data\\a.txt\r\n\r\n" + kOverwrite;
    // Only the tail is compared: the front of the path is the temporary folder, which differs from
    // run to run.
    ASSERT_GE(boxes[0].text.size(), tail.size());
    EXPECT_EQ(boxes[0].text.substr(boxes[0].text.size() - tail.size()), tail);
  }
}

TEST(FileFunctions, CopyFileBetweenMemoryFiles) {
  Files f;
  Caller& c = *f.c;
  // Only names in the memory collection are valid sources; the game file is there to show it is
  // refused.
  f.Memory("mem:src", "hello");
  f.Memory("save:keep", "kept");
  WriteText(f.game + "/plain.txt", "P");

  EXPECT_TRUE(Flag(c.Call(CallFileFunction, kCopyFile, {c.Str("mem:src"), c.Str("mem:dst")})));
  EXPECT_EQ(f.MemoryText("mem:dst"), "hello");
  // Onto itself (in any letter case): the bytes survive.
  EXPECT_TRUE(Flag(c.Call(CallFileFunction, kCopyFile, {c.Str("mem:src"), c.Str("MEM:SRC")})));
  // Copying a file onto itself must not empty it first and lose its contents.
  EXPECT_EQ(f.MemoryText("mem:src"), "hello");
  // An existing destination is replaced, not appended to.
  f.Memory("mem:big", "0123456789");
  // The ten-byte destination ends with exactly the five bytes of the source.
  EXPECT_TRUE(Flag(c.Call(CallFileFunction, kCopyFile, {c.Str("mem:src"), c.Str("mem:big")})));
  EXPECT_EQ(f.MemoryText("mem:big"), "hello");
  // A save file goes to the save archive too.
  EXPECT_TRUE(Flag(c.Call(CallFileFunction, kCopyFile, {c.Str("save:keep"), c.Str("save:copy")})));
  EXPECT_EQ(f.MemoryText("save:copy"), "kept");
  ASSERT_EQ(c.host.saveEntries.count("save:copy"), 1u);
  // The save archive entry holds the four bytes of "kept".
  EXPECT_EQ(c.host.saveEntries["save:copy"].size(), 4u);
  // With no save archive, a copy to a save: name fails, even though the source exists.
  c.host.saveArchive = false;
  EXPECT_FALSE(Flag(c.Call(CallFileFunction, kCopyFile, {c.Str("save:keep"), c.Str("save:other")})));

  // Sources outside the memory files are refused.
  EXPECT_FALSE(Flag(c.Call(CallFileFunction, kCopyFile, {c.Str("plain.txt"), c.Str("mem:p")})));
  // A missing source fails, and the destination is not created.
  EXPECT_FALSE(Flag(c.Call(CallFileFunction, kCopyFile, {c.Str("mem:none"), c.Str("mem:p")})));
  EXPECT_EQ(f.MemoryText("mem:p"), "(none)");
}

TEST(FileFunctions, WithoutAFileSystemEverythingAnswersFalse) {
  // This Caller has no file system, so every function answers false before touching any argument.
  Caller c;
  EXPECT_FALSE(Flag(c.Call(CallFileFunction, kFileExists, {c.Str("a.txt")})));
  EXPECT_FALSE(Flag(c.Call(CallFileFunction, kLoadTextFile, {c.Ref("v"), c.Str("a.txt")})));
  EXPECT_FALSE(Flag(c.Call(CallFileFunction, kSaveScreen, {c.Str("a.brx")})));
  EXPECT_FALSE(Flag(c.Call(CallFileFunction, kCopyFile, {c.Str("mem:a"), c.Str("mem:b")})));
  EXPECT_FALSE(Flag(c.Call(CallFileFunction, kExtractFile, {c.Ref("v"), c.Str("x")})));
}

}  // namespace
}  // namespace qubo
