// qubo-tool film: what a film file (.qmt) holds, its text form, and back.

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "authoring/qmttext.h"
#include "authoring/qmtwriter.h"
#include "command.h"
#include "film/filmmanager.h"
#include "film/interp.h"
#include "film/qmtformat.h"
#include "scene/baselist.h"
#include "support/encoding.h"
#include "support/errors.h"

namespace qubo::tool {
namespace {

namespace fs = std::filesystem;

const char* const kName = "film";

int Usage() {
  std::fprintf(stderr,
               "usage: qubo-tool film info FILM.qmt\n"
               "       qubo-tool film dump FILM.qmt\n"
               "       qubo-tool film build TEXT OUT.qmt\n"
               "info prints key: value lines (magic, version, screen, colour, loop start, tracks,\n"
               "frames and duration in ms, counting the key frames of the layered images the film\n"
               "names beside it), then a line per track. dump prints the film as text; build writes\n"
               "the film a text describes; building a dump gives back the same bytes. The text\n"
               "form is described at the top of src/authoring/qmttext.h.\n");
  return 2;
}

// Reads the film or explains on standard error why the player refuses it.
bool ReadFilm(const std::string& path, std::vector<uint8_t>& bytes, film::TQmtFile& file, int& code) {
  if (!ReadFileBytes(path, bytes)) {
    code = Fail(kName, path + ": cannot read");
    return false;
  }
  const film::TQmtReadResult r = film::ReadQmt(bytes.data(), bytes.size(), file);
  if (r.status == film::TQmtReadResult::WrongMagic) {
    code = Fail(kName, path + ": not a film (no QuboCinema112 or QuboMotion111 magic at offset 0); the player shows it empty");
    return false;
  }
  if (r.status == film::TQmtReadResult::Damaged) {
    code = Fail(kName, path + ": damaged film: " + r.what + " at offset " + std::to_string(r.offset) +
                           "; the player shows it empty");
    return false;
  }
  return true;
}

std::string Text(const std::string& cp932) { return Cp932ToUtf8(cp932); }

// Header fields are printed from the parsed file. Frames, duration, both-bases use and key-frame
// counts come from loading the same bytes into a film manager over a 640x480 scene, so they match
// what playback computes.
int Info(const std::string& path) {
  std::vector<uint8_t> bytes;
  film::TQmtFile file;
  int code = 0;
  if (!ReadFilm(path, bytes, file, code)) return code;
  // The film as the player sees it, its pictures read from beside it.
  const fs::path folder = fs::path(path).parent_path();
  TQuboBaseList scene(nullptr, 640, 480, false);
  // Picture names inside the film are code page 932 with backslashes. They are converted to UTF-8
  // with '/' before being joined to the film's folder, so "img\a" becomes folder/img/a.
  scene.SetBrixFileSource([folder](const std::string& name, std::vector<uint8_t>& out) {
    std::string rel = Cp932ToUtf8(name);
    for (char& c : rel)
      if (c == '\\') c = '/';
    return ReadFileBytes((folder / rel).string(), out);
  });
  film::TFilmManager manager(&scene, nullptr);
  // The manager is given the film's own file name in code page 932.
  manager.LoadFilmBytes(bytes, Utf8ToCp932Lossy(fs::path(path).filename().string()));

  std::printf("magic: %s\n", file.magic.c_str());
  std::printf("version: %d\n", file.Version());
  std::printf("screen: %dx%d\n", file.screenWidth, file.screenHeight);
  std::printf("back_color: %d\n", file.backColor);
  std::printf("offset_flag: %d\n", file.transitionFlip);
  std::printf("offset: %d,%d\n", file.offsetX, file.offsetY);
  std::printf("loop_start: %d\n", file.loopStart);
  std::printf("tracks: %d\n", static_cast<int>(file.tracks.size()));
  // The stored track count is shown only when it differs from the number of tracks parsed.
  if (file.trackCount != static_cast<int32_t>(file.tracks.size()))
    std::printf("stored_track_count: %d\n", file.trackCount);
  std::printf("frames: %d\n", manager.Duration());
  // The manager's frame count is converted to milliseconds with FrameToMs.
  std::printf("duration: %d\n", film::FrameToMs(manager.Duration()));
  std::printf("uses_both_bases: %s\n", manager.UsesBothBases() ? "yes" : "no");
  if (!file.tail.empty()) std::printf("tail_bytes: %zu\n", file.tail.size());
  for (int32_t i = 0; i < manager.TrackCount(); ++i) {
    film::TCustomFrameList& t = manager.Track(i);
    const film::TQmtTrack& r = file.tracks[static_cast<size_t>(i)];
    // Shows -1 when the manager resolved no linked track, even if the file records an index.
    const int32_t link = t.Link() != nullptr ? r.link : -1;
    std::printf("track %d: %s start=%d length=%d link=%d priority=%d", i, film::TrackKindName(t.Kind()), t.Start(),
                t.Length(), link, r.priority);
    // The source and caption texts are code page 932 and are converted for printing.
    if (!r.source.bytes.empty()) std::printf(" source=\"%s\"", Text(r.source.bytes).c_str());
    if (t.Kind() == film::kTrackImage || t.Kind() == film::kTrackTile)
      std::printf(" key_frames=%d", static_cast<int>(t.KeyFrames().size()));
    if (t.Kind() == film::kTrackCaption) std::printf(" text=\"%s\"", Text(r.text.bytes).c_str());
    std::printf("\n");
  }
  return 0;
}

int Dump(const std::string& path) {
  std::vector<uint8_t> bytes;
  film::TQmtFile file;
  int code = 0;
  if (!ReadFilm(path, bytes, file, code)) return code;
  const std::string text = authoring::QmtToText(file);
  // The text is written as raw bytes, with no conversion.
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}

// The whole text file is handed to the parser. A QuboError message is code page 932 and is
// converted; nothing is written when parsing fails.
int Build(const std::string& textPath, const std::string& out) {
  std::vector<uint8_t> raw;
  if (!ReadFileBytes(textPath, raw)) return Fail(kName, textPath + ": cannot read");
  std::vector<uint8_t> bytes;
  try {
    bytes = authoring::QmtBytesFromText(std::string(raw.begin(), raw.end()));
  } catch (const QuboError& e) {
    return Fail(kName, textPath + ": " + Cp932ToUtf8(e.what()));
  }
  if (!WriteFileBytes(out, bytes)) return Fail(kName, out + ": cannot write");
  return 0;
}

// Each subcommand needs an exact argument count. Any other count, or an unknown subcommand, prints
// the usage and returns 2, while --help returns 0.
int FilmMain(const Args& args) {
  if (args.empty()) return Usage();
  const std::string& sub = args[0];
  if (sub == "--help" || sub == "-h") {
    Usage();
    return 0;
  }
  if (sub == "info" && args.size() == 2) return Info(args[1]);
  if (sub == "dump" && args.size() == 2) return Dump(args[1]);
  if (sub == "build" && args.size() == 3) return Build(args[1], args[2]);
  return Usage();
}

// Registers the command under kName with its entry point.
const Registration reg{kName, "inspect, dump and build films (.qmt)", &FilmMain};

}  // namespace
}  // namespace qubo::tool
