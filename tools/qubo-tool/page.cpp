// qubo-tool page: a compiled script page (.qsb) as text, and back.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "authoring/pagetext.h"
#include "command.h"
#include "script/pageformat.h"
#include "support/encoding.h"
#include "support/errors.h"
#include "support/stream.h"
#include "text/glyphlist.h"

namespace qubo::tool {
namespace {

namespace fs = std::filesystem;

// Prefix of every Fail message and the registered command name.
const char* const kName = "page";

int Usage() {
  std::fprintf(stderr,
               "usage: qubo-tool page dump PAGE.qsb [--no-name]\n"
               "       qubo-tool page build [--glyph-lists] TEXT OUT.qsb\n"
               "dump prints the page as text: header lines (page VERSION, result, masks), then one\n"
               "command per line with its fields as name=value; expressions as {source} or as raw\n"
               "[operations]. build writes the page a text describes; building a dump gives back\n"
               "the same bytes. --no-name leaves out the page's own name (which lets jumps into\n"
               "the same page show their targets as labels). --glyph-lists writes the markup of\n"
               "each TextIns as the stored glyph list it parses into (the player reads both\n"
               "forms). The format is described at the top of src/authoring/pagetext.h.\n");
  return 2;
}

// Reads the whole file into memory and parses it from a memory stream, so the bytes left after the
// page can be counted afterwards.
int Dump(const std::string& path, bool withName) {
  std::vector<uint8_t> bytes;
  if (!ReadFileBytes(path, bytes)) return Fail(kName, path + ": cannot read");
  TKoMemoryStream s(bytes);
  const std::string utf8Name = fs::path(path).filename().string();
  // The file name, converted from UTF-8 to code page 932, is passed both to the reader and, unless
  // withName is false, to the text writer.
  const std::string name = Utf8ToCp932Lossy(utf8Name);
  TPageImage page;
  std::string text;
  try {
    const TPageReadResult result = ReadPageImage(s, name, page);
    // A page whose version is out of range still produces text; only a warning goes to standard
    // error, and the exit status stays 0.
    if (result != TPageReadResult::Loaded) {
      std::fprintf(stderr, "qubo-tool page: %s: version %d is outside %d..%d; the player reads it as an empty page\n",
                   path.c_str(), page.version, kOldestPageVersion, kNewestPageVersion);
    }
    // An empty name makes PageToText leave the page's own name out.
    text = authoring::PageToText(page, withName ? name : std::string());
  } catch (const QuboError& e) {
    return Fail(kName, path + ": " + Cp932ToUtf8(e.what()));
  }
  // Nothing reaches standard output unless reading and conversion both succeeded.
  std::fwrite(text.data(), 1, text.size(), stdout);
  // Trailing bytes only produce a warning and do not change the exit status.
  if (s.Remaining() > 0) {
    std::fprintf(stderr, "qubo-tool page: %s: %lld bytes after the page are not part of the text\n", path.c_str(),
                 static_cast<long long>(s.Remaining()));
  }
  return 0;
}

// Parses, optionally converts, then serialises; the output file is written only once all of that
// has succeeded, so a bad text writes no file.
int Build(const std::string& textPath, const std::string& out, bool glyphLists) {
  std::vector<uint8_t> raw;
  if (!ReadFileBytes(textPath, raw)) return Fail(kName, textPath + ": cannot read");
  std::vector<uint8_t> bytes;
  try {
    TPageImage page = authoring::ParsePageText(std::string(raw.begin(), raw.end()));
    // Runs before PageImageBytes so that the stored bytes hold glyph lists of kGlyphListVersion
    // instead of markup.
    if (glyphLists) authoring::StoreTextInsAsGlyphLists(page, kGlyphListVersion);
    bytes = PageImageBytes(page);
  } catch (const QuboError& e) {
    return Fail(kName, textPath + ": " + Cp932ToUtf8(e.what()));
  }
  if (!WriteFileBytes(out, bytes)) return Fail(kName, out + ": cannot write");
  return 0;
}

// Argument shapes are matched exactly: --no-name only as the third word of dump, --glyph-lists
// only directly after build.
int PageMain(const Args& args) {
  if (args.empty()) return Usage();
  const std::string& sub = args[0];
  if (sub == "--help" || sub == "-h") {
    // Unlike every other use of Usage, help exits with status 0.
    Usage();
    return 0;
  }
  if (sub == "dump" && args.size() == 2) return Dump(args[1], true);
  if (sub == "dump" && args.size() == 3 && args[2] == "--no-name") return Dump(args[1], false);
  if (sub == "build" && args.size() == 3) return Build(args[1], args[2], false);
  if (sub == "build" && args.size() == 4 && args[1] == "--glyph-lists") return Build(args[2], args[3], true);
  return Usage();
}

// Pairs the command name, its description and its entry point.
const Registration reg{kName, "dump and build compiled script pages (.qsb) as text", &PageMain};

}  // namespace
}  // namespace qubo::tool
