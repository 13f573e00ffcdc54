/*
 * Mixes sound buffers into fixed-size blocks of 44100 Hz 16-bit stereo and hands them to an audio
 * device. A TWavBuffer holds one decoder and playback state guarded by its output's lock_.
 * TWavOut::Fill takes a free block, and Produce snapshots the mixable buffers, reads their sources
 * into each buffer's scratch without the lock, then mixes under the lock with the adder that
 * AdderFor picks. Render copies queued blocks out under the queue lock and moves finished ones to
 * done_, which the next fill reaps back to the free list. Generation counts and removed_ let a
 * fill drop reads that Seek, repeat changes, pause or removal made stale.
 */
#include "media/waveout.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "support/errors.h"

namespace qubo {
namespace {

// 44100 frames × 2 channels × 2 bytes.
constexpr uint32_t kOutputBytesPerSecond = 176400;

inline int16_t Saturate(int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, -32768, 32767)); }

template <int Bits>
inline int32_t SampleAt(const uint8_t* p) {
  if constexpr (Bits == 8) {
    // Unsigned 8-bit is centred on 128: byte 0 gives -32768, 128 gives 0, 255 gives 32512.
    return (static_cast<int32_t>(p[0]) - 128) * 256;
  } else {
    // Two little-endian bytes read as a signed 16-bit sample.
    return static_cast<int16_t>(static_cast<uint16_t>(p[0] | p[1] << 8));
  }
}

// Adds frames source frames to block, each written Factor times, scaled when Scale is set.
template <int Bits, int Channels, int Factor, bool Scale>
void AddFrames(int16_t* block, const uint8_t* src, int64_t frames, int32_t volume) {
  if constexpr (Bits == 16 && Channels == 2 && Factor == 1) {
    // The block's own layout: sample by sample, eight at a time where SSE2 is there
    // (saturating adds; the scaled product kept in 32 bits before its shift).
    const int64_t n = frames * 2;
    int64_t i = 0;
#if defined(__SSE2__)
    // Scale is only set below 255, so the min never changes a scaling volume; it keeps the value
    // within a 16-bit lane.
    const __m128i vol = _mm_set1_epi16(static_cast<int16_t>(std::min(volume, 255)));
    for (; i + 8 <= n; i += 8) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * i));
      if constexpr (Scale) {
        // mullo and mulhi give the low and high halves of each signed 16 × 16 product; unpacking
        // them yields full 32-bit products, and shifting by 8 matches the scalar (v × volume) >>
        // 8, so 20000 × 128 gives 10000.
        const __m128i lo = _mm_mullo_epi16(v, vol), hi = _mm_mulhi_epi16(v, vol);
        v = _mm_packs_epi32(_mm_srai_epi32(_mm_unpacklo_epi16(lo, hi), 8), _mm_srai_epi32(_mm_unpackhi_epi16(lo, hi), 8));
      }
      __m128i* out = reinterpret_cast<__m128i*>(block + i);
      _mm_storeu_si128(out, _mm_adds_epi16(_mm_loadu_si128(out), v));
    }
#endif
    // The samples left after the last whole group of eight, or all of them without SSE2.
    for (; i < n; ++i) {
      int32_t v = static_cast<int16_t>(static_cast<uint16_t>(src[2 * i] | src[2 * i + 1] << 8));
      if constexpr (Scale) v = (v * volume) >> 8;
      block[i] = Saturate(block[i] + v);
    }
  } else {
    constexpr int kStep = Channels * Bits / 8;
    for (int64_t i = 0; i < frames; ++i, src += kStep) {
      int32_t l = SampleAt<Bits>(src);
      // Mono puts the one sample on both sides.
      int32_t r = Channels == 2 ? SampleAt<Bits>(src + Bits / 8) : l;
      if constexpr (Scale) {
        l = (l * volume) >> 8;
        r = (r * volume) >> 8;
      }
      // Factor 2 writes each 22050 Hz frame twice, which fills the 44100 Hz block at the same
      // speed.
      for (int k = 0; k < Factor; ++k) {
        block[0] = Saturate(block[0] + l);
        block[1] = Saturate(block[1] + r);
        block += 2;
      }
    }
  }
}

using AddFn = void (*)(int16_t*, const uint8_t*, int64_t, int32_t);

template <bool Scale>
AddFn AdderOf(bool eight, bool stereo, int factor) {
  // Any factor other than 1 takes the doubling adders; callers pass only RateFactor's 1 or 2.
  if (factor == 1) {
    if (eight) return stereo ? &AddFrames<8, 2, 1, Scale> : &AddFrames<8, 1, 1, Scale>;
    return stereo ? &AddFrames<16, 2, 1, Scale> : &AddFrames<16, 1, 1, Scale>;
  }
  if (eight) return stereo ? &AddFrames<8, 2, 2, Scale> : &AddFrames<8, 1, 2, Scale>;
  return stereo ? &AddFrames<16, 2, 2, Scale> : &AddFrames<16, 1, 2, Scale>;
}

AddFn AdderFor(const WaveFormat& f, int factor, bool scale) {
  const bool eight = f.bitsPerSample == 8;
  const bool stereo = f.channels == 2;
  return scale ? AdderOf<true>(eight, stereo, factor) : AdderOf<false>(eight, stereo, factor);
}

// Output frames per source frame: 1 at 44100 Hz, 2 at 22050 Hz; 0 for a format the mixer
// cannot convert.
int RateFactor(const WaveFormat& f) {
  if (f.formatTag != kWaveFormatPcm) return 0;
  if (f.channels != 1 && f.channels != 2) return 0;
  if (f.bitsPerSample != 8 && f.bitsPerSample != 16) return 0;
  // Mono 8-bit needs a block align of 1, and stereo 16-bit needs 4; anything else is silent.
  if (f.blockAlign != f.channels * f.bitsPerSample / 8) return 0;
  if (f.samplesPerSec == 44100) return 1;
  if (f.samplesPerSec == 22050) return 2;
  return 0;
}

// round(bits per sample × ms × channels × samples per second / 8000).
int64_t SourceBytesOfMs(const WaveFormat& f, int64_t ms) {
  const int64_t n = static_cast<int64_t>(f.bitsPerSample) * ms * f.channels * f.samplesPerSec;
  // 16 bits, 200 ms, 2 channels, 44100 Hz: 282240000 / 8000 = 35280 bytes.
  return (n + 4000) / 8000;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// TWavBuffer

TWavBuffer::TWavBuffer(TWavOut& out, std::unique_ptr<WaveDecoder> decoder, uint32_t blockBytes)
    : out_(out), decoder_(std::move(decoder)), size_(std::max<int64_t>(decoder_->Size(), 0)) {
  rateFactor_ = RateFactor(decoder_->Format());
  if (rateFactor_ > 0) {
    // Sized so one read fills one block: 17640 block bytes are 4410 output frames; at 22050 Hz
    // mono 16-bit that is 2205 source frames, 4410 scratch bytes.
    const uint32_t frames = blockBytes / 4 / static_cast<uint32_t>(rateFactor_);
    scratch_.resize(static_cast<size_t>(frames) * decoder_->Format().blockAlign);
  }
}

int64_t TWavBuffer::Align(int64_t bytes) const {
  bytes = std::clamp<int64_t>(bytes, 0, size_);
  // The floor of 1 keeps the modulo defined for a memory decoder whose format has a block align of
  // 0; with align 4, 1003 becomes 1000.
  const int64_t align = std::max<int64_t>(decoder_->Format().blockAlign, 1);
  return bytes - bytes % align;
}

void TWavBuffer::Play() {
  std::lock_guard<std::mutex> lock(out_.lock_);
  playing_ = true;
  paused_ = false;
  // readPos_ is left as it is, so a buffer played again after its end must be sought first or it
  // ends again on the next fill.
  ended_ = false;
}

void TWavBuffer::Pause() {
  std::lock_guard<std::mutex> lock(out_.lock_);
  paused_ = true;
}

bool TWavBuffer::IsPlaying() {
  std::lock_guard<std::mutex> lock(out_.lock_);
  return playing_;
}

bool TWavBuffer::IsPaused() {
  std::lock_guard<std::mutex> lock(out_.lock_);
  return paused_;
}

bool TWavBuffer::IsEnded() {
  std::lock_guard<std::mutex> lock(out_.lock_);
  if (!ended_ || !mixed_) return false;
  // Unsigned subtraction stays correct across a wrap of the millisecond counter.
  const uint32_t since = out_.clock_.SystemMilliseconds() - lastMix_;
  // With a 200 ms delay the sound counts as heard 410 ms after its last mix.
  return since > static_cast<uint32_t>(2 * out_.delay_ + 10);
}

// While the last mixed blocks are still queued, the sound heard lies one sound delay behind
// the read position, plus the time since that mix.
int64_t TWavBuffer::PlayPosition() {
  std::lock_guard<std::mutex> lock(out_.lock_);
  if (!mixed_) return readPos_;
  const uint32_t since = out_.clock_.SystemMilliseconds() - lastMix_;
  // After two delays no block from the last mix can still be queued, so the read position is what
  // is heard.
  if (since > static_cast<uint32_t>(2 * out_.delay_)) return readPos_;
  const WaveFormat& f = decoder_->Format();
  // At 44100 Hz 16-bit stereo with a 200 ms delay, 50 ms after a mix: readPos_ - 35280 + 8820.
  const int64_t pos = readPos_ - SourceBytesOfMs(f, out_.delay_) + SourceBytesOfMs(f, since);
  return std::clamp<int64_t>(pos, 0, size_);
}

int64_t TWavBuffer::ReadPosition() {
  std::lock_guard<std::mutex> lock(out_.lock_);
  return readPos_;
}

void TWavBuffer::Seek(int64_t bytes) {
  std::lock_guard<std::mutex> lock(out_.lock_);
  readPos_ = Align(bytes);
  // A fill reading from the old position sees the changed generation and drops its result.
  ++generation_;
}

void TWavBuffer::SetVolume(int32_t volume) {
  std::lock_guard<std::mutex> lock(out_.lock_);
  volume_ = volume;
}

int32_t TWavBuffer::Volume() {
  std::lock_guard<std::mutex> lock(out_.lock_);
  return volume_;
}

void TWavBuffer::SetRepeat(bool repeat) {
  std::lock_guard<std::mutex> lock(out_.lock_);
  // Bumped only on a real change, so setting the same value does not waste a fill's read.
  if (repeat_ != repeat) ++generation_;
  repeat_ = repeat;
}

bool TWavBuffer::Repeat() {
  std::lock_guard<std::mutex> lock(out_.lock_);
  return repeat_;
}

void TWavBuffer::SetRepeatPos(int64_t bytes) {
  std::lock_guard<std::mutex> lock(out_.lock_);
  const int64_t aligned = Align(bytes);
  if (aligned != repeatPos_) ++generation_;
  repeatPos_ = aligned;
}

int64_t TWavBuffer::RepeatPos() {
  std::lock_guard<std::mutex> lock(out_.lock_);
  return repeatPos_;
}

int64_t TWavBuffer::ReadWithRepeat(int64_t pos, bool repeat, int64_t repeatPos, int64_t n, int64_t& next) {
  // Scratch holds one block's worth; an unconvertible buffer has empty scratch and reads nothing.
  n = std::min<int64_t>(n, static_cast<int64_t>(scratch_.size()));
  int64_t got = 0;
  bool progress = true;  // something was read since the last wrap
  while (got < n) {
    const int64_t r = decoder_->ReadAt(pos, scratch_.data() + got, n - got);
    if (r > 0) {
      got += r;
      pos += r;
      progress = true;
      continue;
    }
    // The end of the data: loop to the repeat position, unless that gave nothing either
    // (a repeat position at the very end would loop for ever).
    if (!repeat || !progress) break;
    // With repeat on and pos at the end, ReadAt returns 0, so reading resumes at repeatPos to fill
    // the rest of the block.
    pos = repeatPos;
    progress = false;
  }
  // A read that stops exactly at the end wraps too: a repeating sound whose length is a
  // whole number of blocks would otherwise count as ended.
  if (repeat && pos >= size_ && repeatPos < size_) pos = repeatPos;
  next = pos;
  return got;
}

bool TWavBuffer::MixInto(int16_t* block, int64_t sourceBytes, int32_t volume) const {
  const WaveFormat& f = decoder_->Format();
  // A trailing partial frame in what was read is left out of the mix.
  const int64_t frames = sourceBytes / f.blockAlign;  // only what was read is converted
  if (frames <= 0) return false;
  // Volumes 255 and above add samples unscaled.
  const bool scale = volume < 255;
  // A negative volume is scaled by 0, adding zeros while still counting as a contribution.
  AdderFor(f, rateFactor_, scale)(block, scratch_.data(), frames, std::max<int32_t>(volume, 0));
  return true;
}

// ---------------------------------------------------------------------------------------
// TWavOut

TWavOut::TWavOut(platform::Clock& clock, int32_t soundDelayMs)
    : clock_(clock),
      delay_(std::clamp(soundDelayMs, kMinDelay, kMaxDelay)),
      // Whole pairs of frames, so that a 22050 Hz source fills a block exactly.
      blockBytes_((static_cast<uint32_t>(delay_) * kOutputBytesPerSecond / 1000) & ~7u) {}

TWavOut::~TWavOut() {
  // Closing first stops every fill; the buffers are swapped out under the lock so their decoders
  // are destroyed after it is released.
  Close();
  std::vector<std::shared_ptr<TWavBuffer>> gone;
  {
    std::lock_guard<std::mutex> lock(lock_);
    gone.swap(buffers_);
  }
}

bool TWavOut::Open(platform::AudioDevice& device, Feed feed) {
  {
    std::lock_guard<std::mutex> lock(lock_);
    if (open_) return true;
    // At least four blocks exist before the device can pull; more are made on demand by
    // TakeFreeLocked.
    while (memories_.size() < kMinBlockMemories) {
      memories_.push_back(std::make_unique<Block>());
      memories_.back()->samples.assign(blockBytes_ / 2, 0);
      free_.push_back(memories_.back().get());
    }
    feed_ = feed;
  }
  // No lock held: a device may pull (and fill) as soon as the stream exists.
  std::unique_ptr<platform::AudioStream> stream = device.OpenStream(*this, BlockFrames());
  if (!stream) return false;
  {
    std::lock_guard<std::mutex> lock(lock_);
    stream_ = std::move(stream);
    // Until open_ is set, a fill run by an early device pull returns at once, and Render gives
    // silence.
    open_ = true;
  }
  // With Feed::OnRender no thread is started; the device's pulls drive Fill.
  if (feed == Feed::Thread) {
    stop_ = false;
    thread_ = std::thread(&TWavOut::ThreadMain, this);
  }
  return true;
}

void TWavOut::Close() {
  StopThread();
  std::unique_ptr<platform::AudioStream> stream;
  {
    std::lock_guard<std::mutex> lock(lock_);
    open_ = false;
    stream = std::move(stream_);
    std::lock_guard<std::mutex> q(queueLock_);
    for (Block* b : queued_) free_.push_back(b);
    for (Block* b : done_) free_.push_back(b);
    queued_.clear();
    done_.clear();
    for (Block* b : free_) b->consumed = 0;
  }
  // Outside every lock: closing waits for a pull in progress, which takes the queue lock.
  stream.reset();
}

bool TWavOut::IsOpen() { return open_; }

void TWavOut::ThreadMain() {
  std::unique_lock<std::mutex> lock(threadLock_);
  while (!stop_) {
    // The wait ends early only when stop_ is set; a timeout, every 50 ms for a 200 ms delay, runs
    // one fill.
    if (wake_.wait_for(lock, std::chrono::milliseconds(WakeInterval()), [this] { return stop_; })) break;
    // Filling without threadLock_ lets StopThread set stop_ without waiting for the fill.
    lock.unlock();
    Fill();
    lock.lock();
  }
}

void TWavOut::StopThread() {
  // No thread exists under Feed::OnRender or before Open.
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(threadLock_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

TWavBuffer* TWavOut::AddBuffer(std::unique_ptr<WaveDecoder> decoder) {
  if (!decoder) throw FormatError(kSoundDataError);
  // The buffer and its scratch are made before the lock is taken.
  auto buffer = std::make_shared<TWavBuffer>(*this, std::move(decoder), blockBytes_);
  std::lock_guard<std::mutex> lock(lock_);
  buffers_.push_back(buffer);
  return buffer.get();
}

void TWavOut::RemoveBuffer(TWavBuffer* buffer) {
  std::shared_ptr<TWavBuffer> gone;  // freed after the lock, or by a fill still reading it
  std::lock_guard<std::mutex> lock(lock_);
  for (auto it = buffers_.begin(); it != buffers_.end(); ++it) {
    if (it->get() == buffer) {
      // A fill still reading this buffer sees removed_ and drops what it read.
      buffer->removed_ = true;
      gone = std::move(*it);
      buffers_.erase(it);
      break;
    }
  }
}

size_t TWavOut::BufferCount() {
  std::lock_guard<std::mutex> lock(lock_);
  return buffers_.size();
}

size_t TWavOut::QueuedBlocks() {
  std::lock_guard<std::mutex> q(queueLock_);
  return queued_.size();
}

size_t TWavOut::BlockMemories() {
  std::lock_guard<std::mutex> lock(lock_);
  return memories_.size();
}

void TWavOut::ReapLocked() {
  std::lock_guard<std::mutex> q(queueLock_);
  for (Block* b : done_) {
    // Reset so the device starts a reused block at its first frame.
    b->consumed = 0;
    free_.push_back(b);
  }
  done_.clear();
}

TWavOut::Block* TWavOut::TakeFreeLocked() {
  if (free_.empty()) {
    memories_.push_back(std::make_unique<Block>());
    memories_.back()->samples.assign(blockBytes_ / 2, 0);
    return memories_.back().get();
  }
  Block* b = free_.back();
  free_.pop_back();
  return b;
}

bool TWavOut::AnyActiveLocked() const {
  for (const auto& b : buffers_) {
    // Ended or unconvertible buffers still count here; Produce then mixes nothing and Fill returns
    // the block to the free list.
    if (b->playing_ && !b->paused_) return true;
  }
  return false;
}

bool TWavOut::Produce(int16_t* block) {
  {
    std::lock_guard<std::mutex> lock(lock_);
    pending_.clear();
    for (const auto& b : buffers_) {
      if (!b->Mixable()) continue;  // only buffers that play: not paused, not ended
      Pending p;
      p.buffer = b;
      p.generation = b->generation_;
      p.pos = b->readPos_;
      p.repeat = b->repeat_;
      p.repeatPos = b->repeatPos_;
      pending_.push_back(std::move(p));
    }
  }
  // Reading (decoding) without the output's lock.
  for (Pending& p : pending_) {
    TWavBuffer& b = *p.buffer;
    // The decoder may block here; the main thread can meanwhile change state, which the generation
    // check catches.
    p.got = b.ReadWithRepeat(p.pos, p.repeat, p.repeatPos, static_cast<int64_t>(b.scratch_.size()), p.next);
  }
  bool contributed = false;
  {
    std::lock_guard<std::mutex> lock(lock_);
    // Zeroed under the lock, after the reads, since only this fill holds the block.
    std::memset(block, 0, blockBytes_);
    const uint32_t now = clock_.SystemMilliseconds();
    for (Pending& p : pending_) {
      TWavBuffer& b = *p.buffer;
      // Moved, paused or removed while it was read: what was read is dropped.
      if (b.removed_ || b.generation_ != p.generation || !b.Mixable()) continue;
      b.readPos_ = p.next;
      if (b.MixInto(block, p.got, b.volume_)) contributed = true;
      // Without repeat a read that reached the end marks the buffer ended; with repeat
      // ReadWithRepeat has already wrapped pos.
      b.ended_ = b.readPos_ >= b.size_;
      // The time IsEnded and PlayPosition count from.
      b.lastMix_ = now;
      b.mixed_ = true;
    }
  }
  pending_.clear();
  return contributed;
}

void TWavOut::Fill() {
  std::lock_guard<std::mutex> fill(fillLock_);
  // Two rounds keep at most two blocks queued: an empty queue gets two, a queue of one gets one.
  for (int round = 0; round < 2; ++round) {
    Block* block = nullptr;
    {
      std::lock_guard<std::mutex> lock(lock_);
      if (!open_) return;
      ReapLocked();
      {
        std::lock_guard<std::mutex> q(queueLock_);
        // With two or more blocks still queued no new block is needed.
        if (queued_.size() > 1) return;
      }
      if (!AnyActiveLocked()) return;
      block = TakeFreeLocked();
    }
    const bool contributed = Produce(block->samples.data());
    std::lock_guard<std::mutex> lock(lock_);
    std::lock_guard<std::mutex> q(queueLock_);
    block->consumed = 0;
    // open_ is checked again because Close may have run during Produce; a block with no
    // contribution is not queued, so silence is never queued.
    if (contributed && open_) {
      queued_.push_back(block);
    } else {
      free_.push_back(block);
    }
  }
}

void TWavOut::Render(int16_t* out, size_t frames) {
  const size_t blockFrames = BlockFrames();
  // Only with Feed::OnRender does the pull itself fill.
  const bool fills = feed_ == Feed::OnRender;
  if (fills) Fill();
  size_t done = 0;
  bool refilled = false;
  while (done < frames) {
    {
      std::lock_guard<std::mutex> q(queueLock_);
      while (done < frames && !queued_.empty()) {
        Block* b = queued_.front();
        // Frames are taken across pulls: with 4410-frame blocks and 1024-frame pulls, the fifth
        // pull finishes the first block after 314 frames and takes 710 from the next.
        const size_t n = std::min(frames - done, blockFrames - b->consumed);
        std::memcpy(out + 2 * done, b->samples.data() + 2 * b->consumed, n * 4);
        b->consumed += n;
        done += n;
        if (b->consumed >= blockFrames) {
          // Finished blocks wait in done_ until a fill, which holds lock_, reaps them.
          queued_.erase(queued_.begin());
          done_.push_back(b);
        }
      }
    }
    if (done >= frames) break;
    // One more fill per pull, in case the queue emptied mid-pull.
    if (fills && !refilled) {
      refilled = true;
      Fill();
      continue;
    }
    // Four bytes per frame: what the queue could not supply is silence.
    std::memset(out + 2 * done, 0, (frames - done) * 4);
    break;
  }
}

bool TWavOut::MixBlock(int16_t* block) {
  // The fill lock keeps this from running alongside Fill, which shares pending_.
  std::lock_guard<std::mutex> fill(fillLock_);
  return Produce(block);
}

}  // namespace qubo
