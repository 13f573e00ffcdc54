#pragma once
// The MIDI output device of the player: a FluidSynth synthesizer with a General MIDI
// SoundFont. It is also an audio source: an audio device stream (or the headless device)
// pulls the synthesized sound through Render, so no audio driver of the synthesizer is used.
// Messages may come from any thread; the synthesizer serialises them with its rendering.

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/audio.h"
#include "platform/midiout.h"

namespace qubo::platform {

// The first General MIDI SoundFont found in the usual system places (/usr/share/sounds/sf2,
// /usr/share/soundfonts, ...): the system's default first, then known names, then any
// .sf2 file there. nullopt when there is none.
std::optional<std::string> FindSoundFont();

class FluidMidiOut : public MidiOut, public AudioSource {
 public:
  static constexpr const char* kPortName = "FluidSynth";

  // A synthesizer with the SoundFont at soundFont, or, when that is empty, the one
  // FindSoundFont() gives. Null when the synthesizer cannot be made or the SoundFont does not
  // load (a path given and not loadable is not replaced by another).
  static std::unique_ptr<FluidMidiOut> Create(const std::string& soundFont = {});
  ~FluidMidiOut() override;
  FluidMidiOut(const FluidMidiOut&) = delete;
  FluidMidiOut& operator=(const FluidMidiOut&) = delete;

  const std::string& SoundFontPath() const { return soundFont_; }

  std::vector<std::string> PortNames() override;
  bool Open(int port) override;
  void Close() override;
  bool IsOpen() override;
  void ShortMessage(uint8_t status, uint8_t data1, uint8_t data2) override;
  void LongMessage(std::span<const uint8_t> bytes) override;
  void Reset() override;

  // 44100 Hz interleaved 16-bit stereo; silence when nothing sounds.
  void Render(int16_t* out, size_t frames) override;

 private:
  struct Impl;
  explicit FluidMidiOut(std::unique_ptr<Impl> impl, std::string soundFont);
  std::unique_ptr<Impl> impl_;
  std::string soundFont_;
};

}  // namespace qubo::platform
