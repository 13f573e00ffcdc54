#pragma once
// The media managers and their items. Every sound, tune or movie a component plays is an
// item with one set of operations (play, pause, position, length, volume, pan, repeat),
// owned by the manager of the technique that plays it:
//   TWmpManager    Windows-Media-class files, through the media library;
//   TOggManager    Ogg Vorbis and wave files, through the media library or the wave output;
//   TCddaManager   CD audio tracks, played from track files of the game folder;
//   TMidiManager   standard MIDI files, through the one sequencer;
//   TVideoManager  movies, through the media library.
// TMediaManagers holds all five and everything they share (media library, wave output,
// sequencer); the host owns one, ticks it and drops it at shutdown.
//
// Volumes are attenuations in hundredths of a decibel (0 full, negative quieter). A missing
// sound device never stops anything: sounds then keep time by the clock and end as usual.
//
// Everything here runs on the main thread.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "media/medialib.h"
#include "media/midiplayv.h"
#include "media/waveout.h"
#include "platform/audio.h"
#include "platform/midiout.h"
#include "platform/platform.h"
#include "storage/vrfiles.h"
#include "support/stream.h"

namespace qubo {

class TDMediaManager;

// The manager a file name asks for (lower-cased extension, or "CD_" for CD tracks).
enum class MediaKind { None, Midi, Wmp, Ogg, Cdda };
MediaKind MediaKindOf(std::string_view fileName);

// Wave-output volume (256 = full) of an attenuation: ((max(v, -5000) + 5000) × 256) div 5000.
int32_t WaveOutVolume(int32_t attenuation);

// Opens the bytes of a media file: a name beginning with a backslash, a slash or a drive
// ("X:") is a file on disk, anything else a game file of vfs (a file on disk too without one).
// Raises "%s:ファイルがありません" when there is nothing to open.
std::unique_ptr<TStream> OpenMediaSource(TVrFileManager* vfs, std::string_view name);

class TDMediaItem {
 public:
  explicit TDMediaItem(TDMediaManager& manager) : manager_(manager) {}
  virtual ~TDMediaItem() = default;
  TDMediaItem(const TDMediaItem&) = delete;
  TDMediaItem& operator=(const TDMediaItem&) = delete;

  virtual bool GetAutoRepeat() { return false; }
  virtual void SetAutoRepeat(bool) {}
  virtual int32_t GetRepeatPos() { return 0; }  // ms
  virtual void SetRepeatPos(int32_t) {}
  virtual int32_t GetPan() { return 0; }
  virtual int32_t GetVol() { return 0; }
  virtual void SetPan(int32_t) {}
  virtual void SetVol(int32_t) {}
  virtual int32_t GetPosition() { return 0; }  // ms
  virtual void SetPosition(int32_t) {}
  virtual int32_t GetLength() { return 0; }  // ms
  virtual bool IsEnd() { return false; }
  virtual bool IsPlaying() { return false; }
  virtual bool IsPaused() { return false; }
  virtual void Play() {}
  virtual void Pause() {}
  // The file could not be decoded: the item makes no sound and reports its end as soon as
  // it is asked, so that whatever waits for it goes on.
  virtual bool Undecodable() { return false; }

  TDMediaManager& Manager() const { return manager_; }
  // Set by the manager's PauseAll for the items it paused (and by Play while disabled).
  bool pauseMark = false;

 protected:
  TDMediaManager& manager_;
};

// An ordered list owning its items, with the enabled and paused flags.
class TDMediaManager {
 public:
  TDMediaManager() = default;
  virtual ~TDMediaManager() = default;
  TDMediaManager(const TDMediaManager&) = delete;
  TDMediaManager& operator=(const TDMediaManager&) = delete;

  // Frees item when it belongs to this manager.
  void Remove(TDMediaItem* item);
  void Clear();
  int Count() const { return static_cast<int>(items_.size()); }
  TDMediaItem* Item(int i) const { return items_.at(static_cast<size_t>(i)).get(); }
  bool Contains(const TDMediaItem* item) const;

  // Pauses the items that play (marking them); ResumeAll plays the marked ones again.
  void PauseAll();
  void ResumeAll();
  // Disabling pauses everything; enabling resumes what was paused or asked to play meanwhile.
  void SetEnabled(bool enabled);
  bool Enabled() const { return enabled_; }
  bool Paused() const { return paused_; }

 protected:
  TDMediaItem* Append(std::unique_ptr<TDMediaItem> item);
  // Called before an item is freed (items still in the list).
  virtual void Removing(TDMediaItem*) {}

 private:
  std::vector<std::unique_ptr<TDMediaItem>> items_;
  bool enabled_ = true;
  bool paused_ = false;
};

// ---------------------------------------------------------------------------------------
// Windows-Media-class sounds

class TWmpManager : public TDMediaManager {
 public:
  explicit TWmpManager(TQuboMediaLib& lib, TVrFileManager* vfs) : lib_(lib), vfs_(vfs) {}
  ~TWmpManager() override { Clear(); }
  // The whole file is copied into memory and handed to the library.
  TDMediaItem* Add(const std::string& fileName);
  void Restore() { lib_.quboWmpmanRestore(); }
  TQuboMediaLib& Lib() { return lib_; }

 private:
  TQuboMediaLib& lib_;
  TVrFileManager* vfs_;
};

class TWmpItem : public TDMediaItem {
 public:
  TWmpItem(TWmpManager& manager, const std::vector<uint8_t>& data);
  ~TWmpItem() override;
  bool GetAutoRepeat() override;
  void SetAutoRepeat(bool on) override;
  int32_t GetPan() override;
  int32_t GetVol() override;
  void SetPan(int32_t p) override;
  void SetVol(int32_t v) override;
  int32_t GetPosition() override;
  void SetPosition(int32_t ms) override;  // negatives become 0; the end is reported again
  int32_t GetLength() override { return length_; }
  bool IsEnd() override;  // true once per end (an undecodable file is at its end)
  bool IsPlaying() override;
  bool IsPaused() override;
  void Play() override;
  void Pause() override;
  bool Undecodable() override { return h_ == 0; }
  // Why the library refused the file (empty when it took it).
  const std::string& Failure() const { return failure_; }

 private:
  TQuboMediaLib& lib_;
  uint32_t h_ = 0;
  int32_t length_ = 0;
  bool endSeen_ = false;
  std::string failure_;
};

// ---------------------------------------------------------------------------------------
// Ogg and wave sounds

class TOggManager : public TDMediaManager {
 public:
  // With useLibrary (the sound device setting) sounds play through the media library;
  // otherwise through the wave output, opened on device (fed on the device's pulls when
  // feedOnRender, else by its own thread). Without a device that opens, sounds fall back to
  // the library, which keeps them in time by the clock.
  TOggManager(TQuboMediaLib& lib, TVrFileManager* vfs, platform::AudioDevice* device, platform::Clock& clock,
              bool useLibrary, int32_t soundDelayMs, bool feedOnRender);
  ~TOggManager() override;
  TDMediaItem* Add(const std::string& fileName);
  void Restore() { lib_.quboOggmanRestore(); }
  TWavOut& WavOut() { return wavOut_; }
  TQuboMediaLib& Lib() { return lib_; }
  bool UsesLibrary() const { return useLibrary_; }

 private:
  TQuboMediaLib& lib_;
  TVrFileManager* vfs_;
  platform::AudioDevice* device_;
  TWavOut wavOut_;
  bool useLibrary_;
  bool feedOnRender_;
};

// Common base of the Ogg manager's items.
class TCustomOggItem : public TDMediaItem {
 public:
  using TDMediaItem::TDMediaItem;
};

// A sound of the media library over a stream the item owns.
class TOggItem : public TCustomOggItem {
 public:
  TOggItem(TDMediaManager& manager, TQuboMediaLib& lib, std::unique_ptr<TStream> stream, bool isOgg);
  ~TOggItem() override;
  bool GetAutoRepeat() override;
  void SetAutoRepeat(bool on) override;
  int32_t GetRepeatPos() override;
  void SetRepeatPos(int32_t ms) override;
  int32_t GetPan() override;
  int32_t GetVol() override;
  void SetPan(int32_t p) override;
  void SetVol(int32_t v) override;
  int32_t GetPosition() override;
  void SetPosition(int32_t ms) override;  // negatives become 0; the end flag stays
  int32_t GetLength() override { return length_; }
  bool IsEnd() override;  // always true for data the library could not decode
  bool IsPlaying() override;
  bool IsPaused() override;
  void Play() override;  // only marks the item while its manager is disabled
  void Pause() override;
  bool Undecodable() override { return h_ == 0; }

 private:
  TQuboMediaLib& lib_;
  std::unique_ptr<TStream> stream_;
  uint32_t h_ = 0;
  int32_t length_ = 0;
};

// A sound decoded to PCM and mixed by the wave output.
class TOggWaveItem : public TCustomOggItem {
 public:
  // Raises "サウンドデータが不正です" for data that does not decode or whose format gives
  // no bytes per second.
  TOggWaveItem(TDMediaManager& manager, TWavOut& out, std::unique_ptr<TStream> stream, bool isOgg);
  ~TOggWaveItem() override;
  bool GetAutoRepeat() override;
  void SetAutoRepeat(bool on) override;
  int32_t GetRepeatPos() override;
  void SetRepeatPos(int32_t ms) override;
  int32_t GetVol() override { return vol_; }
  void SetVol(int32_t v) override;
  int32_t GetPosition() override;
  void SetPosition(int32_t ms) override;
  int32_t GetLength() override { return length_; }
  bool IsEnd() override;
  bool IsPlaying() override;
  bool IsPaused() override { return paused_; }
  void Play() override;  // only marks the item while its manager is disabled
  void Pause() override;
  TWavBuffer* Buffer() const { return buffer_; }

 private:
  int64_t MsToBytes(int32_t ms) const;
  int32_t BytesToMs(int64_t bytes) const;

  TWavOut& out_;
  TWavBuffer* buffer_ = nullptr;
  int64_t bytesPerSecond_ = 0;
  int32_t length_ = 0;  // taken from the decoder once
  int32_t vol_ = 0;
  bool paused_ = false;
};

// ---------------------------------------------------------------------------------------
// CD audio: track n of the disc is the game file "trackNN.ogg", ".flac" or ".wav" (NN two
// digits), or the n-th entry of the playlist "cdaudio.m3u" (one game file name a line;
// empty lines and lines beginning with '#' skipped). Without either the disc has no tracks
// and CD items stay silent.

class TCddaItem;

class TCddaManager : public TDMediaManager {
 public:
  static constexpr const char* kPlaylistName = "cdaudio.m3u";
  static constexpr int kMaxTracks = 99;

  TCddaManager(TQuboMediaLib& lib, TVrFileManager* vfs) : lib_(lib), vfs_(vfs) {}
  ~TCddaManager() override;
  TDMediaItem* Add(const std::string& fileName);

  // The mixer line of the original device has no counterpart: the volume is the player's own.
  void SaveMixer() {}
  void RestoreMixer() {}

  // The tracks found (searched once, when the first CD item plays).
  int TrackCount();
  const std::string& TrackFile(int track);  // 1-based; empty when out of range
  int32_t TrackLengthMs(int track);         // 0 when it cannot be decoded; cached
  TCddaItem* Current() const { return current_; }

 private:
  friend class TCddaItem;
  void Removing(TDMediaItem* item) override;
  void FindTracks();
  // Makes item current: stops the previous track and opens the item's one. False when the
  // disc has no such track.
  bool MakeCurrent(TCddaItem* item);
  void StopPlayer();

  TQuboMediaLib& lib_;
  TVrFileManager* vfs_;
  bool searched_ = false;
  std::vector<std::string> tracks_;
  std::map<int, int32_t> lengths_;
  TCddaItem* current_ = nullptr;
  std::unique_ptr<TStream> stream_;  // of the current track
  uint32_t h_ = 0;                   // the current track's sound
};

class TCddaItem : public TDMediaItem {
 public:
  TCddaItem(TCddaManager& manager, int track) : TDMediaItem(manager), track_(track) {}
  bool GetAutoRepeat() override { return repeat_; }
  void SetAutoRepeat(bool on) override;
  int32_t GetVol() override { return vol_; }
  void SetVol(int32_t v) override;
  int32_t GetPosition() override;
  void SetPosition(int32_t ms) override;
  int32_t GetLength() override { return length_; }
  bool IsEnd() override;
  bool IsPlaying() override;
  bool IsPaused() override { return paused_; }
  void Play() override;
  void Pause() override;
  int Track() const { return track_; }

 private:
  friend class TCddaManager;
  TCddaManager& Cd() const { return static_cast<TCddaManager&>(manager_); }
  bool IsCurrent() const { return Cd().current_ == this && Cd().h_ != 0; }
  void ApplyVolume();

  int track_;  // 0: not a valid track number
  bool repeat_ = false;
  int32_t vol_ = 0;
  int32_t length_ = 0;
  int32_t resumeSec_ = 0;
  bool paused_ = false;
};

// ---------------------------------------------------------------------------------------
// MIDI

class TMidiItem;

class TMidiManager : public TDMediaManager {
 public:
  // out is the MIDI device (null: none, tunes then run silently and still end). With manual
  // timing the sequencer moves only in Tick.
  TMidiManager(TVrFileManager* vfs, platform::MidiOut* out, media::TMidiPlayV::Timing timing,
               media::TMidiPlayV::TimeSource now);
  ~TMidiManager() override;
  TDMediaItem* Add(const std::string& fileName);

  int PortCount() const { return static_cast<int>(ports_.size()); }
  // "MIDIマッパー" for an index outside the list.
  std::string PortName(int index) const;
  std::string CurrentPortName() const { return PortName(port_); }
  int Port() const { return port_; }
  void SetPort(int index);
  // An unknown name selects the mapper (index 0).
  void SetPortByName(const std::string& name);

  // Closes the device (display switches); the next Play opens it again.
  void CloseDevice();
  media::TMidiPlayV& Sequencer() { return *seq_; }
  TMidiItem* Current() const { return current_; }
  // Manual timing: one pass of the sequencer at system time now.
  void Pump(uint32_t now) { seq_->Pump(now); }
  // The length of a file without playing it, parsed once per name.
  int32_t LengthOf(const std::string& fileName);

 private:
  friend class TMidiItem;
  void Removing(TDMediaItem* item) override;
  std::vector<uint8_t> ReadFile(const std::string& fileName);

  TVrFileManager* vfs_;
  std::unique_ptr<platform::MidiOut> nullOut_;
  std::unique_ptr<media::TMidiPlayV> seq_;
  std::vector<std::string> ports_;
  int port_ = 0;  // 0: the mapper
  TMidiItem* current_ = nullptr;
  std::map<std::string, int32_t> lengths_;
};

class TMidiItem : public TDMediaItem {
 public:
  // empty: the file holds no bytes (it stays silent and is at its end).
  TMidiItem(TMidiManager& manager, std::string fileName, bool empty)
      : TDMediaItem(manager), fileName_(std::move(fileName)), empty_(empty) {}
  bool GetAutoRepeat() override;
  void SetAutoRepeat(bool on) override;
  int32_t GetVol() override { return vol_; }
  void SetVol(int32_t v) override;
  int32_t GetPosition() override;
  void SetPosition(int32_t ms) override;
  int32_t GetLength() override;
  bool IsEnd() override;  // also true for an empty file
  bool IsPlaying() override;
  bool IsPaused() override { return paused_; }
  void Play() override;  // only marks the item while its manager is disabled
  void Pause() override;
  bool Undecodable() override { return empty_; }

 private:
  friend class TMidiManager;
  TMidiManager& Midi() const { return static_cast<TMidiManager&>(manager_); }
  bool IsCurrent() const { return Midi().current_ == this; }
  bool Load();

  std::string fileName_;
  bool repeat_ = false;
  int32_t vol_ = 0;
  int32_t length_ = 0;
  int32_t position_ = 0;  // where Play starts while not current or paused
  bool paused_ = false;
  bool empty_ = false;
};

// ---------------------------------------------------------------------------------------
// Movies

class TVideoItem : public TDMediaItem {
 public:
  using TDMediaItem::TDMediaItem;
  virtual int32_t GetSourceHeight() { return 0; }
  virtual int32_t GetSourceWidth() { return 0; }
  virtual bool GetVisible() { return false; }
  virtual void SetVisible(bool) {}
  virtual bool NeedPaint() { return false; }
  virtual void SetRect(const TRect&, const TRect&) {}
  // The latest picture, or null.
  virtual const TMovieFrame* GetDC() { return nullptr; }
  virtual void EndFrame() {}
};

class TVideoManager : public TDMediaManager {
 public:
  TVideoManager(TQuboMediaLib& lib, TVrFileManager* vfs) : lib_(lib), vfs_(vfs) {}
  ~TVideoManager() override { Clear(); }
  TVideoItem* Add(const std::string& fileName, bool captured);
  void Suspend() { lib_.quboVidmanSuspend(); }
  void Resume() { lib_.quboVidmanResume(); }
  // Once per drawn tick, after painting: every item's EndFrame, then the movies move on to
  // the pictures of the next paint.
  void Update();

 private:
  TQuboMediaLib& lib_;
  TVrFileManager* vfs_;
};

class TDsVideoItem : public TVideoItem {
 public:
  // Raises the library's reason when the movie cannot be opened.
  TDsVideoItem(TVideoManager& manager, TQuboMediaLib& lib, const std::string& path, std::unique_ptr<TStream> stream,
               bool captured);
  ~TDsVideoItem() override;
  bool GetAutoRepeat() override;
  void SetAutoRepeat(bool on) override;
  int32_t GetPan() override;
  int32_t GetVol() override;
  void SetPan(int32_t p) override;
  void SetVol(int32_t v) override;
  int32_t GetPosition() override;
  void SetPosition(int32_t ms) override;
  int32_t GetLength() override;
  bool IsEnd() override;
  bool IsPlaying() override;
  bool IsPaused() override;
  void Play() override;
  void Pause() override;
  int32_t GetSourceHeight() override;
  int32_t GetSourceWidth() override;
  bool GetVisible() override;
  void SetVisible(bool on) override;
  bool NeedPaint() override;
  void SetRect(const TRect& dest, const TRect& clip) override;
  const TMovieFrame* GetDC() override;
  void EndFrame() override;

 private:
  TQuboMediaLib& lib_;
  std::unique_ptr<TStream> stream_;
  uint32_t h_ = 0;
};

// ---------------------------------------------------------------------------------------
// All managers together, as the host owns them.

class TMediaManagers {
 public:
  struct Options {
    // The sound device: null or a device without streams leaves everything silent.
    platform::AudioDevice* device = nullptr;
    // The MIDI device (null: tunes run silently), and its sound when the synthesizer is
    // an audio source to be pulled by device (FluidMidiOut is both).
    platform::MidiOut* midiOut = nullptr;
    platform::AudioSource* midiAudio = nullptr;
    TVrFileManager* vfs = nullptr;
    // Ogg and wave sounds through the media library (true) or the wave output (false).
    bool useLibrary = true;
    int32_t soundDelayMs = 300;  // wave output block length, 100 ... 500
    // Deterministic runs (headless): the wave output fills on the device's pulls, the
    // sequencer moves only in Tick, movies decode in place.
    bool deterministic = false;
  };

  TMediaManagers(platform::Clock& clock, const Options& options);
  ~TMediaManagers();
  TMediaManagers(const TMediaManagers&) = delete;
  TMediaManagers& operator=(const TMediaManagers&) = delete;

  TWmpManager& Wmp() { return *wmp_; }
  TOggManager& Ogg() { return *ogg_; }
  TCddaManager& Cdda() { return *cdda_; }
  TMidiManager& Midi() { return *midi_; }
  TVideoManager& Video() { return *video_; }
  TQuboMediaLib& Lib() { return *lib_; }

  // The sound component's choice: the manager for fileName's kind adds an item; null for a
  // name no manager plays.
  TDMediaItem* AddSound(const std::string& fileName);
  // Removes item from whichever manager owns it.
  void Remove(TDMediaItem* item);

  // Deactivation and activation of the application (every manager).
  void PauseAll();
  void ResumeAll();
  // The scene's sound-on switch (every manager but the video manager).
  void SetEnabled(bool enabled);

  // Once per tick, before the scene's tick: drains the library's events and, in
  // deterministic runs, makes the sequencer's pass at the clock's time.
  void Tick();
  // Once per drawn tick, after painting and presenting: the drawn pictures are released and
  // the movies advance to their next ones.
  void UpdateVideo();

 private:
  platform::Clock& clock_;
  Options options_;
  std::unique_ptr<TQuboMediaLib> lib_;
  std::unique_ptr<platform::AudioStream> midiStream_;
  std::unique_ptr<TWmpManager> wmp_;
  std::unique_ptr<TOggManager> ogg_;
  std::unique_ptr<TCddaManager> cdda_;
  std::unique_ptr<TMidiManager> midi_;
  std::unique_ptr<TVideoManager> video_;
};

}  // namespace qubo
