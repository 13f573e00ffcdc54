#pragma once
// Fakes for the media components: items that record what is asked of them, a backend that
// makes them, and a game clock the test sets; UseFakes puts them in a scene's services.

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "components/mediacomp.h"
#include "media/mediaman.h"
#include "scene/baselist.h"
#include "script/scripthost.h"
#include "support/record.h"
#include "support/stream.h"

namespace qubo::testkit {

// An item whose state is plain fields (a movie item too).
class TFakeItem : public TVideoItem {
 public:
  TFakeItem(TDMediaManager& m, std::string name, bool captured)
      : TVideoItem(m), name(std::move(name)), captured(captured) {}
  std::string name;
  bool captured;
  bool repeat = false;
  int32_t repeatPos = 0, pan = 0, vol = 0, position = 0, length = 10000;
  bool end = false, playing = false, paused = false;
  std::vector<int32_t> vols;  // every SetVol
  int plays = 0, pauses = 0;
  int32_t sourceW = 0, sourceH = 0;
  bool visible = false;
  TRect dest{}, src{};
  bool newFrame = false;
  TMovieFrame frame;

  bool GetAutoRepeat() override { return repeat; }
  void SetAutoRepeat(bool on) override { repeat = on; }
  int32_t GetRepeatPos() override { return repeatPos; }
  void SetRepeatPos(int32_t v) override { repeatPos = v; }
  int32_t GetPan() override { return pan; }
  int32_t GetVol() override { return vol; }
  void SetPan(int32_t v) override { pan = v; }
  void SetVol(int32_t v) override {
    vol = v;
    vols.push_back(v);
  }
  int32_t GetPosition() override { return position; }
  void SetPosition(int32_t v) override { position = v; }
  int32_t GetLength() override { return length; }
  bool IsEnd() override { return end; }
  bool IsPlaying() override { return playing && !paused; }
  bool IsPaused() override { return paused; }
  void Play() override {
    ++plays;
    playing = true;
    paused = false;
  }
  void Pause() override {
    ++pauses;
    paused = true;
  }
  int32_t GetSourceWidth() override { return sourceW; }
  int32_t GetSourceHeight() override { return sourceH; }
  bool GetVisible() override { return visible; }
  void SetVisible(bool on) override { visible = on; }
  bool NeedPaint() override { return std::exchange(newFrame, false); }
  void SetRect(const TRect& d, const TRect& s) override { dest = d, src = s; }
  const TMovieFrame* GetDC() override { return frame.pixels.empty() ? nullptr : &frame; }
};

class TFakeBackend : public TMediaBackend {
 public:
  std::set<std::string> files;  // what the game has
  int32_t length = 10000;       // of new items
  int32_t sourceW = 64, sourceH = 48;
  std::vector<std::unique_ptr<TFakeItem>> items;  // live ones
  std::vector<std::string> removed;               // names, in removal order

  bool SourceExists(const std::string& name) override { return files.count(name) != 0; }
  TDMediaItem* AddSound(const std::string& name) override {
    if (MediaKindOf(name) == MediaKind::None) return nullptr;
    return Make(name, true);
  }
  TVideoItem* AddVideo(const std::string& name, bool captured) override { return Make(name, captured); }
  bool Holds(const TDMediaItem* item) override {
    return std::any_of(items.begin(), items.end(), [&](const auto& p) { return p.get() == item; });
  }
  void Remove(TDMediaItem* item) override {
    for (auto it = items.begin(); it != items.end(); ++it) {
      if (it->get() == item) {
        removed.push_back((*it)->name);
        items.erase(it);
        return;
      }
    }
  }
  TFakeItem* Last() const { return items.empty() ? nullptr : items.back().get(); }

 private:
  TFakeItem* Make(const std::string& name, bool captured) {
    items.push_back(std::make_unique<TFakeItem>(manager_, name, captured));
    items.back()->length = length;
    items.back()->sourceW = sourceW;
    items.back()->sourceH = sourceH;
    return items.back().get();
  }
  TDMediaManager manager_;
};

// Whether obj is still one of the scene's objects, without touching obj (it may be gone).
inline bool Lives(const TQuboBaseList& scene, const TQuboObject* obj) {
  const std::vector<TQuboObject*> all = scene.Registry().Objects();
  return std::find(all.begin(), all.end(), obj) != all.end();
}

// A record saved by this version (object record: name, priority, sub-priority, empty tag)
// cut down to an older version's object record: no tag before 120, no sub-priority up to 103.
inline std::vector<uint8_t> WithOldObjectRecord(std::vector<uint8_t> bytes, size_t nameLength, int32_t version) {
  const auto sub = bytes.begin() + static_cast<std::ptrdiff_t>(4 + nameLength + 4);
  if (version < 120) bytes.erase(sub + 4, sub + 8);
  if (version <= 103) bytes.erase(sub, sub + 4);
  return bytes;
}

// A component's record, and loading one (at version 144) that must be read to its end.
inline std::vector<uint8_t> SaveRecord(const TQuboObject& o) {
  TKoMemoryStream s;
  RecordWriter w(s);
  o.SaveToStream(w);
  return s.Bytes();
}
inline bool LoadRecord(TQuboObject& o, const std::vector<uint8_t>& bytes) {
  TKoMemoryStream s(bytes);
  RecordReader r(s);
  o.LoadFromStream(r, 144);
  return r.Remaining() == 0;
}

// A game clock the test sets.
class TFakeClock : public TScriptHost {
 public:
  uint32_t now = 1000;
  uint32_t TickCount() override { return now; }
};

// The components of scene play through backend and go by clock (either may be null).
inline void UseFakes(TQuboBaseList& scene, TMediaBackend* backend, TScriptHost* clock) {
  scene.Services().mediaBackend = backend;
  scene.Services().clock = clock;
}

}  // namespace qubo::testkit
