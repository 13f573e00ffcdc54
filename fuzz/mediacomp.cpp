// Fuzzes the records of the sound, movie, timer and property-motion components: the first
// byte picks the kind, the second the version (100 ... 163); the rest is the record, loaded
// into a scratch scene with silent items. What loads is ticked, painted and saved again.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "components/kinds.h"
#include "media/mediaman.h"
#include "render/dibx.h"
#include "scene/baselist.h"
#include "components/mediacomp.h"
#include "support/errors.h"
#include "support/record.h"
#include "support/stream.h"

namespace {

// Every file exists; items keep what they are told and report their end at once.
class SilentItem : public qubo::TVideoItem {
 public:
  using qubo::TVideoItem::TVideoItem;
  int32_t vol = 0, position = 0;
  int32_t GetVol() override { return vol; }
  void SetVol(int32_t v) override { vol = v; }
  int32_t GetPosition() override { return position; }
  void SetPosition(int32_t v) override { position = v; }
  int32_t GetLength() override { return 5000; }
  bool IsEnd() override { return true; }
  int32_t GetSourceWidth() override { return 33; }
  int32_t GetSourceHeight() override { return 17; }
};

class SilentBackend : public qubo::TMediaBackend {
 public:
  bool SourceExists(const std::string&) override { return true; }
  qubo::TDMediaItem* AddSound(const std::string& name) override {
    return qubo::MediaKindOf(name) == qubo::MediaKind::None ? nullptr : Make();
  }
  qubo::TVideoItem* AddVideo(const std::string&, bool) override { return Make(); }
  bool Holds(const qubo::TDMediaItem* item) override {
    for (auto& p : items_) {
      if (p.get() == item) return true;
    }
    return false;
  }
  void Remove(qubo::TDMediaItem* item) override {
    std::erase_if(items_, [&](const std::unique_ptr<SilentItem>& p) { return p.get() == item; });
  }

 private:
  SilentItem* Make() {
    items_.push_back(std::make_unique<SilentItem>(manager_));
    return items_.back().get();
  }
  qubo::TDMediaManager manager_;
  std::vector<std::unique_ptr<SilentItem>> items_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static const uint8_t kinds[] = {qubo::LT_SOUND, qubo::LT_VIDEO, qubo::LT_TIMER, qubo::LT_PROPMOTION};
  const uint8_t kind = kinds[data[0] & 3];
  const int32_t version = 100 + (data[1] & 63);
  SilentBackend backend;
  {
    qubo::TQuboBaseList scene(nullptr, 64, 48);
    qubo::InstallComponentKinds(scene);
    scene.Services().mediaBackend = &backend;
    // Children of a movie's record load as movies too: the other kinds' records have targets
    // of their own.
    scene.SetKindFactory([](qubo::TQuboBaseList& s, uint8_t k) -> qubo::TQuboObject* {
      if (k == qubo::LT_SOUND || k == qubo::LT_TIMER || k == qubo::LT_PROPMOTION) return nullptr;
      return s.New<qubo::TQuboVideo>();
    });
    try {
      qubo::TQuboObject* o = scene.CreateKind(kind);
      const qubo::TObjectHandle h = o->Handle();
      qubo::TKoMemoryStream in(std::vector<uint8_t>(data + 2, data + size));
      qubo::RecordReader r(in);
      o->LoadFromStream(r, version);
      // The image's pivot arithmetic fails for pivots of INT32_MIN (negated in 32 bits when a
      // rotated image measures itself); that is the image's, not this target's, subject. So
      // the record loads off the bases (nothing is measured there), and offsets are brought
      // within a screen's reach before the movie is placed on the front base.
      if (auto* c = o->AsControl()) {
        std::vector<qubo::TQuboControl*> tree{c};
        for (size_t i = 0; i < tree.size(); ++i) {
          tree[i]->SetOffsetX(std::clamp(tree[i]->OffsetX(), -65536, 65536));
          tree[i]->SetOffsetY(std::clamp(tree[i]->OffsetY(), -65536, 65536));
          tree.insert(tree.end(), tree[i]->Children().begin(), tree[i]->Children().end());
        }
        c->SetParent(scene.FrontBase());
      }
      for (int i = 0; i < 3 && scene.Resolve(h) != nullptr; ++i) {
        scene.DispatchInput(400);
        scene.Tick();
      }
      qubo::TDIBX screen;
      screen.SetSize(64, 48, 32);
      scene.Paint(screen);
      if (scene.Resolve(h) != nullptr) {
        qubo::TKoMemoryStream out;
        qubo::RecordWriter w(out);
        o->SaveToStream(w);
      }
    } catch (const qubo::QuboError&) {
    }
  }
  return 0;
}
