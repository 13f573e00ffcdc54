#pragma once
// The image cache: decoded layered images shared by key between the components that show
// them (TBrixCollection of TBrixItem, each a list of TBrixItemFrame), and the per-component
// frame holders built on it (TQuboImageData with its private brightness copy, TQuboImageList).
//
// A key is the file name followed by "?m" when masks are wanted and "?t" when frames are
// trimmed. An item lives exactly as long as some user holds it. A file the game does not
// have gives one invisible 8 x 8 frame, so components never see an empty item.
//
// Each scene owns one cache (ImageCache), made with the scene and freed with it after its
// objects. Files are read through the scene's file source (TSceneServices), which the host
// points at the game's file system.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "render/brxformat.h"
#include "render/dibx.h"
#include "scene/sceneservices.h"

namespace qubo {

class TQuboBaseList;

struct TBrixItemFrame {
  std::unique_ptr<TDIBX> surface;  // never null
  std::unique_ptr<TDIBX> mask;     // 8 bits; null when the frame has none
  int32_t transparentColor = -1;   // colour reference, -1 = none
  int32_t duration = 1;            // at least 1
  int32_t offsetX = 0, offsetY = 0;
  bool alphaPlane = false;  // the decoded frame carried an alpha plane
};

class TBrixItem {
 public:
  explicit TBrixItem(std::string key) : key_(std::move(key)) {}
  const std::string& Key() const { return key_; }
  int32_t Count() const { return static_cast<int32_t>(frames_.size()); }
  TBrixItemFrame& Frame(int32_t i) { return *frames_[static_cast<size_t>(i)]; }
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  int32_t TotalDuration() const { return total_; }
  int32_t UserCount() const { return static_cast<int32_t>(users_.size()); }
  // Whether the file was found (false: the placeholder frame).
  bool Loaded() const { return loaded_; }

 private:
  friend class TBrixCollection;
  std::string key_;
  std::vector<const void*> users_;
  std::vector<std::unique_ptr<TBrixItemFrame>> frames_;
  int32_t width_ = 0, height_ = 0, total_ = 0;
  bool loaded_ = false;
};

class TBrixCollection {
 public:
  // bits: the depth of frame surfaces (the screen's).
  explicit TBrixCollection(int bits = 32) : bits_(bits) {}
  // Where files are read from (the owning scene's services); without a file source there,
  // every item is missing.
  void SetServices(const TSceneServices* services) { services_ = services; }

  static std::string MakeKey(const std::string& file, bool trim, bool mask);
  // The item of the key (added and loaded when missing) with user among its users.
  TBrixItem* AcquireItem(const void* user, const std::string& file, bool trim, bool mask);
  // Removes the user; an item left without users is freed at once.
  void ReleaseItem(TBrixItem* item, const void* user);
  TBrixItem* Find(const std::string& key) const;
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  // The file changed: its items (every key made of the name) leave the lookup, so the next
  // acquire reads the file again; components holding one keep it until they release it.
  void Forget(const std::string& file);

  bool Dither() const { return dither_; }
  // A change reloads every item's frames into the surfaces they have.
  void SetDither(bool on);
  int BitCount() const { return bits_; }
  void SetBitCount(int bits) { bits_ = bits; }
  void ReleaseDevice();
  // Every item reloaded into new surfaces.
  void RestoreDevice();

  // A cache frame drawn with the alpha convention (0 or below nothing, 1..254 blended, 255
  // opaque, 256..511 added with weight alpha - 256), through its mask when it has one, else
  // keyed by its surface's transparent colour.
  static void DrawFrame(TBrixItemFrame& frame, TCustomDIBX& target, int32_t x, int32_t y, int32_t alpha, bool flipH,
                        bool flipV, const TRect& src);
  // The frame repeated over dst, the pattern starting (offsetX, offsetY) into the frame.
  static void DrawFrameTiled(TBrixItemFrame& frame, TCustomDIBX& target, const TRect& dst, int32_t offsetX,
                             int32_t offsetY, int32_t alpha, bool flipH, bool flipV);

 private:
  void Load(TBrixItem& item, bool recreate);
  void Placeholder(TBrixItem& item, bool mask);

  std::unordered_map<std::string, std::unique_ptr<TBrixItem>> items_;
  std::vector<std::unique_ptr<TBrixItem>> forgotten_;  // out of the lookup, still in use
  bool dither_ = false;
  int bits_;
  const TSceneServices* services_ = nullptr;
};

// A surface drawn with the alpha convention at (x, y), through mask when given, else keyed.
void DrawImageAlpha(TCustomDIBX& target, int32_t x, int32_t y, int32_t alpha, bool flipH, bool flipV, const TRect& src,
                    TCustomDIBX& surface, TCustomDIBX* mask);

// The cache of a scene; while it holds no items it takes the depth of the scene's front base.
TBrixCollection& ImageCache(TQuboBaseList& scene);
// The cache of a scene while it holds items, else null.
TBrixCollection* FindImageCache(const TQuboBaseList& scene);
// Releases item for user in the scene's cache.
void ReleaseImageItem(TQuboBaseList& scene, TBrixItem* item, const void* user);

// One frame of an image component: the cache frame and, while a brightness other than 0 is
// applied, a private copy brightened or darkened by it (-255..255).
class TQuboImageData {
 public:
  explicit TQuboImageData(TBrixItemFrame* frame) : frame_(frame) {}
  TBrixItemFrame* Frame() const { return frame_; }
  int32_t Brightness() const { return brightness_; }
  // Rebuilds the private copy when b differs from the applied value (or force is set).
  void SetBrightness(int32_t b, bool force = false);
  TCustomDIBX* Surface() const;
  TCustomDIBX* Mask() const { return frame_ != nullptr ? frame_->mask.get() : nullptr; }
  void ReleaseDevice() { private_.reset(); }

 private:
  TBrixItemFrame* frame_;
  std::unique_ptr<TDIBX> private_;
  int32_t brightness_ = 0;
};

// The frames of one cache item held on behalf of a user.
class TQuboImageList {
 public:
  TQuboImageList(TQuboBaseList* scene, const void* user) : scene_(scene), user_(user) {}
  ~TQuboImageList() { Clear(); }
  TQuboImageList(const TQuboImageList&) = delete;
  TQuboImageList& operator=(const TQuboImageList&) = delete;

  // Clears, then holds the item of the file.
  void Load(const std::string& file, bool trim, bool mask);
  void Clear();
  TBrixItem* Item() const { return item_; }
  int32_t Count() const { return static_cast<int32_t>(data_.size()); }
  TQuboImageData& Data(int32_t i) { return *data_[static_cast<size_t>(i)]; }
  void ReleaseDevice();
  void RestoreDevice();

  // For components that cycle the list on their own.
  int32_t index = 0, remaining = 0;

 private:
  TQuboBaseList* scene_;
  const void* user_;
  TBrixItem* item_ = nullptr;
  std::vector<std::unique_ptr<TQuboImageData>> data_;
};

// Brightness applied to a whole surface: the grey |b| added (b > 0) or subtracted (b < 0).
// Pixels equal to key stay the key and no other pixel may become it; answers the key of the
// result (key unchanged, -1 for none).
void ApplyBrightness(TCustomDIBX& surface, int32_t b, int32_t key);

}  // namespace qubo
