/*
 * Describes a media file and renders one to a WAVE file offline. DescribeMediaFile chooses a
 * reader and returns on the first match: the kind from the name (MIDI), then the extension (.wav,
 * .ogg), then a movie decoder, then a general audio decoder. RenderMediaFile first refuses kinds
 * it cannot play and MIDI files without events. It then builds a virtual clock, a headless device
 * and, for MIDI, a synthesizer, and plays one item through TMediaManagers. Each loop step ticks
 * the managers and then moves the device and the clock by the same number of milliseconds, until
 * the item ends or a limit is reached.
 */
#include "media/mediaman_render.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "media/mediaman.h"
#include "media/medialib.h"
#include "media/midiv.h"
#include "media/wavefile.h"
#include "platform/fluidmidi.h"
#include "platform/headlessaudio.h"
#include "platform/mediadecode.h"
#include "storage/folderresolve.h"
#include "storage/rangestreams.h"
#include "support/errors.h"

namespace qubo {

namespace {

constexpr uint32_t kTickMs = 16;
constexpr int32_t kMidiReleaseMs = 1000;
constexpr int64_t kHardLimitMs = 4LL * 3600 * 1000;

// Only ASCII letters change; every other byte, including those of CP932 names, passes through as
// it is.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Returns the extension with its dot, lowered: "dir/Song.MID" gives ".mid". A path with no dot, or
// whose last dot comes before the last slash or backslash (as in "a.b/c"), gives an empty string.
std::string ExtensionOfPath(const std::string& path) {
  const size_t slash = path.find_last_of("\\/");
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return Lower(path.substr(dot));
}

// Text longer than 255 characters is cut off, because snprintf writes at most the buffer size less
// its terminator.
std::string Format(const char* fmt, auto... args) {
  char buf[256];
  std::snprintf(buf, sizeof buf, fmt, args...);
  return buf;
}

// Rounds to the nearest millisecond at 44100 frames a second: 44100 frames give 1000, and 22050
// give (22050000 + 22050) / 44100 = 500. Negative counts give 0.
int32_t FramesToMs(int64_t frames) {
  return static_cast<int32_t>(std::clamp<int64_t>((frames * 1000 + 22050) / 44100, 0, INT32_MAX));
}

void DescribeAudio(MediaFileInfo& info, platform::AudioDecoder& d, const char* codec) {
  const platform::SourceFormat f = d.Source();
  info.sampleRate = f.sampleRate;
  info.channels = f.channels;
  info.lengthMs = FramesToMs(d.LengthFrames());
  info.details = Format("%s, %d Hz, %d channel(s)", codec, f.sampleRate, f.channels);
}

constexpr const char* kNoMidiEvents = "no MIDI events (not a standard MIDI file, or cut short)";

// The song of a MIDI file; one without a single event (an empty file, another kind of data,
// a file cut before its first event) is refused, as there is nothing to describe or play.
void LoadMidi(TStream& stream, media::TMidiV& song) {
  // Rewinds first, so the song is read from the start whatever the stream's current position.
  stream.Seek(0, SeekOrigin::Begin);
  song.Load(stream);
  if (song.Events().empty()) throw FormatError(kNoMidiEvents);
}

// The reader's refusal of a file the managers could not decode.
[[noreturn]] void RefuseUndecodable(MediaKind kind, TDMediaItem& item) {
  // A Windows-Media item reports its own failure text when it has one. MIDI items get the
  // no-events text, and every other kind gets the general sound-data error.
  if (kind == MediaKind::Wmp) {
    const std::string& why = static_cast<TWmpItem&>(item).Failure();
    if (!why.empty()) throw FormatError(why);
  }
  if (kind == MediaKind::Midi) throw FormatError(kNoMidiEvents);
  throw FormatError(kSoundDataError);
}

}  // namespace

MediaFileInfo DescribeMediaFile(const std::string& hostPath) {
  MediaFileInfo info;
  TFileRangeStream stream(hostPath, 0, 0);
  const std::string ext = ExtensionOfPath(hostPath);
  // The kind is taken from the name converted to CP932, while the extension tests below use the
  // host path as given.
  const MediaKind kind = MediaKindOf(HostNameToCp932(hostPath));
  if (kind == MediaKind::Midi) {
    media::TMidiV song;
    LoadMidi(stream, song);
    info.kind = "midi";
    info.lengthMs = song.Length();
    info.details = Format("standard MIDI file, format %d, %d track(s), division %d, %zu event(s)", song.Format(),
                          song.TrackCount(), song.Division(), song.Events().size());
    return info;
  }
  if (ext == ".wav") {
    const WaveLayout layout = ReadWaveLayout(stream);
    const WaveFormat& f = layout.format;
    info.kind = "wave";
    info.sampleRate = static_cast<int32_t>(f.samplesPerSec);
    info.channels = f.channels;
    info.bitsPerSample = f.bitsPerSample;
    // Rounded to the nearest millisecond: 176400 data bytes at 176400 bytes a second give 1000. A
    // format with no byte rate gives 0.
    info.lengthMs = static_cast<int32_t>(std::clamp<int64_t>(
        f.BytesPerSecond() > 0 ? (layout.dataSize * 1000 + f.BytesPerSecond() / 2) / f.BytesPerSecond() : 0, 0,
        INT32_MAX));
    info.details = Format("PCM wave, %u Hz, %u channel(s), %u bits, %" PRId64 " data bytes", f.samplesPerSec,
                          f.channels, f.bitsPerSample, layout.dataSize);
    return info;
  }
  const platform::MediaInput input = InputOf(stream);
  if (ext == ".ogg") {
    info.kind = "ogg";
    DescribeAudio(info, *platform::OpenVorbisDecoder(input), "Ogg Vorbis");
    return info;
  }
  // Windows-Media files other than .wmv skip the movie attempt. Every other kind tries the movie
  // decoder first, and only a MediaError sends it on to the audio path.
  if (kind != MediaKind::Wmp || ext == ".wmv") {
    // Movies first; a file without pictures is described as sound.
    try {
      std::unique_ptr<platform::VideoDecoder> v = platform::VideoDecoder::Open(input);
      info.kind = "movie";
      info.width = v->Width();
      info.height = v->Height();
      info.lengthMs = static_cast<int32_t>(std::clamp<int64_t>(v->LengthMs(), 0, INT32_MAX));
      info.details = Format("movie, %dx%d, %.3f frames/s, %s", v->Width(), v->Height(), v->FrameRate(),
                            v->HasAudio() ? "with sound" : "without sound");
      return info;
    } catch (const platform::MediaError&) {
    }
  }
  // Reached by Windows-Media files and by files the movie decoder refused. Errors from the audio
  // decoder are not caught here and reach the caller.
  info.kind = kind == MediaKind::Wmp ? "windows-media" : "audio";
  DescribeAudio(info, *platform::OpenFFmpegAudioDecoder(input), "compressed audio");
  return info;
}

MediaRenderResult RenderMediaFile(const std::string& hostPath, const std::string& outPath,
                                  const MediaRenderOptions& options) {
  const std::string name = HostNameToCp932(hostPath);
  const MediaKind kind = MediaKindOf(name);
  // CD audio and unknown kinds are refused before any device or synthesizer is created.
  if (kind == MediaKind::None || kind == MediaKind::Cdda)
    throw QuboError("not a sound file this player plays (.wav, .ogg, .wma, .asf, .wmv, .mid)");

  if (kind == MediaKind::Midi) {
    // Checked before a synthesizer is looked for; a missing file is reported as the manager
    // reports it.
    media::TMidiV song;
    LoadMidi(*OpenMediaSource(nullptr, name), song);
  }

  TVirtualClock clock(1000);
  platform::HeadlessAudioDevice device;
  std::unique_ptr<platform::FluidMidiOut> synth;
  TMediaManagers::Options mo;
  mo.device = &device;
  mo.deterministic = true;
  if (kind == MediaKind::Midi) {
    // Both hooks must be set to be used. With only one of them given, it is ignored and a
    // synthesizer is made from the SoundFont option.
    if (options.midiOut && options.midiAudio) {
      mo.midiOut = options.midiOut;
      mo.midiAudio = options.midiAudio;
    } else {
      synth = platform::FluidMidiOut::Create(options.soundFont);
      if (!synth) throw QuboError("no usable SoundFont (give one with --soundfont)");
      mo.midiOut = synth.get();
      mo.midiAudio = synth.get();
    }
  }

  MediaRenderResult result;
  {
    TMediaManagers managers(clock, mo);
    TDMediaItem* item = managers.AddSound(name);
    // A file the player cannot decode would only give silence without end: refused before
    // anything is written.
    if (item->Undecodable()) RefuseUndecodable(kind, *item);
    if (!device.WriteWaveFile(outPath)) throw QuboError("cannot write " + outPath);
    result.lengthMs = item->GetLength();
    item->SetAutoRepeat(options.repeat);
    item->SetPosition(std::max(0, options.startMs));
    item->Play();

    // A positive limitMs wins. With repeat on, a length of 3000 and a start of 500 give 2 * 3000 -
    // 500 = 5500 ms. Otherwise the four-hour cap applies, and the clamp turns a negative result
    // into 0.
    int64_t limit = options.limitMs > 0 ? options.limitMs
                    : options.repeat   ? 2LL * result.lengthMs - std::max(0, options.startMs)
                                       : kHardLimitMs;
    limit = std::clamp<int64_t>(limit, 0, kHardLimitMs);
    int64_t elapsed = 0;
    // MIDI keeps ticking for 1000 ms after the item ends, so that releasing notes reach the file.
    // That takes 63 steps of 16 ms: releaseLeft goes 1000 - 1008 = -8, and the next tick breaks.
    int64_t releaseLeft = kind == MediaKind::Midi ? kMidiReleaseMs : 0;
    while (elapsed < limit) {
      managers.Tick();
      // With repeat on, the end is never recorded, so the loop runs until the limit.
      if (item->IsEnd() && !options.repeat) {
        result.ended = true;
        if (releaseLeft <= 0) break;
      }
      // Only the last step is shorter: a limit of 50 gives steps of 16, 16, 16 and 2.
      const uint32_t step = static_cast<uint32_t>(std::min<int64_t>(kTickMs, limit - elapsed));
      // The device and the clock move by the same step, so on the next Tick the managers see mixed
      // audio and time that agree.
      device.Advance(step);
      clock.Advance(step);
      elapsed += step;
      if (result.ended) releaseLeft -= step;
    }
    // The item is removed while the managers still exist. The block then ends and destroys them
    // before the wave file is finished.
    managers.Remove(item);
  }
  device.FinishWaveFile();
  // The count covers everything mixed, including the MIDI release time.
  result.frames = device.FramesMixed();
  return result;
}

}  // namespace qubo
