#pragma once
// Offline use of the media managers: describing a media file and rendering it to a WAVE
// file of 44100 Hz 16-bit stereo, played by the same managers, mixer and synthesizer as in
// the player, on a headless device and a virtual clock moved 16 ms a tick.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/audio.h"
#include "platform/midiout.h"
#include "platform/platform.h"

namespace qubo {

// A clock that moves only when told (headless runs, offline rendering, tests).
class TVirtualClock : public platform::Clock {
 public:
  explicit TVirtualClock(uint64_t startMs = 0) : ms_(startMs) {}
  uint64_t Milliseconds() override { return ms_; }
  uint32_t SystemMilliseconds() override { return static_cast<uint32_t>(ms_); }
  void Sleep(uint32_t ms) override { ms_ += ms; }
  platform::LocalDateTime Now() override { return {}; }
  void Advance(uint64_t ms) { ms_ += ms; }

 private:
  uint64_t ms_;
};

struct MediaFileInfo {
  std::string kind;  // "wave", "ogg", "windows-media", "midi", "movie" or "audio"
  std::string details;  // one line: the stored format
  int32_t sampleRate = 0, channels = 0, bitsPerSample = 0;
  int32_t width = 0, height = 0;
  int32_t lengthMs = 0;
};

// Describes the file at hostPath. Raises QuboError (or the decoders' MediaError) when it
// cannot be read as any media file.
MediaFileInfo DescribeMediaFile(const std::string& hostPath);

struct MediaRenderOptions {
  // MIDI files: the synthesizer's SoundFont (empty: the one found on the system).
  std::string soundFont;
  int32_t startMs = 0;
  // Plays with auto repeat on, for twice the length (or limitMs), so the loop is heard.
  bool repeat = false;
  // The most milliseconds rendered (0: until the end, plus a second of release for MIDI).
  int32_t limitMs = 0;
  // Used for MIDI instead of a FluidSynth made from soundFont (tests): both must be set.
  platform::MidiOut* midiOut = nullptr;
  platform::AudioSource* midiAudio = nullptr;
};

struct MediaRenderResult {
  uint64_t frames = 0;     // frames written
  int32_t lengthMs = 0;    // the item's length
  bool ended = false;      // the item reported its end
};

// Plays the WAVE, Ogg, Windows-Media or MIDI file at hostPath through the media managers and
// writes what the device mixes to outPath. Raises QuboError when the file has no player, the
// output cannot be written, or a MIDI file finds no SoundFont.
MediaRenderResult RenderMediaFile(const std::string& hostPath, const std::string& outPath,
                                  const MediaRenderOptions& options);

}  // namespace qubo
