#pragma once
// The software wave output: a mixer that adds every playing sound buffer into blocks of
// 44100 Hz 16-bit stereo PCM, one sound delay (100 to 500 ms) long, and keeps at most two of
// them queued for the audio device, which pulls them as an AudioSource.
//
// Blocks are made by Fill: the feeding thread calls it every quarter of a sound delay
// (Feed::Thread), or the device's own pulls do just before they take audio (Feed::OnRender,
// deterministic under the headless device). A fill reads each buffer's source outside the
// output's lock, so the main thread never waits for a decoder; it then mixes under the lock
// and drops what it read for a buffer whose position was changed meanwhile.
//
// Locks are always taken in one order: the fill lock, the output lock, the queue lock. The
// device's pulls take only the queue lock (and, with Feed::OnRender, run a fill first).
//
// Conversion to 44100 Hz 16-bit stereo, per source format (PCM only):
//   44100 Hz or 22050 Hz (each frame then written twice), mono (each sample on both sides)
//   or stereo, 8-bit (byte b becomes (b - 128) × 256) or 16-bit; any other format is silent.
// A volume below 255 scales each sample to (s × volume) >> 8; each buffer is added to the
// block with saturation to -32768 ... 32767.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "media/wavefile.h"
#include "platform/audio.h"
#include "platform/platform.h"

namespace qubo {

class TWavOut;

class TWavBuffer {
 public:
  TWavBuffer(TWavOut& out, std::unique_ptr<WaveDecoder> decoder, uint32_t blockBytes);
  TWavBuffer(const TWavBuffer&) = delete;
  TWavBuffer& operator=(const TWavBuffer&) = delete;

  // Every operation takes the output's lock.
  void Play();   // playing, not paused, not ended; mixed from the next block on
  void Pause();  // paused; no longer mixed
  bool IsPlaying();
  bool IsPaused();
  // Ended, and the queued audio has been heard (2 × sound delay + 10 ms since the last mix).
  bool IsEnded();
  // Bytes of the source being heard now: while the last mixed blocks may still be queued,
  // the read position less one sound delay plus the time since that mix, in source bytes.
  int64_t PlayPosition();
  int64_t ReadPosition();
  // Moves the read position, clamped to the data and down to a whole sample frame.
  void Seek(int64_t bytes);
  void SetVolume(int32_t volume);  // 256 = full; negative values are silence
  int32_t Volume();
  void SetRepeat(bool repeat);
  bool Repeat();
  void SetRepeatPos(int64_t bytes);  // clamped and aligned as Seek
  int64_t RepeatPos();

  const WaveFormat& Format() const { return decoder_->Format(); }
  int64_t Size() const { return size_; }
  WaveDecoder& Decoder() { return *decoder_; }
  // Whether the mixer can convert the format at all.
  bool Convertible() const { return rateFactor_ > 0; }

 private:
  friend class TWavOut;

  int64_t Align(int64_t bytes) const;
  bool Mixable() const { return playing_ && !paused_ && !ended_ && rateFactor_ > 0 && size_ > 0; }
  // Reads up to n bytes from pos into scratch_, wrapping at the end when repeat is set;
  // answers the bytes read and sets next to the new read position. Fill thread only.
  int64_t ReadWithRepeat(int64_t pos, bool repeat, int64_t repeatPos, int64_t n, int64_t& next);
  // Converts the whole source frames among the first sourceBytes of scratch_ (only what was
  // read) and adds them to block; false when there are none.
  bool MixInto(int16_t* block, int64_t sourceBytes, int32_t volume) const;

  TWavOut& out_;
  std::unique_ptr<WaveDecoder> decoder_;
  const int64_t size_;
  int rateFactor_ = 0;  // output frames per source frame (1 or 2); 0: not convertible
  std::vector<uint8_t> scratch_;  // one block's worth of source bytes

  // Guarded by the output's lock.
  int64_t readPos_ = 0;
  bool repeat_ = false;
  int64_t repeatPos_ = 0;
  int32_t volume_ = 256;
  bool playing_ = false, paused_ = false, ended_ = false;
  bool mixed_ = false;  // lastMix_ holds a time
  uint32_t lastMix_ = 0;
  uint32_t generation_ = 0;  // bumped by every change a fill in progress must not undo
  bool removed_ = false;
};

class TWavOut : public platform::AudioSource {
 public:
  enum class Feed { Thread, OnRender };
  static constexpr int32_t kMinDelay = 100, kMaxDelay = 500;
  static constexpr int kMinBlockMemories = 4;

  // soundDelayMs is clamped to 100 ... 500. The clock gives the system milliseconds of mixes.
  TWavOut(platform::Clock& clock, int32_t soundDelayMs);
  ~TWavOut() override;  // closes, then frees every buffer
  TWavOut(const TWavOut&) = delete;
  TWavOut& operator=(const TWavOut&) = delete;

  // Opens a stream on the device and, with Feed::Thread, starts the feeding thread. Nothing
  // when already open. False when the device gives no stream: the output stays closed and
  // its buffers make no sound.
  bool Open(platform::AudioDevice& device, Feed feed = Feed::Thread);
  // Stops the thread, drops the queued blocks and closes the stream. Buffers stay (silent)
  // until removed or until the output goes.
  void Close();
  bool IsOpen();

  // The buffer lives until RemoveBuffer or the output's end; it owns the decoder.
  TWavBuffer* AddBuffer(std::unique_ptr<WaveDecoder> decoder);
  void RemoveBuffer(TWavBuffer* buffer);
  size_t BufferCount();

  // One round of the feeding thread: returns finished blocks and queues up to two new ones.
  void Fill();
  // Pulled by the device: queued blocks in order, silence when none.
  void Render(int16_t* out, size_t frames) override;

  // Mixes one block of every mixable buffer into block (BlockBytes() / 2 samples) as a fill
  // does, advancing the buffers; true when any buffer contributed. For benchmarks and tools
  // that drive the mixer without a device.
  bool MixBlock(int16_t* block);

  int32_t SoundDelay() const { return delay_; }
  uint32_t BlockBytes() const { return blockBytes_; }
  uint32_t BlockFrames() const { return blockBytes_ / 4; }
  uint32_t WakeInterval() const { return static_cast<uint32_t>(delay_ / 4); }
  size_t QueuedBlocks();
  size_t BlockMemories();

 private:
  friend class TWavBuffer;

  struct Block {
    std::vector<int16_t> samples;
    size_t consumed = 0;  // frames the device has taken
  };
  struct Pending {
    std::shared_ptr<TWavBuffer> buffer;
    uint32_t generation = 0;
    int64_t pos = 0, repeatPos = 0;
    bool repeat = false;
    int64_t got = 0, next = 0;
  };

  void ThreadMain();
  void StopThread();
  // Under lock_: moves the blocks the device finished back to the free list.
  void ReapLocked();
  Block* TakeFreeLocked();
  bool AnyActiveLocked() const;
  // Picks the mixable buffers (under lock_), reads them (no lock), mixes them (under lock_).
  bool Produce(int16_t* block);

  platform::Clock& clock_;
  const int32_t delay_;
  const uint32_t blockBytes_;

  std::mutex fillLock_;  // one fill at a time; guards pending_
  std::vector<Pending> pending_;

  std::mutex lock_;  // the output: buffers, their state, block memories, the stream
  std::vector<std::shared_ptr<TWavBuffer>> buffers_;
  std::vector<std::unique_ptr<Block>> memories_;
  std::vector<Block*> free_;
  std::unique_ptr<platform::AudioStream> stream_;
  std::atomic<Feed> feed_{Feed::Thread};

  std::mutex queueLock_;  // the device side: queued and finished blocks
  std::vector<Block*> queued_;
  std::vector<Block*> done_;
  std::atomic<bool> open_{false};

  std::mutex threadLock_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace qubo
