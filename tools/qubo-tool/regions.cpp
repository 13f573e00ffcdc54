// qubo-tool regions: the region files of map images: a summary, the text form, and back.

#include <cstdio>
#include <string>
#include <vector>

#include "authoring/regionwriter.h"
#include "command.h"
#include "render/regionshapes.h"
#include "support/encoding.h"
#include "support/errors.h"

namespace qubo::tool {
namespace {

// Prefix of every Fail message and the registered command name.
const char* const kName = "regions";

int Usage() {
  std::fprintf(stderr,
               "usage: qubo-tool regions info FILE\n"
               "       qubo-tool regions dump FILE\n"
               "       qubo-tool regions build TEXT OUT\n"
               "info prints key: value lines (regions: N, bytes: N, tail: N), then one line per\n"
               "region: its index, kind, name, outline and the box of pixels it covers. dump prints\n"
               "the text form; build writes the file a text describes, and building a dump gives\n"
               "back the same bytes. A file the player refuses (it then has no regions) exits 1\n"
               "with the offset on standard error. The format is described at the top of\n"
               "src/authoring/regionwriter.h.\n");
  return 2;
}

// Shared by info and dump. On failure it stores Fail's exit status in code and returns false, so
// callers just return code. The size is set before parsing, and only a successful parse assigns
// file.
bool Read(const std::string& path, TRegionFile& file, size_t& size, int& code) {
  std::vector<uint8_t> bytes;
  if (!ReadFileBytes(path, bytes)) {
    code = Fail(kName, path + ": cannot read");
    return false;
  }
  size = bytes.size();
  try {
    file = ReadRegionFile(bytes.data(), bytes.size());
  } catch (const QuboError& e) {
    // A refused file is reported with the reason from the reader and a note that the player then
    // has no regions.
    code = Fail(kName, path + ": " + Cp932ToUtf8(e.what()) + " (the player reads no regions)");
    return false;
  }
  return true;
}

// Builds the whole report in one string and writes it in a single call once every region has been
// described.
int Info(const std::string& path) {
  TRegionFile file;
  size_t size = 0;
  int code = 0;
  if (!Read(path, file, size, code)) return code;
  std::string out = "regions: " + std::to_string(file.regions.size()) + "\n";
  out += "bytes: " + std::to_string(size) + "\n";
  out += "tail: " + std::to_string(file.tail.size()) + "\n";
  for (size_t i = 0; i < file.regions.size(); ++i) {
    const TMapRegion& r = file.regions[i];
    out += std::to_string(i) + ": ";
    // Kind 0 is a rectangle and kind 1 an ellipse; every other kind value is labelled polygon.
    out += r.kind == 0 ? "rect" : r.kind == 1 ? "ellipse" : "polygon";
    out += " \"" + Cp932ToUtf8(r.name) + "\"";
    // Polygons show their point count; other kinds show their four stored edge coordinates.
    if (r.IsPolygon())
      out += " points " + std::to_string(r.points.size());
    else
      out += " " + std::to_string(r.left) + "," + std::to_string(r.top) + " .. " + std::to_string(r.right) + "," +
             std::to_string(r.bottom);
    // The covered box comes from the winding shape built from the region, not from the stored
    // coordinates, so a region can cover nothing while its stored coordinates are not empty.
    const TRect box = TWindingShape(r).Bounds();
    if (rects::Empty(box))
      out += " covers nothing";
    else
      out += " covers " + std::to_string(box.left) + "," + std::to_string(box.top) + " .. " +
             std::to_string(box.right) + "," + std::to_string(box.bottom) + " (exclusive)";
    out += "\n";
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

// Prints the text form that build accepts back.
int Dump(const std::string& path) {
  TRegionFile file;
  size_t size = 0;
  int code = 0;
  if (!Read(path, file, size, code)) return code;
  const std::string text = authoring::RegionsToText(file);
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}

// Text goes to the region structure and then to bytes; the output is written only after both steps
// succeed.
int Build(const std::string& textPath, const std::string& out) {
  std::vector<uint8_t> raw;
  if (!ReadFileBytes(textPath, raw)) return Fail(kName, textPath + ": cannot read");
  std::vector<uint8_t> bytes;
  try {
    bytes = authoring::WriteRegionFile(authoring::RegionsFromText(std::string(raw.begin(), raw.end())));
  } catch (const QuboError& e) {
    return Fail(kName, textPath + ": " + Cp932ToUtf8(e.what()));
  }
  if (!WriteFileBytes(out, bytes)) return Fail(kName, out + ": cannot write");
  return 0;
}

// Argument counts are matched exactly; anything else, --help included, gets the usage text and
// status 2.
int RegionsMain(const Args& args) {
  if (args.size() == 2 && args[0] == "info") return Info(args[1]);
  if (args.size() == 2 && args[0] == "dump") return Dump(args[1]);
  if (args.size() == 3 && args[0] == "build") return Build(args[1], args[2]);
  return Usage();
}

// Pairs the command name, its description and its entry point.
const Registration reg{kName, "summarise, dump and build the region files of map images", &RegionsMain};

}  // namespace
}  // namespace qubo::tool
