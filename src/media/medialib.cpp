/*
 * Implements the media library's sound, Wmp-family and decoder-stream calls over platform decoders
 * and TMediaVoice objects, with the movie calls in medialib_movie.cpp. Each Add opens a decoder
 * over an InputOf view of the caller's stream, or over a private copy of the bytes, and only then
 * takes a handle from NextHandle. It stores the result in one of the handle-keyed maps. Voices run
 * end callbacks that Post onto events_ under eventsLock_, and the ProcessEvent calls first advance
 * device-less voices in IdleVoices, then Take their family's events. Decoder streams have no voice
 * and hand decoded PCM out as bytes, keeping a one-frame carry so reads need not end on frame
 * boundaries.
 */
#include "media/medialib.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "media/medialib_movie.h"
#include "storage/rangestreams.h"

namespace qubo {

namespace {

// The nominal ring a sound is decoded into, for the buffer position calls: one second.
constexpr int32_t kRingBytes = 44100 * 4;

// Saturates instead of wrapping, so a length of 3,000,000,000 ms comes back as 2147483647.
int32_t ToI32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// A single mutex shared by every non-range stream, built on first use; the seek and the read below
// must not interleave across the device thread and the movie workers.
std::mutex& PlainStreamLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

// The lambdas hold a raw pointer to the stream, so it has to outlive every decoder built on this
// input.
platform::MediaInput InputOf(TStream& stream) {
  platform::MediaInput in;
  // Range streams read at an explicit position and keep no shared cursor, so they take no lock.
  if (auto* range = dynamic_cast<TRangeStream*>(&stream)) {
    in.size = [range] { return range->GetSize(); };
    in.readAt = [range](int64_t pos, void* buf, int64_t n) { return range->ReadAt(pos, buf, n); };
    return in;
  }
  TStream* s = &stream;
  in.size = [s] {
    std::lock_guard<std::mutex> hold(PlainStreamLock());
    return s->GetSize();
  };
  in.readAt = [s](int64_t pos, void* buf, int64_t n) -> int64_t {
    std::lock_guard<std::mutex> hold(PlainStreamLock());
    // A negative position or a seek that lands elsewhere reads nothing and answers 0, so the
    // decoder sees a short read.
    if (pos < 0 || s->Seek(pos, SeekOrigin::Begin) != pos) return 0;
    return s->Read(buf, n);
  };
  return in;
}

struct TQuboMediaLib::Sound {
  // Null for sounds opened over a caller's stream.
  std::shared_ptr<const std::vector<uint8_t>> keep;  // the bytes of a copied file
  std::unique_ptr<TMediaVoice> voice;
};

struct TQuboMediaLib::PcmStream {
  std::unique_ptr<platform::AudioDecoder> decoder;
  int64_t pos = 0;  // bytes
  // One stereo 16-bit frame, 4 bytes, kept when a read ended partway through it.
  int16_t carry[2] = {0, 0};  // the frame a read ended inside
  int carryAt = 4;            // bytes of carry already delivered (4: none waiting)
};

TQuboMediaLib::TQuboMediaLib(platform::AudioDevice* device, platform::Clock& clock, Options options)
    : device_(device), clock_(clock), options_(options) {
  // Starts the idle measurement at construction, so the first IdleVoices counts only time since
  // then.
  idleAt_ = clock_.Milliseconds();
}

TQuboMediaLib::~TQuboMediaLib() {
  // Movies first: their workers and sound tracks go before the streams' owners do.
  movies_.clear();
  // Decoder streams own only their decoders and have no voice, so their position in this order is
  // not tied to the device.
  ogg_.clear();
  wmp_.clear();
  pcm_.clear();
}

// Throws MediaError when both decoders fail; every caller catches it and returns handle 0.
std::unique_ptr<platform::AudioDecoder> TQuboMediaLib::OpenSound(platform::MediaInput input, bool isOgg) {
  if (isOgg) {
    try {
      // input is not moved into the Vorbis attempt, so the general decoder below still gets it
      // when this one throws.
      return platform::OpenVorbisDecoder(input);
    } catch (const platform::MediaError&) {
      // Not Vorbis after all (another codec in Ogg, or a misnamed file): the general path.
    }
  }
  return platform::OpenFFmpegAudioDecoder(std::move(input));
}

uint32_t TQuboMediaLib::AddSound(std::map<uint32_t, std::unique_ptr<Sound>>& family, MediaFamily kind,
                                 std::unique_ptr<platform::AudioDecoder> decoder,
                                 std::shared_ptr<const std::vector<uint8_t>> keep) {
  // The decoder is already open here, so a failed open never uses up a handle.
  const uint32_t h = NextHandle();
  auto sound = std::make_unique<Sound>();
  sound->keep = std::move(keep);
  // The callback may run on the device's thread, which is why Post locks; it names this sound's
  // family and handle.
  sound->voice = std::make_unique<TMediaVoice>(std::move(decoder), [this, kind, h] { Post(kind, h); });
  // device_ may be null; the voice is then advanced by IdleVoices instead.
  sound->voice->Attach(device_);
  family[h] = std::move(sound);
  lastError_.clear();
  return h;
}

// Called from the voices' callbacks, on whatever thread they run.
void TQuboMediaLib::Post(MediaFamily family, uint32_t h) {
  std::lock_guard<std::mutex> hold(eventsLock_);
  events_.push_back({family, h});
}

std::vector<MediaEvent> TQuboMediaLib::Take(MediaFamily family) {
  std::vector<MediaEvent> out;
  std::lock_guard<std::mutex> hold(eventsLock_);
  // stable_partition keeps the relative order inside both groups; with [Ogg 1, Wmp 2, Ogg 3] and
  // Ogg asked, out gets [Ogg 1, Ogg 3] and events_ keeps [Wmp 2].
  auto keep = std::stable_partition(events_.begin(), events_.end(), [&](const MediaEvent& e) { return e.family != family; });
  out.assign(keep, events_.end());
  events_.erase(keep, events_.end());
  return out;
}

// Converts the milliseconds since the last call into 44100 Hz frames and keeps the fraction. For
// example, 16 ms gives 705600 thousandths, so 705 frames with 600 carried; a following 17 ms gives
// 750300, so 750 frames with 300 carried.
void TQuboMediaLib::IdleVoices() {
  const uint64_t now = clock_.Milliseconds();
  // A clock that went backwards counts as no time and only moves the mark.
  const uint64_t ms = now > idleAt_ ? now - idleAt_ : 0;
  idleAt_ = now;
  if (ms == 0) return;
  // Gaps longer than 10 s, such as after a stall, count as 10 s so the frame count stays bounded.
  const uint64_t milli = std::min<uint64_t>(ms, 10000) * 44100 + idleCarry_;
  const size_t frames = static_cast<size_t>(milli / 1000);
  idleCarry_ = milli % 1000;
  for (auto* family : {&ogg_, &wmp_})
    for (auto& [h, s] : *family)
      if (!s->voice->HasStream()) s->voice->Idle(frames);
  IdleMovieVoices(frames);
}

TQuboMediaLib::Sound* TQuboMediaLib::FindOgg(uint32_t h) {
  auto it = ogg_.find(h);
  return it == ogg_.end() ? nullptr : it->second.get();
}

TQuboMediaLib::Sound* TQuboMediaLib::FindWmp(uint32_t h) {
  auto it = wmp_.find(h);
  return it == wmp_.end() ? nullptr : it->second.get();
}

// ---- Ogg ----

uint32_t TQuboMediaLib::quboOggmanAdd(TStream& stream, bool isOgg) {
  try {
    // On failure the handle is 0 and the decoder's message is kept for quboGetErrorID.
    return AddSound(ogg_, MediaFamily::Ogg, OpenSound(InputOf(stream), isOgg), nullptr);
  } catch (const platform::MediaError& e) {
    lastError_ = e.what();
    return 0;
  }
}

// Erasing destroys the voice; an unknown handle does nothing.
void TQuboMediaLib::quboOggmanDel(uint32_t h) { ogg_.erase(h); }

std::vector<MediaEvent> TQuboMediaLib::quboOggmanProcessEvent() {
  // Idle first, so a device-less sound that reaches its end in this step has its event queued
  // before Take collects it.
  IdleVoices();
  return Take(MediaFamily::Ogg);
}

void TQuboMediaLib::quboOggmanRestore() {
  // Attaches every voice again to the same device pointer, paused or playing alike.
  for (auto& [h, s] : ogg_) s->voice->Attach(device_);
}

// The calls shared by the two sound families.
#define QUBO_SOUND_CALLS(Family, Find)                                                                     \
  bool TQuboMediaLib::qubo##Family##Play(uint32_t h) {                                                    \
    Sound* s = Find(h);                                                                                    \
    if (!s) return false;                                                                                  \
    s->voice->Play();                                                                                      \
    return true;                                                                                           \
  }                                                                                                        \
  bool TQuboMediaLib::qubo##Family##Pause(uint32_t h) {                                                   \
    Sound* s = Find(h);                                                                                    \
    if (!s) return false;                                                                                  \
    s->voice->Pause();                                                                                     \
    return true;                                                                                           \
  }                                                                                                        \
  int32_t TQuboMediaLib::qubo##Family##GetLen(uint32_t h) {                                               \
    Sound* s = Find(h);                                                                                    \
    return s ? ToI32(MsOfFrames(s->voice->LengthFrames())) : 0;                                            \
  }                                                                                                        \
  int32_t TQuboMediaLib::qubo##Family##GetPosition(uint32_t h) {                                          \
    Sound* s = Find(h);                                                                                    \
    return s ? ToI32(MsOfFrames(s->voice->PositionFrames())) : 0;                                          \
  }                                                                                                        \
  void TQuboMediaLib::qubo##Family##SetPosition(uint32_t h, int32_t ms) {                                 \
    if (Sound* s = Find(h)) s->voice->SetPositionFrames(FramesOfMs(ms));                                   \
  }                                                                                                        \
  int32_t TQuboMediaLib::qubo##Family##GetBuffPos(uint32_t h) {                                           \
    Sound* s = Find(h);                                                                                    \
    return s ? static_cast<int32_t>(s->voice->PositionFrames() * 4 % kRingBytes) : 0;                      \
  }                                                                                                        \
  int32_t TQuboMediaLib::qubo##Family##GetBuffSize(uint32_t h) { return Find(h) ? kRingBytes : 0; }       \
  int32_t TQuboMediaLib::qubo##Family##GetWritePos(uint32_t h) {                                          \
    Sound* s = Find(h);                                                                                    \
    return s ? static_cast<int32_t>(s->voice->DecodedFrames() * 4 % kRingBytes) : 0;                       \
  }                                                                                                        \
  int32_t TQuboMediaLib::qubo##Family##GetPan(uint32_t h) {                                               \
    Sound* s = Find(h);                                                                                    \
    return s ? s->voice->Pan() : 0;                                                                        \
  }                                                                                                        \
  void TQuboMediaLib::qubo##Family##SetPan(uint32_t h, int32_t pan) {                                     \
    if (Sound* s = Find(h)) s->voice->SetPan(pan);                                                         \
  }                                                                                                        \
  int32_t TQuboMediaLib::qubo##Family##GetVol(uint32_t h) {                                               \
    Sound* s = Find(h);                                                                                    \
    return s ? s->voice->Volume() : 0;                                                                     \
  }                                                                                                        \
  void TQuboMediaLib::qubo##Family##SetVol(uint32_t h, int32_t vol) {                                     \
    if (Sound* s = Find(h)) s->voice->SetVolume(vol);                                                      \
  }                                                                                                        \
  bool TQuboMediaLib::qubo##Family##GetAutoRepeat(uint32_t h) {                                           \
    Sound* s = Find(h);                                                                                    \
    return s && s->voice->AutoRepeat();                                                                    \
  }                                                                                                        \
  void TQuboMediaLib::qubo##Family##SetAutoRepeat(uint32_t h, bool on) {                                  \
    if (Sound* s = Find(h)) s->voice->SetAutoRepeat(on);                                                   \
  }                                                                                                        \
  bool TQuboMediaLib::qubo##Family##IsEnd(uint32_t h) {                                                   \
    Sound* s = Find(h);                                                                                    \
    return s && s->voice->IsEnd();                                                                         \
  }                                                                                                        \
  bool TQuboMediaLib::qubo##Family##IsPaused(uint32_t h) {                                                \
    Sound* s = Find(h);                                                                                    \
    return s && s->voice->IsPaused();                                                                      \
  }                                                                                                        \
  bool TQuboMediaLib::qubo##Family##IsPlaying(uint32_t h) {                                               \
    Sound* s = Find(h);                                                                                    \
    return s && s->voice->IsPlaying();                                                                     \
  }

// Each expansion defines the shared calls for one family over its Find. Buffer positions are
// playback and decode progress in bytes, 4 per frame, taken modulo the one-second ring. For
// example, frame 50000 is 200000 bytes, and 200000 % 176400 gives 23600.
QUBO_SOUND_CALLS(Ogg, FindOgg)
QUBO_SOUND_CALLS(Wmp, FindWmp)
#undef QUBO_SOUND_CALLS

int32_t TQuboMediaLib::quboOggGetRepeatPos(uint32_t h) {
  Sound* s = FindOgg(h);
  // Only the Ogg family has a repeat point; it is stored in frames and answered in ms.
  return s ? ToI32(MsOfFrames(s->voice->RepeatFrame())) : 0;
}

void TQuboMediaLib::quboOggSetRepeatPos(uint32_t h, int32_t ms) {
  if (Sound* s = FindOgg(h)) s->voice->SetRepeatFrame(FramesOfMs(ms));
}

// ---- Windows-Media-class sounds ----

uint32_t TQuboMediaLib::quboWmpmanAdd(const void* data, int64_t size) {
  // Rejects the input before anything is copied or a handle is taken.
  if (!data || size <= 0) {
    lastError_ = "no data";
    return 0;
  }
  // The bytes are copied, so the caller's buffer may go as soon as this returns. The readAt lambda
  // and Sound::keep both share the copy, which lives as long as the longer of them.
  auto bytes = std::make_shared<const std::vector<uint8_t>>(static_cast<const uint8_t*>(data),
                                                            static_cast<const uint8_t*>(data) + size);
  platform::MediaInput in;
  in.size = [bytes] { return static_cast<int64_t>(bytes->size()); };
  in.readAt = [bytes](int64_t pos, void* buf, int64_t n) -> int64_t {
    const int64_t total = static_cast<int64_t>(bytes->size());
    // Reads at or past the end give 0. Otherwise n is clipped to what remains: with 1000 bytes,
    // position 900 and n 256, 100 bytes are copied.
    if (pos < 0 || pos >= total || n <= 0) return 0;
    n = std::min(n, total - pos);
    std::memcpy(buf, bytes->data() + pos, static_cast<size_t>(n));
    return n;
  };
  try {
    // This family always uses the general decoder and never tries Vorbis.
    return AddSound(wmp_, MediaFamily::Wmp, platform::OpenFFmpegAudioDecoder(std::move(in)), bytes);
  } catch (const platform::MediaError& e) {
    lastError_ = e.what();
    return 0;
  }
}

void TQuboMediaLib::quboWmpmanDel(uint32_t h) { wmp_.erase(h); }

std::vector<MediaEvent> TQuboMediaLib::quboWmpmanProcessEvent() {
  IdleVoices();
  return Take(MediaFamily::Wmp);
}

void TQuboMediaLib::quboWmpmanRestore() {
  for (auto& [h, s] : wmp_) s->voice->Attach(device_);
}

// ---- decoder streams ----

uint32_t TQuboMediaLib::quboOggStrmanAdd(TStream& stream, bool isOgg) {
  try {
    auto p = std::make_unique<PcmStream>();
    // No voice and no device: the decoder is pulled only by quboOggStrRead.
    p->decoder = OpenSound(InputOf(stream), isOgg);
    const uint32_t h = NextHandle();
    pcm_[h] = std::move(p);
    lastError_.clear();
    return h;
  } catch (const platform::MediaError& e) {
    lastError_ = e.what();
    return 0;
  }
}

void TQuboMediaLib::quboOggStrmanDel(uint32_t h) { pcm_.erase(h); }

// 16-bit stereo makes each frame 4 bytes, so 1000 frames give 4000 bytes.
int64_t TQuboMediaLib::quboOggStrGetSize(uint32_t h) {
  auto it = pcm_.find(h);
  return it == pcm_.end() ? 0 : it->second->decoder->LengthFrames() * 4;
}

// Fills the buffer in three steps: first the bytes of a carried frame, then whole frames from the
// decoder, then a final partial frame. For example, with n = 10 and nothing carried, 2 frames give
// 8 bytes. A third frame is then read into carry, 2 of its bytes are delivered and carryAt becomes
// 2, so the next read starts with the other 2 bytes.
int64_t TQuboMediaLib::quboOggStrRead(uint32_t h, void* buffer, int64_t n) {
  auto it = pcm_.find(h);
  if (it == pcm_.end() || !buffer || n <= 0) return 0;
  PcmStream& p = *it->second;
  auto* out = static_cast<uint8_t*>(buffer);
  int64_t done = 0;
  // The rest of a frame an earlier read ended inside.
  while (done < n && p.carryAt < 4) out[done++] = reinterpret_cast<const uint8_t*>(p.carry)[p.carryAt++];
  // Frames are decoded 2048 at a time into this 8192-byte stack block.
  int16_t block[2048 * 2];
  while (n - done >= 4) {
    const size_t want = static_cast<size_t>(std::min<int64_t>((n - done) / 4, 2048));
    const size_t got = p.decoder->Read(block, want);
    std::memcpy(out + done, block, got * 4);
    done += static_cast<int64_t>(got) * 4;
    // A short read from the decoder ends the loop, and the call may then return fewer than n
    // bytes.
    if (got < want) break;
  }
  // Reached only when 1 to 3 bytes remain to fill and the decoder still yields a frame.
  if (n - done > 0 && n - done < 4 && p.decoder->Read(p.carry, 1) == 1) {
    p.carryAt = 0;
    while (done < n) out[done++] = reinterpret_cast<const uint8_t*>(p.carry)[p.carryAt++];
  }
  // pos counts bytes handed out, carried bytes included, so it can stand mid-frame.
  p.pos += done;
  return done;
}

int64_t TQuboMediaLib::quboOggStrGetPos(uint32_t h) {
  auto it = pcm_.find(h);
  return it == pcm_.end() ? 0 : it->second->pos;
}

int64_t TQuboMediaLib::quboOggStrSetPos(uint32_t h, int64_t pos) {
  auto it = pcm_.find(h);
  if (it == pcm_.end()) return 0;
  PcmStream& p = *it->second;
  const int64_t frames = p.decoder->LengthFrames();
  // The target is clamped to the data and rounded down to a whole frame: 10 becomes frame 2 (byte
  // 8), -5 becomes 0.
  const int64_t frame = std::clamp<int64_t>(pos, 0, frames * 4) / 4;
  if (p.decoder->Seek(frame)) {
    p.pos = frame * 4;
    // A successful seek drops any carried bytes. A failed seek leaves pos and the carry as they
    // were, and that old pos is returned.
    p.carryAt = 4;
  }
  return p.pos;
}

int32_t TQuboMediaLib::quboOggStrGetLen(uint32_t h) {
  auto it = pcm_.find(h);
  return it == pcm_.end() ? 0 : ToI32(MsOfFrames(it->second->decoder->LengthFrames()));
}

bool TQuboMediaLib::quboOggStrGetFormat(uint32_t h, TWaveFormat& format) {
  if (pcm_.find(h) == pcm_.end()) return false;
  // Every known handle answers the default TWaveFormat.
  format = TWaveFormat{};
  return true;
}

}  // namespace qubo
