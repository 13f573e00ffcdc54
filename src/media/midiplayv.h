#pragma once
// The MIDI sequencer: plays a parsed song (media/midiv.h) on a MIDI output device, sending
// the events that fall due on every pass of a timer.
//
// Timing runs in one of two ways:
//   - Thread: a timer thread of its own makes a pass at least every 10 ms (and sooner when
//     the next event falls due sooner). It touches nothing but the sequencer's state and the
//     output device, under the sequencer's lock.
//   - Manual: no thread; the owner makes the passes with Pump(now) or Advance(ms), so a
//     headless run or a test decides exactly when time moves.
// Every other operation runs on the main thread and takes the same lock, so no pass is in
// progress while it changes the play state; none of them waits for anything else.

#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "media/midiv.h"
#include "platform/midiout.h"
#include "support/stream.h"

namespace qubo::media {

// The name the port list gives the system's default port, "MIDIマッパー".
inline constexpr const char* kMidiMapperName = "MIDI\x83\x7d\x83\x62\x83\x70\x81\x5b";

// The port list shown to scripts: the default port followed by the devices' port names.
std::vector<std::string> MidiPortList(const std::vector<std::string>& devicePorts);

// The controller-7 scale, in percent, for a volume given as attenuation in hundredths of a
// decibel (0 full volume): attenuation / 100 + 100, truncated towards zero.
int32_t MidiVolumeScale(int32_t attenuation);

class TMidiPlayV {
 public:
  enum class Timing { Thread, Manual };
  // System milliseconds, wrapping at 2^32. In Thread timing it is read on the timer thread.
  using TimeSource = std::function<uint32_t()>;

  static constexpr uint32_t kIntervalMs = 10;
  static constexpr uint32_t kMaxPassMs = 1000;  // one pass never moves the position further
  static constexpr uint8_t kGmSystemOn[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};

  // out must outlive the sequencer. Without a time source the steady clock is used.
  explicit TMidiPlayV(platform::MidiOut& out, Timing timing = Timing::Thread, TimeSource now = {});
  ~TMidiPlayV();
  TMidiPlayV(const TMidiPlayV&) = delete;
  TMidiPlayV& operator=(const TMidiPlayV&) = delete;

  // Stops, then replaces the song. Controllers start at 0 with channel volume 127.
  void Load(std::span<const uint8_t> bytes);
  void Load(TStream& stream);
  const TMidiV& Song() const { return song_; }  // main thread

  // -1 is the system's default port. False (and nothing sent later) when it cannot open.
  bool Open(int device);
  void Close();
  bool IsOpen() const;
  // The device ports as read at creation.
  const std::vector<std::string>& Devices() const { return devices_; }

  // Starts or continues from a time (ms). Events skipped over are chased: every controller,
  // program, pitch bend and system-exclusive message between the old and the new place is
  // sent (notes are not), so the sound resumes in the state the song has there. The last
  // event at or before the time is sent as the song goes on. A time past the last event
  // plays from the beginning.
  void Play(int32_t timeMs);
  void Stop();
  bool IsPlaying() const;  // the timer runs
  // Repeat off and every event sent.
  bool IsEnd() const;
  int32_t Position() const;  // ms since the start of the song
  int32_t Length() const { return song_.Length(); }
  bool Repeat() const;
  void SetRepeat(bool repeat);
  double Bpm() const;

  // Scale (percent) of a controller on every channel; values are sent as value * scale / 100,
  // limited to 0 ... 127. While playing the controller is sent again on all channels.
  void SetScale(int controller, int32_t percent);
  // SetScale(7, MidiVolumeScale(attenuation)).
  void SetVolume(int32_t attenuation);
  int32_t ControllerValue(int channel, int controller) const;  // as the song set it
  int32_t ControllerScale(int channel, int controller) const;

  void SendLong(std::span<const uint8_t> bytes);
  void AllNotesOff();  // Bn 7B 00 on every channel, when open
  void GMReset();      // F0 7E 7F 09 01 F7, when open

  // Manual timing: one timer pass at system time now.
  void Pump(uint32_t now);
  // Manual timing: passes every 10 ms of ms milliseconds from the previous pass (the last one
  // shorter), as the timer thread would make them.
  void Advance(uint32_t ms);

 private:
  void TakeSong(TMidiV&& song);
  void PassLocked(uint32_t now);
  void SendLocked(const TMidiMsgEvent& e);
  void SendControllerLocked(int channel, int controller);
  void AllNotesOffLocked();
  void StopLocked();
  size_t TargetIndex(int32_t timeMs) const;
  uint32_t NextWaitLocked() const;
  void ThreadMain();

  platform::MidiOut& out_;
  TimeSource now_;
  std::vector<std::string> devices_;
  TMidiV song_;

  mutable std::mutex mu_;  // everything below
  std::condition_variable cv_;
  bool enabled_ = false;    // the timer runs
  bool wake_ = false;       // the thread should look at the state again
  bool terminate_ = false;  // the thread ends
  bool open_ = false;
  bool repeat_ = false;
  size_t next_ = 0;        // next event to send
  size_t current_ = 0;     // last event sent
  int64_t position_ = 0;   // ms
  uint32_t lastPass_ = 0;  // system ms of the previous pass
  double bpm_ = 120.0;
  std::array<std::array<uint8_t, 128>, 16> controllers_{};
  std::array<std::array<int32_t, 128>, 16> scales_{};
  std::thread thread_;
};

}  // namespace qubo::media
