// qubo-tool media: describes media files and renders sounds to WAVE files offline.

#include <cstdio>
#include <string>

#include "command.h"
#include "media/mediaman_render.h"
#include "platform/mediadecode.h"
#include "support/encoding.h"
#include "support/errors.h"

namespace qubo::tool {
namespace {

// Used as the prefix of every Fail message here and as the command's registered name.
const char* const kName = "media";

// Prints to standard error and returns 2, so callers can return its result directly as the exit
// status; media --help and -h also exit 2.
int Usage() {
  std::fprintf(stderr,
               "usage: qubo-tool media info FILE\n"
               "       qubo-tool media render FILE OUT.wav [--soundfont SF2] [--start MS] [--repeat]\n"
               "                                           [--limit MS]\n"
               "info    prints the file's kind, stored format and length (wave, Ogg, Windows-Media,\n"
               "        MIDI or movie).\n"
               "render  plays a wave, Ogg, Windows-Media or MIDI file through the player's media\n"
               "        managers on a headless device and writes the mix as 44100 Hz 16-bit stereo.\n"
               "  --soundfont  SoundFont for MIDI files (default: the system's General MIDI one)\n"
               "  --start      start position in milliseconds\n"
               "  --repeat     play with auto repeat, twice the length unless --limit is given\n"
               "  --limit      render at most this many milliseconds\n");
  return 2;
}

// Succeeds only when std::stol consumes the whole text and the value is in 0..0x7FFFFFFF. For
// example "1500" gives 1500, while "10ms" is refused because only 2 of 4 characters are used, and
// "-5" is refused as negative. On failure out is left untouched.
bool ParseMs(const std::string& text, int32_t& out) {
  try {
    size_t used = 0;
    // std::stol throws on text with no digits or on overflow of long; both are caught below and
    // turned into false.
    const long v = std::stol(text, &used);
    if (used != text.size() || v < 0 || v > 0x7FFFFFFF) return false;
    out = static_cast<int32_t>(v);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Expects exactly the words info and FILE.
int Info(const Args& args) {
  if (args.size() != 2) return Usage();
  try {
    const MediaFileInfo info = DescribeMediaFile(args[1]);
    std::printf("%s: %s\n", info.kind.c_str(), info.details.c_str());
    std::printf("length: %d ms\n", info.lengthMs);
    return 0;
  } catch (const platform::MediaError& e) {
    return Fail(kName, args[1] + ": " + e.what());
  } catch (const QuboError& e) {
    return Fail(kName, args[1] + ": " + Cp932ToUtf8(e.what()));
  }
}

// Options may come before, between or after the two positional names; i starts at 1 to skip the
// word render.
int Render(const Args& args) {
  std::vector<std::string> files;
  MediaRenderOptions options;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--repeat") {
      options.repeat = true;
    } else if (a == "--soundfont" || a == "--start" || a == "--limit") {
      // A valued option as the last argument has nothing to consume, so it gets the usage text.
      if (i + 1 >= args.size()) return Usage();
      const std::string& v = args[++i];
      if (a == "--soundfont") {
        options.soundFont = v;
      } else if (!ParseMs(v, a == "--start" ? options.startMs : options.limitMs)) {
        return Fail(kName, a + " wants milliseconds, not '" + v + "'", 2);
      }
    } else if (!a.empty() && a[0] == '-') {
      return Usage();
    } else {
      files.push_back(a);
    }
  }
  // The first positional name is the input and the second the output, e.g. "render a.mid" alone
  // gets the usage text.
  if (files.size() != 2) return Usage();
  try {
    const MediaRenderResult r = RenderMediaFile(files[0], files[1], options);
    // Seconds are frames divided by 44100, e.g. 88200 frames print as 2.000 s; a render that did
    // not reach the end gets a note appended.
    std::printf("%s: %llu frames (%.3f s) of 44100 Hz 16-bit stereo; length %d ms%s\n", files[1].c_str(),
                static_cast<unsigned long long>(r.frames), static_cast<double>(r.frames) / 44100.0, r.lengthMs,
                r.ended ? "" : ", stopped before the end");
    return 0;
  } catch (const platform::MediaError& e) {
    return Fail(kName, files[0] + ": " + e.what());
  } catch (const QuboError& e) {
    return Fail(kName, files[0] + ": " + Cp932ToUtf8(e.what()));
  }
}

int MediaMain(const Args& args) {
  if (args.empty() || args[0] == "--help" || args[0] == "-h") return Usage();
  if (args[0] == "info") return Info(args);
  if (args[0] == "render") return Render(args);
  return Usage();
}

// Pairs the command name, its one-line description and its entry point.
const Registration reg{kName, "describe media files and render sounds to WAVE offline", &MediaMain};

}  // namespace
}  // namespace qubo::tool
