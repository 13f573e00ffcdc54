/*
 * Finds a SoundFont on disk, builds a FluidSynth synthesizer around it and serves it both as a
 * MIDI output and as an audio source. Create checks the file's RIFF/sfbk header, then sets the
 * synthesizer to the player's sample rate with its thread-safe API, so messages from other threads
 * and Render from the audio thread can meet. The atomic open flag gates ShortMessage and
 * LongMessage only; Render and Reset work whether the port is open or not. Close silences every
 * channel once per open.
 */
#include "platform/fluidmidi.h"

#include <fluidsynth.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace qubo::platform {

namespace {

namespace fs = std::filesystem;

bool IsReadableFile(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec) && !ec;  // follows the Debian alternatives' symlinks
}

// A SoundFont (.sf2, or .sf3 with compressed samples) is a RIFF file of form "sfbk". Other
// files are refused before the synthesizer's loaders see them.
bool IsSoundFontFile(const std::string& path) {
  char head[12] = {};
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  // A file shorter than 12 bytes falls short of n and is refused.
  const size_t n = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  // Bytes 4 to 7 hold the RIFF chunk size and are not checked.
  return n == sizeof head && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "sfbk", 4) == 0;
}

// The synthesizer's own messages below errors would go to stderr; the player reports what
// matters itself.
void QuietFluidLog() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Only these three levels are silenced; errors and panics keep the library's default handling.
    fluid_set_log_function(FLUID_WARN, nullptr, nullptr);
    fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
    fluid_set_log_function(FLUID_DBG, nullptr, nullptr);
  });
}

}  // namespace

std::optional<std::string> FindSoundFont() {
  static const char* const kFolders[] = {"/usr/share/sounds/sf2", "/usr/share/soundfonts", "/usr/local/share/soundfonts",
                                         "/usr/share/sounds/sf3"};
  static const char* const kNames[] = {"default-GM.sf2", "default.sf2", "FluidR3_GM.sf2", "TimGM6mb.sf2",
                                       "default-GM.sf3", "FluidR3_GM.sf3", "MuseScore_General.sf3"};
  // Folders are the outer loop, so a known name in an earlier folder wins over the default name in
  // a later one.
  for (const char* folder : kFolders)
    for (const char* name : kNames) {
      const fs::path p = fs::path(folder) / name;
      if (IsReadableFile(p) && IsSoundFontFile(p.string())) return p.string();
    }
  for (const char* folder : kFolders) {
    std::error_code ec;
    std::vector<std::string> found;
    // The error_code forms keep a missing folder, or a failure mid-listing, from throwing: the
    // loop just ends for that folder.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      std::string ext = it->path().extension().string();
      // Lowercased so ".SF2" or ".Sf3" count as well.
      std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      if ((ext == ".sf2" || ext == ".sf3") && IsReadableFile(it->path()) && IsSoundFontFile(it->path().string()))
        found.push_back(it->path().string());
    }
    // The lexicographically smallest path is taken, so the choice does not depend on the order the
    // directory lists its entries.
    if (!found.empty()) return *std::min_element(found.begin(), found.end());
  }
  return std::nullopt;
}

struct FluidMidiOut::Impl {
  fluid_settings_t* settings = nullptr;
  fluid_synth_t* synth = nullptr;
  std::atomic<bool> open{false};

  ~Impl() {
    // The synthesizer is deleted before the settings it was made from; early returns in Create
    // rely on this destructor to free whatever was built.
    if (synth) delete_fluid_synth(synth);
    if (settings) delete_fluid_settings(settings);
  }
};

std::unique_ptr<FluidMidiOut> FluidMidiOut::Create(const std::string& soundFont) {
  std::string path = soundFont;
  if (path.empty()) {
    auto found = FindSoundFont();
    if (!found) return nullptr;
    path = *found;
  }
  // A path given by the caller gets the same checks as a found one, and a failure here returns
  // null rather than searching.
  if (!IsReadableFile(path) || !IsSoundFontFile(path)) return nullptr;
  QuietFluidLog();
  auto impl = std::make_unique<Impl>();
  impl->settings = new_fluid_settings();
  if (!impl->settings) return nullptr;
  fluid_settings_setnum(impl->settings, "synth.sample-rate", kAudioRate);
  // Lets ShortMessage and LongMessage run on other threads while Render runs on the audio thread.
  fluid_settings_setint(impl->settings, "synth.threadsafe-api", 1);
  fluid_settings_setint(impl->settings, "synth.cpu-cores", 1);
  // The synthesizer's own default (0.2) leaves General MIDI songs far quieter than the wave
  // sounds beside them; 0.6 brings a typical song near a hardware synthesizer's level
  // without clipping a full arrangement.
  fluid_settings_setnum(impl->settings, "synth.gain", 0.6);
  impl->synth = new_fluid_synth(impl->settings);
  if (!impl->synth) return nullptr;
  // The third argument asks the synthesizer to reassign presets from the newly loaded font.
  if (fluid_synth_sfload(impl->synth, path.c_str(), 1) == FLUID_FAILED) return nullptr;
  return std::unique_ptr<FluidMidiOut>(new FluidMidiOut(std::move(impl), std::move(path)));
}

FluidMidiOut::FluidMidiOut(std::unique_ptr<Impl> impl, std::string soundFont)
    : impl_(std::move(impl)), soundFont_(std::move(soundFont)) {}

FluidMidiOut::~FluidMidiOut() = default;

std::vector<std::string> FluidMidiOut::PortNames() { return {kPortName}; }

bool FluidMidiOut::Open(int port) {
  // One port; -1 (the default port) is it too.
  if (port < -1 || port > 0) return false;
  // Opening only lets messages through; the synthesizer was ready since Create.
  impl_->open = true;
  return true;
}

void FluidMidiOut::Close() {
  // exchange makes a second Close, or a Close before any Open, a no-op.
  if (!impl_->open.exchange(false)) return;
  fluid_synth_all_sounds_off(impl_->synth, -1);
}

bool FluidMidiOut::IsOpen() { return impl_->open; }

void FluidMidiOut::ShortMessage(uint8_t status, uint8_t data1, uint8_t data2) {
  if (!impl_->open) return;
  fluid_synth_t* s = impl_->synth;
  // The low nibble is the channel (0 to 15); masking the data bytes to 7 bits keeps out-of-range
  // values from reaching the synthesizer.
  const int ch = status & 0x0F, a = data1 & 0x7F, b = data2 & 0x7F;
  switch (status & 0xF0) {
    case 0x80:
      fluid_synth_noteoff(s, ch, a);
      break;
    case 0x90:
      fluid_synth_noteon(s, ch, a, b);  // velocity 0 ends the note
      break;
    case 0xA0:
      fluid_synth_key_pressure(s, ch, a, b);
      break;
    case 0xB0:
      fluid_synth_cc(s, ch, a, b);
      break;
    case 0xC0:
      fluid_synth_program_change(s, ch, a);
      break;
    case 0xD0:
      fluid_synth_channel_pressure(s, ch, a);
      break;
    case 0xE0:
      // Two 7-bit halves make the 14-bit bend: data1 0x00 and data2 0x40 give 0x2000, 8192, the
      // centre.
      fluid_synth_pitch_bend(s, ch, a | (b << 7));
      break;
    // System messages (0xF0 to 0xFF) are ignored here.
    default:
      break;
  }
}

void FluidMidiOut::LongMessage(std::span<const uint8_t> bytes) {
  if (!impl_->open) return;
  // F0 <body> F7: the synthesizer takes the body alone (GM and GS resets, tuning, ...).
  if (bytes.size() < 3 || bytes.front() != 0xF0 || bytes.back() != 0xF7 || bytes.size() - 2 > INT_MAX) return;
  // The null response arguments ask for no reply, and the final 0 means the message is applied,
  // not just tried.
  fluid_synth_sysex(impl_->synth, reinterpret_cast<const char*>(bytes.data() + 1), static_cast<int>(bytes.size() - 2),
                    nullptr, nullptr, nullptr, 0);
}

void FluidMidiOut::Reset() {
  // Pedals are released first so the notes-off below is not held by sustain or sostenuto; this
  // runs even when the port is closed.
  for (int ch = 0; ch < 16; ++ch) {
    fluid_synth_cc(impl_->synth, ch, 64, 0);  // sustain
    fluid_synth_cc(impl_->synth, ch, 66, 0);  // sostenuto
  }
  fluid_synth_all_notes_off(impl_->synth, -1);
}

void FluidMidiOut::Render(int16_t* out, size_t frames) {
  // Chunks of at most 4096 frames keep the frame count within int for the call below.
  constexpr size_t kChunk = 4096;
  while (frames > 0) {
    const size_t n = std::min(frames, kChunk);
    // Left goes to out with offset 0, right with offset 1, both with stride 2, which interleaves
    // them in one buffer; a failed chunk becomes silence so every frame asked for is still filled.
    if (fluid_synth_write_s16(impl_->synth, static_cast<int>(n), out, 0, 2, out, 1, 2) != FLUID_OK)
      std::fill(out, out + 2 * n, int16_t{0});
    out += 2 * n;
    frames -= n;
  }
}

}  // namespace qubo::platform
