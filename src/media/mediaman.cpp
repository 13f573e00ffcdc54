/*
 * Manages media items by kind: WMP, Ogg/wave, CD audio, MIDI and video. Each kind has a manager
 * that owns its items, and most items forward calls to library handles. Wave items feed a shared
 * wave output instead. TMediaManagers builds the library and every manager, routes a new sound to
 * a manager by file extension, and fans pause, resume and enable calls out to them. Sources come
 * from the virtual file system or from disk through OpenMediaSource. Manager-wide pause records in
 * pauseMark which items to restart, and Play on a disabled manager only sets that mark. Tick pumps
 * library events and, in deterministic mode, drives MIDI from the clock.
 */
#include "media/mediaman.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <mutex>

#include "platform/mediadecode.h"
#include "storage/bigstreams.h"
#include "storage/folderresolve.h"
#include "storage/rangestreams.h"
#include "support/errors.h"

namespace qubo {

namespace {

// Locale-independent: only the 26 ASCII capitals change.
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The lower-cased extension of the last component, with its dot ("" when none).
std::string ExtensionOf(std::string_view name) {
  // Both separators count: "bgm\\a.b\\x.OGG" gives ".ogg", while "dir.x/file" gives "" because its
  // dot lies before the last slash.
  const size_t slash = name.find_last_of("\\/");
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  std::string ext(name.substr(dot));
  for (char& c : ext) c = LowerAscii(c);
  return ext;
}

bool IsOggName(std::string_view name) { return ExtensionOf(name) == ".ogg"; }

int32_t ClampToI32(int64_t v) {
  // Saturates rather than wrapping: 3000000000 becomes INT32_MAX.
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// The decoded PCM of compressed sound as positional reads for the wave output. Reads come
// from the mixer's thread; the decoder is sought only when a read does not follow the last.
class TDecodedWave : public WaveDecoder {
 public:
  // For Ogg names the Vorbis decoder is tried first and its failure is swallowed so the FFmpeg
  // decoder can try. Any failure of the fallback becomes FormatError.
  TDecodedWave(std::unique_ptr<TStream> stream, bool isOgg) : stream_(std::move(stream)) {
    platform::MediaInput input = InputOf(*stream_);
    try {
      if (isOgg) {
        try {
          decoder_ = platform::OpenVorbisDecoder(input);
        } catch (const platform::MediaError&) {
        }
      }
      if (!decoder_) decoder_ = platform::OpenFFmpegAudioDecoder(input);
    } catch (const platform::MediaError&) {
      throw FormatError(kSoundDataError);
    }
    // Four bytes per frame, matching the n / 4 frames read into int16 samples below; a negative
    // length gives size 0, so every read returns nothing.
    size_ = std::max<int64_t>(0, decoder_->LengthFrames()) * 4;
  }
  const WaveFormat& Format() const override { return format_; }
  int64_t Size() const override { return size_; }
  int64_t ReadAt(int64_t pos, void* buffer, int64_t n) override {
    std::lock_guard<std::mutex> hold(lock_);
    // Position and count are cut down to whole frames, so byte 4103 reads from frame 1025 (byte
    // 4100). The count is also trimmed so the read stops at size_.
    pos = std::clamp<int64_t>(pos, 0, size_) & ~int64_t{3};
    n = std::min(n, size_ - pos) & ~int64_t{3};
    if (n <= 0) return 0;
    // Seeks only when a read does not continue from where the last one stopped; a failed seek
    // yields 0 bytes.
    if (decoder_->Position() != pos / 4 && !decoder_->Seek(pos / 4)) return 0;
    const size_t got = decoder_->Read(static_cast<int16_t*>(buffer), static_cast<size_t>(n / 4));
    return static_cast<int64_t>(got) * 4;
  }

 private:
  std::unique_ptr<TStream> stream_;
  std::unique_ptr<platform::AudioDecoder> decoder_;
  WaveFormat format_{};
  int64_t size_ = 0;
  std::mutex lock_;
};

}  // namespace

MediaKind MediaKindOf(std::string_view fileName) {
  const std::string ext = ExtensionOf(fileName);
  // Note that ".wav" is routed to the Ogg manager. The case-sensitive "CD_" prefix is checked only
  // after the extensions, so "CD_3.ogg" is Ogg.
  if (ext == ".mid" || ext == ".sgt") return MediaKind::Midi;
  if (ext == ".wma" || ext == ".asf" || ext == ".wmv") return MediaKind::Wmp;
  if (ext == ".ogg" || ext == ".wav") return MediaKind::Ogg;
  if (fileName.size() >= 3 && fileName.substr(0, 3) == "CD_") return MediaKind::Cdda;
  return MediaKind::None;
}

int32_t WaveOutVolume(int32_t attenuation) {
  // Maps -5000...0 linearly onto 0...256: -2500 gives 2500 × 256 / 5000 = 128, and anything below
  // -5000 gives 0. Positive values are not capped at 256 and only saturate at INT32_MAX.
  const int64_t v = std::clamp<int64_t>(attenuation, -5000, 0x7FFFFFFF);
  return ClampToI32((v + 5000) * 256 / 5000);
}

std::unique_ptr<TStream> OpenMediaSource(TVrFileManager* vfs, std::string_view name) {
  // A name counts as a disk path when there is no virtual file system, when it starts with a
  // separator, or when it has a drive colon.
  const bool onDisk = !vfs || (!name.empty() && (name[0] == '\\' || name[0] == '/')) ||
                      (name.size() >= 2 && name[1] == ':');
  if (!onDisk) return vfs->OpenRange(name);
  // The drive letter is dropped and separators become '/', so "C:\\bgm\\a.ogg" becomes
  // "/bgm/a.ogg" after conversion from Cp932.
  std::string path = Cp932ToHostName(name.size() >= 2 && name[1] == ':' ? name.substr(2) : name);
  std::replace(path.begin(), path.end(), '\\', '/');
  std::error_code ec;
  // A missing or non-regular file throws QuboError naming the original name.
  if (path.empty() || !std::filesystem::is_regular_file(path, ec)) throw QuboError(MissingFileMessage(name));
  return std::make_unique<TFileRangeStream>(path, 0, 0);
}

// ---- TDMediaManager ----

TDMediaItem* TDMediaManager::Append(std::unique_ptr<TDMediaItem> item) {
  // The manager owns each item; the returned pointer stays valid until Remove or Clear.
  items_.push_back(std::move(item));
  return items_.back().get();
}

bool TDMediaManager::Contains(const TDMediaItem* item) const {
  return std::any_of(items_.begin(), items_.end(), [&](const auto& p) { return p.get() == item; });
}

void TDMediaManager::Remove(TDMediaItem* item) {
  // Items are matched by pointer; an unknown pointer is ignored.
  auto it = std::find_if(items_.begin(), items_.end(), [&](const auto& p) { return p.get() == item; });
  if (it == items_.end()) return;
  // Removing sees the item still listed. The item is destroyed only after it has left items_, when
  // doomed goes out of scope.
  Removing(item);
  std::unique_ptr<TDMediaItem> doomed = std::move(*it);
  items_.erase(it);
}

// Each pass removes the last item, so removal runs back to front until the list is empty.
void TDMediaManager::Clear() {
  while (!items_.empty()) Remove(items_.back().get());
}

void TDMediaManager::PauseAll() {
  // Does nothing while disabled or already paused, so a second call cannot overwrite the marks.
  if (!enabled_ || paused_) return;
  paused_ = true;
  for (auto& item : items_) {
    // Every item's mark is rewritten here: running items get true and are paused, all others get
    // false.
    item->pauseMark = item->IsPlaying() && !item->IsPaused() && !item->IsEnd();
    if (item->pauseMark) item->Pause();
  }
}

// Restarts only the items marked by PauseAll or by Play on a disabled manager.
void TDMediaManager::ResumeAll() {
  if (!enabled_ || !paused_) return;
  paused_ = false;
  for (auto& item : items_) {
    if (!item->pauseMark) continue;
    item->pauseMark = false;
    item->Play();
  }
}

void TDMediaManager::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  if (!enabled) {
    // Must pause before clearing the flag, because PauseAll returns at once on a disabled manager.
    PauseAll();
    enabled_ = false;
  } else {
    // Set first so that ResumeAll runs, and so the items' Play calls pass their Enabled check.
    enabled_ = true;
    ResumeAll();
  }
}

// ---- WMP ----

TDMediaItem* TWmpManager::Add(const std::string& fileName) {
  std::unique_ptr<TStream> source = OpenMediaSource(vfs_, fileName);
  const int64_t size = source->GetSize();
  // The whole file is read into memory for the library; a negative size gives an empty buffer.
  std::vector<uint8_t> data(static_cast<size_t>(std::max<int64_t>(0, size)));
  source->Seek(0, SeekOrigin::Begin);
  if (!data.empty()) source->ReadBuffer(data.data(), static_cast<int64_t>(data.size()));
  return Append(std::make_unique<TWmpItem>(*this, data));
}

TWmpItem::TWmpItem(TWmpManager& manager, const std::vector<uint8_t>& data) : TDMediaItem(manager), lib_(manager.Lib()) {
  h_ = lib_.quboWmpmanAdd(data.data(), static_cast<int64_t>(data.size()));
  length_ = lib_.quboWmpGetLen(h_);
  // A failed add is recorded in failure_ rather than thrown, unlike video items.
  if (h_ == 0) failure_ = lib_.quboGetErrorID();
}

TWmpItem::~TWmpItem() { lib_.quboWmpmanDel(h_); }
bool TWmpItem::GetAutoRepeat() { return lib_.quboWmpGetAutoRepeat(h_); }
void TWmpItem::SetAutoRepeat(bool on) { lib_.quboWmpSetAutoRepeat(h_, on); }
int32_t TWmpItem::GetPan() { return lib_.quboWmpGetPan(h_); }
int32_t TWmpItem::GetVol() { return lib_.quboWmpGetVol(h_); }
void TWmpItem::SetPan(int32_t p) { lib_.quboWmpSetPan(h_, p); }
void TWmpItem::SetVol(int32_t v) { lib_.quboWmpSetVol(h_, v); }
int32_t TWmpItem::GetPosition() { return lib_.quboWmpGetPosition(h_); }
void TWmpItem::SetPosition(int32_t ms) {
  lib_.quboWmpSetPosition(h_, std::max(0, ms));
  // Clearing endSeen_ lets a later end be reported again.
  endSeen_ = false;
}
bool TWmpItem::IsEnd() {
  // Reports the end once: true on the first call after the library reports it (or when there is no
  // handle), then false until SetPosition.
  if (endSeen_ || (h_ != 0 && !lib_.quboWmpIsEnd(h_))) return false;
  endSeen_ = true;
  return true;
}
bool TWmpItem::IsPlaying() { return lib_.quboWmpIsPlaying(h_); }
bool TWmpItem::IsPaused() { return lib_.quboWmpIsPaused(h_); }
void TWmpItem::Play() {
  // While disabled, Play only marks the item, so enabling the manager starts it through ResumeAll.
  if (!manager_.Enabled()) {
    pauseMark = true;
    return;
  }
  lib_.quboWmpPlay(h_);
}
void TWmpItem::Pause() { lib_.quboWmpPause(h_); }

// ---- Ogg ----

TOggManager::TOggManager(TQuboMediaLib& lib, TVrFileManager* vfs, platform::AudioDevice* device,
                         platform::Clock& clock, bool useLibrary, int32_t soundDelayMs, bool feedOnRender)
    : lib_(lib),
      vfs_(vfs),
      device_(device),
      wavOut_(clock, soundDelayMs),
      useLibrary_(useLibrary),
      feedOnRender_(feedOnRender) {}

TOggManager::~TOggManager() {
  // Items must go first, because wave items remove their buffers from wavOut_ as they are
  // destroyed.
  Clear();
  wavOut_.Close();
}

TDMediaItem* TOggManager::Add(const std::string& fileName) {
  std::unique_ptr<TStream> source = OpenMediaSource(vfs_, fileName);
  const bool isOgg = IsOggName(fileName);
  // Uses the shared wave output only when the library is off, a device exists and the output
  // opens; otherwise the library plays the sound.
  if (!useLibrary_ && device_ && wavOut_.Open(*device_, feedOnRender_ ? TWavOut::Feed::OnRender : TWavOut::Feed::Thread))
    return Append(std::make_unique<TOggWaveItem>(*this, wavOut_, std::move(source), isOgg));
  return Append(std::make_unique<TOggItem>(*this, lib_, std::move(source), isOgg));
}

TOggItem::TOggItem(TDMediaManager& manager, TQuboMediaLib& lib, std::unique_ptr<TStream> stream, bool isOgg)
    : TCustomOggItem(manager), lib_(lib), stream_(std::move(stream)) {
  h_ = lib_.quboOggmanAdd(*stream_, isOgg);
  length_ = lib_.quboOggGetLen(h_);
}

TOggItem::~TOggItem() { lib_.quboOggmanDel(h_); }
bool TOggItem::GetAutoRepeat() { return lib_.quboOggGetAutoRepeat(h_); }
void TOggItem::SetAutoRepeat(bool on) { lib_.quboOggSetAutoRepeat(h_, on); }
int32_t TOggItem::GetRepeatPos() { return lib_.quboOggGetRepeatPos(h_); }
void TOggItem::SetRepeatPos(int32_t ms) { lib_.quboOggSetRepeatPos(h_, ms); }
int32_t TOggItem::GetPan() { return lib_.quboOggGetPan(h_); }
int32_t TOggItem::GetVol() { return lib_.quboOggGetVol(h_); }
void TOggItem::SetPan(int32_t p) { lib_.quboOggSetPan(h_, p); }
void TOggItem::SetVol(int32_t v) { lib_.quboOggSetVol(h_, v); }
int32_t TOggItem::GetPosition() { return lib_.quboOggGetPosition(h_); }
void TOggItem::SetPosition(int32_t ms) { lib_.quboOggSetPosition(h_, std::max(0, ms)); }
// An item without a handle counts as ended.
bool TOggItem::IsEnd() { return h_ == 0 || lib_.quboOggIsEnd(h_); }
// A paused item does not count as playing.
bool TOggItem::IsPlaying() { return lib_.quboOggIsPlaying(h_) && !lib_.quboOggIsPaused(h_); }
bool TOggItem::IsPaused() { return lib_.quboOggIsPaused(h_); }
void TOggItem::Play() {
  if (!manager_.Enabled()) {
    pauseMark = true;
    return;
  }
  lib_.quboOggPlay(h_);
}
void TOggItem::Pause() { lib_.quboOggPause(h_); }

TOggWaveItem::TOggWaveItem(TDMediaManager& manager, TWavOut& out, std::unique_ptr<TStream> stream, bool isOgg)
    : TCustomOggItem(manager), out_(out) {
  std::unique_ptr<WaveDecoder> decoder;
  // Ogg data is decoded to PCM; other data (".wav") goes to the wave file decoder.
  if (isOgg)
    decoder = std::make_unique<TDecodedWave>(std::move(stream), true);
  else
    decoder = std::make_unique<TWaveFileDecoder>(std::move(stream));
  bytesPerSecond_ = decoder->Format().BytesPerSecond();
  // A zero byte rate is rejected here, which also keeps the divisions in BytesToMs away from zero.
  if (bytesPerSecond_ <= 0) throw FormatError(kSoundDataError);
  length_ = ClampToI32(decoder->LengthMs());
  buffer_ = out_.AddBuffer(std::move(decoder));
}

TOggWaveItem::~TOggWaveItem() {
  if (buffer_) out_.RemoveBuffer(buffer_);
}

// Example: 16-bit stereo at 44100 Hz is 176400 bytes per second, so 1500 ms gives 264600 bytes.
// The result is not aligned to a block and saturates above 9e18.
int64_t TOggWaveItem::MsToBytes(int32_t ms) const {
  const double bytes = static_cast<double>(ms) * static_cast<double>(bytesPerSecond_) / 1000.0;
  return bytes >= 9.0e18 ? INT64_MAX : std::llround(bytes);
}

int32_t TOggWaveItem::BytesToMs(int64_t bytes) const {
  // 176400 bytes at that rate give 1000 ms; the result saturates to the int32 range.
  return ClampToI32(std::llround(static_cast<double>(bytes) * 1000.0 / static_cast<double>(bytesPerSecond_)));
}

bool TOggWaveItem::GetAutoRepeat() { return buffer_->Repeat(); }
void TOggWaveItem::SetAutoRepeat(bool on) { buffer_->SetRepeat(on); }
int32_t TOggWaveItem::GetRepeatPos() { return BytesToMs(buffer_->RepeatPos()); }
void TOggWaveItem::SetRepeatPos(int32_t ms) { buffer_->SetRepeatPos(MsToBytes(std::max(0, ms))); }
void TOggWaveItem::SetVol(int32_t v) {
  vol_ = v;
  buffer_->SetVolume(WaveOutVolume(v));
}
int32_t TOggWaveItem::GetPosition() { return BytesToMs(buffer_->PlayPosition()); }
void TOggWaveItem::SetPosition(int32_t ms) { buffer_->Seek(MsToBytes(std::max(0, ms))); }
// Looping happens here: a repeating buffer that has ended is restarted only when IsEnd is polled,
// and the end is then reported as false.
bool TOggWaveItem::IsEnd() {
  if (!buffer_) return true;
  if (!buffer_->IsEnded()) return false;
  if (buffer_->Repeat()) {
    buffer_->Play();
    return false;
  }
  return true;
}
// Counts as playing only when neither paused nor ended.
bool TOggWaveItem::IsPlaying() { return buffer_->IsPlaying() && !buffer_->IsPaused() && !buffer_->IsEnded(); }
void TOggWaveItem::Play() {
  // Same disabled-manager rule as the other items.
  if (!manager_.Enabled()) {
    pauseMark = true;
    return;
  }
  buffer_->Play();
  paused_ = false;
}
void TOggWaveItem::Pause() {
  buffer_->Pause();
  paused_ = true;
}

// ---- Video ----

TVideoItem* TVideoManager::Add(const std::string& fileName, bool captured) {
  // The stream is opened exactly as for sounds. Relative names are also joined to the virtual base
  // folder, so the library gets a path next to the stream.
  std::unique_ptr<TStream> source = OpenMediaSource(vfs_, fileName);
  std::string path = fileName;
  if (vfs_ && !(fileName.size() >= 1 && (fileName[0] == '\\' || fileName[0] == '/')) &&
      !(fileName.size() >= 2 && fileName[1] == ':'))
    path = vfs_->BaseFolder() + Cp932ToHostName(fileName);
  auto item = std::make_unique<TDsVideoItem>(*this, lib_, path, std::move(source), captured);
  // Append returns the pointer it was given, which is the TDsVideoItem just made.
  return static_cast<TVideoItem*>(Append(std::move(item)));
}

void TVideoManager::Update() {
  // The pictures just drawn are released first, so the next ones wait for the next paint.
  for (int i = 0; i < Count(); ++i) static_cast<TVideoItem*>(Item(i))->EndFrame();
  lib_.quboVidmanUpdate();
}

TDsVideoItem::TDsVideoItem(TVideoManager& manager, TQuboMediaLib& lib, const std::string& path,
                           std::unique_ptr<TStream> stream, bool captured)
    : TVideoItem(manager), lib_(lib), stream_(std::move(stream)) {
  h_ = lib_.quboVidmanAdd(path, *stream_, captured);
  // Unlike WMP items, a failed add throws with the library's error ID, so no item is kept.
  if (h_ == 0) throw QuboError(lib_.quboGetErrorID());
}

TDsVideoItem::~TDsVideoItem() { lib_.quboVidmanDel(h_); }
bool TDsVideoItem::GetAutoRepeat() { return lib_.quboVideoGetAutoRepeat(h_); }
void TDsVideoItem::SetAutoRepeat(bool on) { lib_.quboVideoSetAutoRepeat(h_, on); }
int32_t TDsVideoItem::GetPan() { return lib_.quboVideoGetPan(h_); }
int32_t TDsVideoItem::GetVol() { return lib_.quboVideoGetVol(h_); }
void TDsVideoItem::SetPan(int32_t p) { lib_.quboVideoSetPan(h_, p); }
void TDsVideoItem::SetVol(int32_t v) { lib_.quboVideoSetVol(h_, v); }
int32_t TDsVideoItem::GetPosition() { return lib_.quboVideoGetPosition(h_); }
void TDsVideoItem::SetPosition(int32_t ms) { lib_.quboVideoSetPosition(h_, std::max(0, ms)); }
int32_t TDsVideoItem::GetLength() { return lib_.quboVideoGetLen(h_); }
bool TDsVideoItem::IsEnd() { return lib_.quboVideoIsEnd(h_); }
bool TDsVideoItem::IsPlaying() { return lib_.quboVideoIsPlaying(h_); }
bool TDsVideoItem::IsPaused() { return lib_.quboVideoIsPaused(h_); }
void TDsVideoItem::Play() { lib_.quboVideoPlay(h_); }
void TDsVideoItem::Pause() { lib_.quboVideoPause(h_); }
int32_t TDsVideoItem::GetSourceHeight() { return lib_.quboVideoGetSourceHeight(h_); }
int32_t TDsVideoItem::GetSourceWidth() { return lib_.quboVideoGetSourceWidth(h_); }
bool TDsVideoItem::GetVisible() { return lib_.quboVideoGetVisible(h_); }
void TDsVideoItem::SetVisible(bool on) { lib_.quboVideoSetVisible(h_, on); }
bool TDsVideoItem::NeedPaint() { return lib_.quboVideoNeedPaint(h_); }
void TDsVideoItem::SetRect(const TRect& dest, const TRect& clip) { lib_.quboVideoSetRect(h_, dest, clip); }
const TMovieFrame* TDsVideoItem::GetDC() { return lib_.quboVideoGetDC(h_); }
// Releases the picture handed out by GetDC; Update calls it for each item before the library's
// update.
void TDsVideoItem::EndFrame() { lib_.quboVideoReleaseDC(h_); }

// ---- TMediaManagers ----

TMediaManagers::TMediaManagers(platform::Clock& clock, const Options& options) : clock_(clock), options_(options) {
  // The library comes first because every manager keeps a reference to it; deterministic mode
  // turns off its threaded option.
  lib_ = std::make_unique<TQuboMediaLib>(options.device, clock, TQuboMediaLib::Options{!options.deterministic});
  // MIDI audio gets its own device stream of 1024 frames when both a device and a MIDI source
  // exist.
  if (options.device && options.midiAudio) midiStream_ = options.device->OpenStream(*options.midiAudio, 1024);
  wmp_ = std::make_unique<TWmpManager>(*lib_, options.vfs);
  ogg_ = std::make_unique<TOggManager>(*lib_, options.vfs, options.device, clock, options.useLibrary,
                                       options.soundDelayMs, options.deterministic);
  cdda_ = std::make_unique<TCddaManager>(*lib_, options.vfs);
  using Timing = media::TMidiPlayV::Timing;
  media::TMidiPlayV::TimeSource now;
  // Deterministic mode drives MIDI manually from the clock and feeds the Ogg output on render. The
  // lambda keeps a reference to clock, which must outlive the MIDI manager. Otherwise `now` stays
  // empty and MIDI times itself on a thread.
  if (options.deterministic) now = [&clock] { return clock.SystemMilliseconds(); };
  midi_ = std::make_unique<TMidiManager>(options.vfs, options.midiOut,
                                         options.deterministic ? Timing::Manual : Timing::Thread, now);
  video_ = std::make_unique<TVideoManager>(*lib_, options.vfs);
}

TMediaManagers::~TMediaManagers() {
  // Managers and their items are destroyed before the MIDI stream and the library they call into.
  video_.reset();
  midi_.reset();
  cdda_.reset();
  ogg_.reset();
  wmp_.reset();
  midiStream_.reset();
  lib_.reset();
}

TDMediaItem* TMediaManagers::AddSound(const std::string& fileName) {
  // Unknown kinds return null without opening the file.
  switch (MediaKindOf(fileName)) {
    case MediaKind::Midi: return midi_->Add(fileName);
    case MediaKind::Wmp: return wmp_->Add(fileName);
    case MediaKind::Ogg: return ogg_->Add(fileName);
    case MediaKind::Cdda: return cdda_->Add(fileName);
    case MediaKind::None: break;
  }
  return nullptr;
}

void TMediaManagers::Remove(TDMediaItem* item) {
  // Null or unknown items are ignored; the first manager that holds the item removes it.
  if (!item) return;
  for (TDMediaManager* m : {static_cast<TDMediaManager*>(wmp_.get()), static_cast<TDMediaManager*>(ogg_.get()),
                            static_cast<TDMediaManager*>(cdda_.get()), static_cast<TDMediaManager*>(midi_.get()),
                            static_cast<TDMediaManager*>(video_.get())})
    if (m->Contains(item)) return m->Remove(item);
}

void TMediaManagers::PauseAll() {
  wmp_->PauseAll();
  ogg_->PauseAll();
  cdda_->PauseAll();
  midi_->PauseAll();
  video_->PauseAll();
}

void TMediaManagers::ResumeAll() {
  wmp_->ResumeAll();
  ogg_->ResumeAll();
  cdda_->ResumeAll();
  midi_->ResumeAll();
  video_->ResumeAll();
}

void TMediaManagers::SetEnabled(bool enabled) {
  // Covers the four sound managers; the video manager is not touched.
  wmp_->SetEnabled(enabled);
  ogg_->SetEnabled(enabled);
  cdda_->SetEnabled(enabled);
  midi_->SetEnabled(enabled);
}

void TMediaManagers::Tick() {
  lib_->quboOggmanProcessEvent();
  lib_->quboWmpmanProcessEvent();
  lib_->quboVidmanProcessEvent();
  // Without deterministic mode MIDI runs on its own timing thread and is not pumped here.
  if (options_.deterministic) midi_->Pump(clock_.SystemMilliseconds());
}

void TMediaManagers::UpdateVideo() { video_->Update(); }

}  // namespace qubo
