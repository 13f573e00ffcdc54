/*
 * Sequences a parsed MIDI song on an output port. Play chases non-note events up to a target index
 * and sets the song position. Each timer pass then moves the position by the elapsed system time
 * (at most kMaxPassMs) and sends every event whose time is below the position, wrapping to the
 * start when repeat is on. Passes come from the timer thread, which sleeps until the next event is
 * due or until wake_ is set, or from Pump and Advance in manual timing. All play state is guarded
 * by mu_, and the *Locked helpers expect the caller to hold it.
 */
#include "media/midiplayv.h"

#include <algorithm>
#include <chrono>
#include <limits>

namespace qubo::media {

namespace {

uint32_t SteadyMilliseconds() {
  using namespace std::chrono;
  // Truncating to 32 bits wraps about every 49.7 days. Passes take unsigned differences, so a wrap
  // between two passes still yields the small elapsed value.
  return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

bool IsNote(const TMidiMsgEvent& e) { return e.type == kMtNoteOn || e.type == kMtNoteOff; }

}  // namespace

// The default port sits at index 0, and the device ports follow in their own order.
std::vector<std::string> MidiPortList(const std::vector<std::string>& devicePorts) {
  std::vector<std::string> list;
  list.reserve(devicePorts.size() + 1);
  list.emplace_back(kMidiMapperName);
  list.insert(list.end(), devicePorts.begin(), devicePorts.end());
  return list;
}

// Examples: 0 gives 100, -1000 gives 90, -250 gives -2 + 100 = 98 because division truncates, and
// -10000 gives 0.
int32_t MidiVolumeScale(int32_t attenuation) { return attenuation / 100 + 100; }

TMidiPlayV::TMidiPlayV(platform::MidiOut& out, Timing timing, TimeSource now)
    : out_(out), now_(now ? std::move(now) : TimeSource(SteadyMilliseconds)), devices_(out.PortNames()) {
  for (auto& channel : scales_) channel.fill(100);
  for (auto& channel : controllers_) channel[7] = 127;
  // The thread starts only after the scales and controllers are filled, since its passes read
  // them.
  if (timing == Timing::Thread) thread_ = std::thread([this] { ThreadMain(); });
}

TMidiPlayV::~TMidiPlayV() {
  {
    std::lock_guard lock(mu_);
    // terminate_ is set under the lock so the thread's wait predicate cannot miss it.
    terminate_ = true;
  }
  cv_.notify_all();
  // The join comes before Close, so no pass is running while the port is reset and the members are
  // destroyed.
  if (thread_.joinable()) thread_.join();
  Close();
}

// ---------------------------------------------------------------------------------------
// Song and device

void TMidiPlayV::Load(std::span<const uint8_t> bytes) {
  TMidiV song;
  song.Load(bytes);
  TakeSong(std::move(song));
}

void TMidiPlayV::Load(TStream& stream) {
  TMidiV song;
  song.Load(stream);
  TakeSong(std::move(song));
}

void TMidiPlayV::TakeSong(TMidiV&& song) {
  // Parsed outside the lock; the timer is stopped before the list changes under it.
  std::lock_guard lock(mu_);
  // lastPass_ is left as it is; Play sets it before any pass counts time.
  StopLocked();
  song_ = std::move(song);
  next_ = current_ = 0;
  position_ = 0;
  bpm_ = 120.0;
  for (auto& channel : controllers_) {
    channel.fill(0);
    channel[7] = 127;
  }
}

bool TMidiPlayV::Open(int device) {
  std::lock_guard lock(mu_);
  // Reopening stops playback and closes the old port first. If the open fails, open_ stays false
  // and every later send is skipped.
  if (open_) {
    StopLocked();
    out_.Close();
  }
  open_ = out_.Open(device);
  return open_;
}

void TMidiPlayV::Close() {
  std::lock_guard lock(mu_);
  if (!open_) return;
  StopLocked();
  enabled_ = false;
  out_.Reset();
  out_.Close();
  open_ = false;
}

bool TMidiPlayV::IsOpen() const {
  std::lock_guard lock(mu_);
  return open_;
}

// ---------------------------------------------------------------------------------------
// Playing

size_t TMidiPlayV::TargetIndex(int32_t timeMs) const {
  const auto& ev = song_.Events();
  // The first event at exactly that time...
  for (size_t i = 0; i < ev.size(); ++i) {
    if (ev[i].time == timeMs) return i;
    if (ev[i].time > timeMs) {
      // ...or else the one just before the first later event (0 when the first is later).
      return i == 0 ? 0 : i - 1;
    }
  }
  return 0;  // nothing later: from the beginning
}

void TMidiPlayV::Play(int32_t timeMs) {
  {
    std::lock_guard lock(mu_);
    enabled_ = false;
    const auto& ev = song_.Events();
    const size_t target = TargetIndex(timeMs);
    // Example: with next_ at 5 and a target of 2, all notes go off, next_ returns to 0, and the
    // non-note events 0 and 1 are sent. The target itself goes out on the first pass, once the
    // position passes its time.
    if (target != next_) {
      AllNotesOffLocked();
      if (target < next_) next_ = 0;
      for (; next_ < target; ++next_)
        if (!IsNote(ev[next_])) SendLocked(ev[next_]);
    }
    // The song continues from the time asked for, so the events after it keep their distance
    // from it; a time past the last event starts the song again.
    const bool pastTheEnd = ev.empty() || timeMs > ev.back().time;
    // A negative time starts at position 0, while the chase above still targets index 0.
    position_ = pastTheEnd ? 0 : std::max(timeMs, 0);
    // The first pass measures only the time since this call.
    lastPass_ = now_();
    enabled_ = true;
    // wake_ makes a waiting thread work out its deadline again from the new position.
    wake_ = true;
  }
  cv_.notify_all();
}

void TMidiPlayV::StopLocked() {
  // Calling Stop when nothing is playing sends no all-notes-off messages.
  if (!enabled_) return;
  enabled_ = false;
  wake_ = true;
  AllNotesOffLocked();
}

void TMidiPlayV::Stop() {
  {
    std::lock_guard lock(mu_);
    StopLocked();
  }
  cv_.notify_all();
}

bool TMidiPlayV::IsPlaying() const {
  std::lock_guard lock(mu_);
  return enabled_;
}

bool TMidiPlayV::IsEnd() const {
  std::lock_guard lock(mu_);
  // An empty song counts as ended at once, and a song with repeat on never does.
  return !repeat_ && next_ >= song_.Events().size();
}

int32_t TMidiPlayV::Position() const {
  std::lock_guard lock(mu_);
  return static_cast<int32_t>(std::min<int64_t>(position_, std::numeric_limits<int32_t>::max()));
}

bool TMidiPlayV::Repeat() const {
  std::lock_guard lock(mu_);
  return repeat_;
}

void TMidiPlayV::SetRepeat(bool repeat) {
  std::lock_guard lock(mu_);
  repeat_ = repeat;
}

double TMidiPlayV::Bpm() const {
  std::lock_guard lock(mu_);
  return bpm_;
}

// ---------------------------------------------------------------------------------------
// Controllers and messages

void TMidiPlayV::SetScale(int controller, int32_t percent) {
  // A controller outside 0 to 127 is ignored without any sign.
  if (controller < 0 || controller > 127) return;
  std::lock_guard lock(mu_);
  for (auto& channel : scales_) channel[static_cast<size_t>(controller)] = percent;
  if (enabled_)
    for (int ch = 0; ch < 16; ++ch) SendControllerLocked(ch, controller);
}

void TMidiPlayV::SetVolume(int32_t attenuation) { SetScale(7, MidiVolumeScale(attenuation)); }

int32_t TMidiPlayV::ControllerValue(int channel, int controller) const {
  if (channel < 0 || channel > 15 || controller < 0 || controller > 127) return 0;
  std::lock_guard lock(mu_);
  return controllers_[static_cast<size_t>(channel)][static_cast<size_t>(controller)];
}

int32_t TMidiPlayV::ControllerScale(int channel, int controller) const {
  if (channel < 0 || channel > 15 || controller < 0 || controller > 127) return 0;
  std::lock_guard lock(mu_);
  return scales_[static_cast<size_t>(channel)][static_cast<size_t>(controller)];
}

void TMidiPlayV::SendControllerLocked(int channel, int controller) {
  if (!open_) return;
  const auto ch = static_cast<size_t>(channel), cc = static_cast<size_t>(controller);
  // Example: a value of 100 at a scale of 90 sends 90, and at 200 it sends 127 after the clamp. A
  // negative scale sends 0, and the 64-bit product keeps large percentages from overflowing.
  const int64_t scaled = int64_t{controllers_[ch][cc]} * scales_[ch][cc] / 100;
  const auto value = static_cast<uint8_t>(std::clamp<int64_t>(scaled, 0, 127));
  out_.ShortMessage(static_cast<uint8_t>(0xB0 | channel), static_cast<uint8_t>(controller), value);
}

void TMidiPlayV::SendLocked(const TMidiMsgEvent& e) {
  const auto data = song_.Data(e);
  // e must be an element of song_'s event list, because its index comes from the pointer
  // difference.
  current_ = static_cast<size_t>(&e - song_.Events().data());
  if (e.kind == kMidiShort) {
    // The controller value is stored even while the port is closed, so a later scale change or a
    // reopen sends the song's value.
    if (e.type == kMtControl && data.size() >= 3) {
      const int ch = data[0] & 0x0F, cc = data[1] & 0x7F;
      controllers_[static_cast<size_t>(ch)][static_cast<size_t>(cc)] = data[2] & 0x7F;
      SendControllerLocked(ch, cc);
    } else if (open_) {
      out_.ShortMessage(data[0], data.size() > 1 ? data[1] : 0, data.size() > 2 ? data[2] : 0);
    }
  } else if (e.kind == kMidiSysEx) {
    if (open_) out_.LongMessage(data);
  } else if (e.type == kMtTempo && data.size() >= 5) {
    // The tempo's three bytes follow FF 51 and the length byte: 500000 µs gives 60000000 / 500000
    // = 120 BPM. A tempo of 0 leaves bpm_ unchanged.
    const uint32_t tempo = (uint32_t{data[2]} << 16) | (uint32_t{data[3]} << 8) | data[4];
    if (tempo > 0) bpm_ = 60000000.0 / tempo;
  }
}

void TMidiPlayV::AllNotesOffLocked() {
  if (!open_) return;
  // Controller 123 (0x7B) is sent on each of the 16 channels.
  for (int ch = 0; ch < 16; ++ch) out_.ShortMessage(static_cast<uint8_t>(0xB0 | ch), 0x7B, 0);
}

void TMidiPlayV::AllNotesOff() {
  std::lock_guard lock(mu_);
  AllNotesOffLocked();
}

void TMidiPlayV::SendLong(std::span<const uint8_t> bytes) {
  std::lock_guard lock(mu_);
  if (open_ && !bytes.empty()) out_.LongMessage(bytes);
}

void TMidiPlayV::GMReset() { SendLong(kGmSystemOn); }

// ---------------------------------------------------------------------------------------
// Timer passes

void TMidiPlayV::PassLocked(uint32_t now) {
  if (!enabled_) return;
  const auto& ev = song_.Events();
  // Once every event is sent and repeat is off, position_ and lastPass_ stop moving, so Position
  // stays at the end.
  if (next_ >= ev.size()) return;
  // The cap keeps a stall, or a clock going backwards (which gives a huge unsigned difference),
  // from jumping more than 1000 ms.
  const uint32_t elapsed = std::min(kMaxPassMs, now - lastPass_);
  position_ += elapsed;
  lastPass_ = now;
  // The test is strict, so an event at time 0 goes out on the first pass that moves the position
  // to 1 or more.
  while (next_ < ev.size() && ev[next_].time < position_) {
    // The last event is sent too, so a note ending on the song's last tick ends.
    SendLocked(ev[next_]);
    ++next_;
    if (next_ == ev.size() && repeat_) {
      AllNotesOffLocked();
      next_ = 0;
      // Because the position becomes the first event's time, the while condition fails, and the
      // wrapped song starts on the next pass.
      position_ = ev[0].time;
    }
  }
}

void TMidiPlayV::Pump(uint32_t now) {
  std::lock_guard lock(mu_);
  PassLocked(now);
}

void TMidiPlayV::Advance(uint32_t ms) {
  std::lock_guard lock(mu_);
  while (ms > 0 && enabled_) {
    // Example: Advance(25) makes passes at lastPass_ + 10, + 20 and + 25, using the sequencer's
    // own clock rather than now_.
    const uint32_t step = std::min(ms, kIntervalMs);
    PassLocked(lastPass_ + step);
    ms -= step;
  }
}

uint32_t TMidiPlayV::NextWaitLocked() const {
  const auto& ev = song_.Events();
  if (next_ >= ev.size()) return kIntervalMs;
  // An event goes out on the first pass whose position is past its time.
  const int64_t due = int64_t{ev[next_].time} - position_ + 1;
  return static_cast<uint32_t>(std::clamp<int64_t>(due, 1, kIntervalMs));
}

void TMidiPlayV::ThreadMain() {
  std::unique_lock lock(mu_);
  while (!terminate_) {
    if (!enabled_) {
      // While stopped, the thread sleeps until Play or the destructor changes the state, without a
      // timeout.
      cv_.wait(lock, [this] { return terminate_ || enabled_; });
      wake_ = false;
      continue;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(NextWaitLocked());
    // wake_ is cleared while the lock is still held. Any change made while the thread waits
    // therefore sets it again and cuts the wait short.
    wake_ = false;
    // wait_until returns the predicate's value. True means a state change or termination, so the
    // loop recomputes; false means the deadline passed, so a pass runs.
    if (cv_.wait_until(lock, deadline, [this] { return terminate_ || wake_; })) continue;
    PassLocked(now_());
  }
}

}  // namespace qubo::media
