// The image cache, its frames and the frame holders of image components.

#include "scene/brixcache.h"

#include <algorithm>
#include <cstring>

#include "render/brximage.h"
#include "scene/baselist.h"
#include "support/stream.h"

namespace qubo {
namespace {

std::unique_ptr<TDIBX> NewSurface(int32_t w, int32_t h, int bits) {
  auto s = std::make_unique<TDIBX>();
  s->SetSize(w, h, bits);
  return s;
}

// Splits a key into the file name and its flags.
void ParseKey(const std::string& key, std::string& file, bool& trim, bool& mask) {
  file = key;
  trim = file.size() >= 2 && file.compare(file.size() - 2, 2, "?t") == 0;
  if (trim) file.resize(file.size() - 2);
  mask = file.size() >= 2 && file.compare(file.size() - 2, 2, "?m") == 0;
  if (mask) file.resize(file.size() - 2);
}

}  // namespace

// ---- Brightness

void ApplyBrightness(TCustomDIBX& surface, int32_t b, int32_t key) {
  // A zero brightness or an empty surface leaves the pixels as they are. Otherwise the shift is
  // capped at 255, so b = -300 subtracts 255 from every channel.
  if (b == 0 || surface.IsEmpty()) return;
  const uint32_t g = static_cast<uint32_t>(std::min(std::abs(b), 255));
  // Surfaces that are not 32 bits wide take the whole grey shift through one saturating fill over
  // the bounds. The key is not consulted on this path.
  if (surface.BitCount() != 32) {
    // Byte surfaces carry one channel.
    if (b > 0)
      surface.FillRectAdd(surface.BoundsRect(), g);
    else
      surface.FillRectSub(surface.BoundsRect(), g);
    return;
  }
  // A failed lock gives a null base, and the surface is then left untouched without calling
  // Unlock.
  uint8_t* base = surface.Lock(0, 0);
  if (base == nullptr) return;
  const int64_t pitch = surface.Pitch();
  // Only the low 24 bits of the key are compared. A negative key means no key, and then no pixel
  // is skipped.
  const uint32_t k = static_cast<uint32_t>(key) & 0xFFFFFFu;
  for (int32_t y = 0; y < surface.Height(); ++y) {
    auto* row = reinterpret_cast<uint32_t*>(base + y * pitch);
    for (int32_t x = 0; x < surface.Width(); ++x) {
      // The top byte of the pixel is dropped here and is not written back, so every visible pixel
      // leaves with a zero top byte.
      const uint32_t p = row[x] & 0xFFFFFFu;
      if (key >= 0 && p == k) continue;  // keyed pixels stay transparent
      uint32_t out = 0;
      for (int c = 0; c < 3; ++c) {
        const uint32_t ch = (p >> (8 * c)) & 0xFF;
        // Each channel saturates. For example, with b = 40 a channel of 0xF0 becomes 0xFF instead
        // of wrapping, and with b = -40 a channel of 0x20 becomes 0.
        const uint32_t v = b > 0 ? std::min<uint32_t>(255, ch + g) : (ch > g ? ch - g : 0);
        out |= v << (8 * c);
      }
      // A visible pixel never turns into the key: its blue channel moves by one.
      if (key >= 0 && out == k) out ^= 1u;
      row[x] = out;
    }
  }
  surface.Unlock();
}

// ---- Drawing

void DrawImageAlpha(TCustomDIBX& target, int32_t x, int32_t y, int32_t alpha, bool flipH, bool flipV, const TRect& src,
                    TCustomDIBX& surface, TCustomDIBX* mask) {
  // Zero or negative alpha draws nothing. For 256..511, the weight passed to the additive draw is
  // alpha - 256, so 300 adds with weight 44.
  if (alpha <= 0) return;
  const uint32_t a = static_cast<uint32_t>(alpha);
  if (mask != nullptr) {
    if (alpha <= 254)
      target.DrawAlphaBlend(x, y, a, *mask, flipV, flipH, src, surface);
    else if (alpha == 255)
      target.DrawAlpha(x, y, *mask, flipV, flipH, src, surface);
    else
      target.DrawAlphaAdd(x, y, (a - 256) & 0xFF, *mask, flipV, flipH, src, surface);
  } else {
    if (alpha <= 254)
      target.DrawBlend(x, y, a, flipV, flipH, true, src, surface);
    else if (alpha == 255)
      target.Draw(x, y, flipV, flipH, true, src, surface);
    else
      target.DrawAdd(x, y, (a - 256) & 0xFF, flipV, flipH, true, src, surface);
  }
}

void TBrixCollection::DrawFrame(TBrixItemFrame& frame, TCustomDIBX& target, int32_t x, int32_t y, int32_t alpha,
                                bool flipH, bool flipV, const TRect& src) {
  // A frame without a surface is skipped.
  if (!frame.surface) return;
  DrawImageAlpha(target, x, y, alpha, flipH, flipV, src, *frame.surface, frame.mask.get());
}

void TBrixCollection::DrawFrameTiled(TBrixItemFrame& frame, TCustomDIBX& target, const TRect& dst, int32_t offsetX,
                                     int32_t offsetY, int32_t alpha, bool flipH, bool flipV) {
  // An empty surface gives w or h of zero, and this return keeps the modulo and the step loops
  // below from dividing by zero or never advancing.
  if (!frame.surface || frame.surface->IsEmpty() || alpha <= 0) return;
  const int64_t w = frame.surface->Width(), h = frame.surface->Height();
  // The target's clip is narrowed to the part of dst that is already visible and is put back at
  // the end, so tiles that overhang the area are cut at its edges.
  const TCustomDIBX::ClipState saved = target.SaveClip();
  const TRect area = IntersectRect(dst, target.ClipRect());
  if (!area.IsEmpty()) {
    target.SetClipRect(area);
    // The offsets are reduced into 0..size-1 even when negative. For example, offsetX = -3 with w
    // = 10 gives ((-3 % 10) + 10) % 10 = 7.
    const int64_t ox = ((int64_t{offsetX} % w) + w) % w, oy = ((int64_t{offsetY} % h) + h) % h;
    // The first origin at or before the area's corner.
    const int64_t x0 = dst.left - ox + ((area.left - (dst.left - ox)) / w) * w;
    const int64_t y0 = dst.top - oy + ((area.top - (dst.top - oy)) / h) * h;
    for (int64_t y = y0; y < area.bottom; y += h)
      for (int64_t x = x0; x < area.right; x += w)
        DrawFrame(frame, target, static_cast<int32_t>(x), static_cast<int32_t>(y), alpha, flipH, flipV,
                  frame.surface->BoundsRect());
  }
  target.RestoreClip(saved);
}

// ---- The collection

std::string TBrixCollection::MakeKey(const std::string& file, bool trim, bool mask) {
  // The mask suffix comes before the trim suffix. ParseKey strips them in the reverse order, so
  // both flags survive the round trip, for example "a.brx?m?t".
  std::string key = file;
  if (mask) key += "?m";
  if (trim) key += "?t";
  return key;
}

TBrixItem* TBrixCollection::Find(const std::string& key) const {
  // Only the lookup is searched. Forgotten items are never found, so after a Forget the next
  // acquire builds a fresh item.
  const auto it = items_.find(key);
  return it == items_.end() ? nullptr : it->second.get();
}

TBrixItem* TBrixCollection::AcquireItem(const void* user, const std::string& file, bool trim, bool mask) {
  const std::string key = MakeKey(file, trim, mask);
  TBrixItem* item = Find(key);
  // The item goes into the map only after Load returns. A thrown decode error therefore leaves
  // neither a half-built item nor a user behind.
  if (item == nullptr) {
    auto made = std::make_unique<TBrixItem>(key);
    Load(*made, true);  // a damaged file raises; nothing is kept
    item = made.get();
    items_.emplace(key, std::move(made));
  }
  // A user is recorded once however often it acquires the same key, so a single release removes
  // it.
  if (std::find(item->users_.begin(), item->users_.end(), user) == item->users_.end()) item->users_.push_back(user);
  return item;
}

void TBrixCollection::ReleaseItem(TBrixItem* item, const void* user) {
  if (item == nullptr) return;
  auto& users = item->users_;
  const auto it = items_.find(item->key_);
  // An item that is no longer the one mapped under its key was forgotten. It is released from
  // forgotten_ instead, and a pointer found in neither place is ignored.
  if (it == items_.end() || it->second.get() != item) {
    const auto old = std::find_if(forgotten_.begin(), forgotten_.end(), [&](const auto& f) { return f.get() == item; });
    if (old == forgotten_.end()) return;
    users.erase(std::remove(users.begin(), users.end(), user), users.end());
    // Erasing the owning unique_ptr destroys the item. Frame pointers held by components are
    // invalid from here on.
    if (users.empty()) forgotten_.erase(old);
    return;
  }
  users.erase(std::remove(users.begin(), users.end(), user), users.end());
  // The last user leaving destroys the item together with its frames and surfaces.
  if (users.empty()) items_.erase(it);
}

void TBrixCollection::Forget(const std::string& file) {
  // All four key variants of the file are covered: plain, "?m", "?t" and "?m?t".
  for (bool trim : {false, true})
    for (bool mask : {false, true}) {
      const auto it = items_.find(MakeKey(file, trim, mask));
      if (it == items_.end()) continue;
      // Moving the unique_ptr keeps the TBrixItem object at its address, so components that point
      // at the item or its frames keep working.
      forgotten_.push_back(std::move(it->second));
      items_.erase(it);
    }
}

// Used when the file cannot be read or decodes to no frames. It gives exactly one 8 x 8 frame
// cleared to 0 with colour 0 as the key, so the frame draws as nothing. loaded_ stays false so
// that RestoreDevice does not try to reload it.
void TBrixCollection::Placeholder(TBrixItem& item, bool mask) {
  item.frames_.clear();
  auto f = std::make_unique<TBrixItemFrame>();
  f->surface = NewSurface(8, 8, bits_);
  f->surface->Clear(0);
  f->surface->TransparentColor = 0;
  f->transparentColor = 0;
  if (mask) {
    f->mask = NewSurface(8, 8, 8);
    f->mask->Clear(0);
  }
  item.width_ = item.height_ = 8;
  item.total_ = 1;
  item.loaded_ = false;
  item.frames_.push_back(std::move(f));
}

void TBrixCollection::Load(TBrixItem& item, bool recreate) {
  std::string file;
  bool trim = false, mask = false;
  // The flags come back from the key itself, so a reload uses the same trim and mask choices as
  // the first load.
  ParseKey(item.key_, file, trim, mask);
  std::vector<uint8_t> bytes;
  if (services_ == nullptr || !services_->fileSource || !services_->fileSource(file, bytes)) {
    // Without recreate, a missing file keeps the item's current frames and loaded_ flag.
    if (recreate) Placeholder(item, mask);
    return;
  }
  TBrixFrameList list(services_->readSettings.identificationCode);
  list.Limits = services_->readSettings.limits;
  // With dither off, TargetBitCount keeps whatever value the list starts with.
  if (dither_) list.TargetBitCount = bits_;
  TKoMemoryStream stream(std::move(bytes));
  list.LoadFromStream(stream, false, false, true);
  if (list.Count() == 0) {
    if (recreate) Placeholder(item, mask);
    return;
  }
  if (mask) list.BuildMasks(false);
  if (recreate) item.frames_.clear();
  item.total_ = 0;
  for (int i = 0; i < list.Count(); ++i) {
    TBrixFrame& bf = list.Frame(i);
    const bool alpha = bf.HasAlpha();
    // In a reload, the existing frame objects are refilled in place and never added or removed.
    // Decoded frames beyond the current count are dropped. Keyed frames without alpha keep their
    // pixels and only add their stored duration to the total.
    if (!recreate) {
      if (i >= item.Count()) break;
      if (bf.TransColor != -1 && !alpha) {
        // The sum is taken in unsigned arithmetic, so an overflowing total wraps instead of being
        // a signed overflow.
        item.total_ = static_cast<int32_t>(static_cast<uint32_t>(item.total_) +
                                           static_cast<uint32_t>(item.frames_[static_cast<size_t>(i)]->duration));
        continue;
      }
    } else {
      item.frames_.push_back(std::make_unique<TBrixItemFrame>());
    }
    TBrixItemFrame& f = *item.frames_[static_cast<size_t>(i)];
    if (!f.surface) f.surface = std::make_unique<TDIBX>();
    f.surface->SetBitCount(bits_);
    f.offsetX = f.offsetY = 0;
    // Crop offsets are taken only when trimming is asked for and the frame has something
    // transparent, whether a key colour, an alpha plane or a mask. Otherwise the offsets stay at
    // 0.
    if (trim && (bf.TransColor != -1 || alpha || mask)) {
      const TRect box = bf.Crop();
      f.offsetX = box.left, f.offsetY = box.top;
    }
    FrameToSurface(bf, *f.surface);
    f.transparentColor = bf.TransColor == -1 ? -1 : bf.TransColorRGB;
    // The key is stored twice: as a colour reference in the frame and as a pixel value in the
    // surface's own format.
    f.surface->TransparentColor = f.transparentColor == -1 ? -1 : f.surface->ColorToPixel(f.transparentColor);
    f.alphaPlane = alpha;
    if (bf.HasAlpha()) {
      if (!f.mask) f.mask = std::make_unique<TDIBX>();
      // A frame whose alpha cannot become a mask is left without one, and it then draws keyed.
      if (!AlphaToMask(bf, *f.mask)) f.mask.reset();
    }
    // A zero or negative delay becomes 1, which keeps every duration at least 1.
    f.duration = std::max(bf.Delay, 1);
    item.total_ = static_cast<int32_t>(static_cast<uint32_t>(item.total_) + static_cast<uint32_t>(f.duration));
  }
  item.loaded_ = true;
  // The item's size is that of its first frame.
  item.width_ = item.frames_.empty() ? 0 : item.frames_[0]->surface->Width();
  item.height_ = item.frames_.empty() ? 0 : item.frames_[0]->surface->Height();
}

void TBrixCollection::SetDither(bool on) {
  if (on == dither_) return;
  dither_ = on;
  for (auto& [key, item] : items_) {
    try {
      // The reload goes into the surfaces that already exist, so frame pointers held by components
      // stay valid. Each item's failure is handled on its own.
      Load(*item, false);
    } catch (const std::exception&) {
      // A file that no longer decodes keeps the frames it has.
    }
  }
}

void TBrixCollection::ReleaseDevice() {
  for (auto& [key, item] : items_)
    for (auto& f : item->frames_) f->surface->ReleaseDevice();
  for (auto& item : forgotten_)
    for (auto& f : item->frames_) f->surface->ReleaseDevice();
}

void TBrixCollection::RestoreDevice() {
  auto remake = [&](TBrixItem& item) {
    for (auto& f : item.frames_) {
      // Each new surface takes the collection's current depth, and the old pixels are copied in
      // before the surface is replaced.
      auto fresh = NewSurface(f->surface->Width(), f->surface->Height(), bits_);
      fresh->Assign(*f->surface);
      fresh->TransparentColor = f->surface->TransparentColor;
      fresh->DrawRects = f->surface->DrawRects;
      fresh->ExtraRects = f->surface->ExtraRects;
      f->surface = std::move(fresh);
    }
  };
  for (auto& [key, item] : items_) {
    // Frames are kept in place (components point at them); their surfaces are made anew.
    remake(*item);
    // Placeholders have no file to reload and keep the copied 8 x 8 pixels.
    if (!item->loaded_) continue;
    try {
      Load(*item, false);
    } catch (const std::exception&) {
    }
  }
  // A forgotten item keeps the pixels it had: its file has changed since.
  for (auto& item : forgotten_) remake(*item);
}

// ---- The scene's cache

TBrixCollection& ImageCache(TQuboBaseList& scene) {
  TBrixCollection& cache = scene.ImageCacheStore();
  if (cache.Count() == 0) {
    // Items made from here on take the depth the bases have now.
    const int bits = scene.FrontBase() != nullptr ? scene.FrontBase()->OwnSurface().BitCount() : 32;
    cache.SetBitCount(bits > 0 ? bits : 32);
  }
  return cache;
}

TBrixCollection* FindImageCache(const TQuboBaseList& scene) {
  TBrixCollection& cache = const_cast<TQuboBaseList&>(scene).ImageCacheStore();
  // An empty cache is reported as null, so callers can tell that no image has been acquired.
  return cache.Count() > 0 ? &cache : nullptr;
}

void ReleaseImageItem(TQuboBaseList& scene, TBrixItem* item, const void* user) {
  scene.ImageCacheStore().ReleaseItem(item, user);
}

// ---- Frame holders

TCustomDIBX* TQuboImageData::Surface() const {
  // The private copy is used only while a brightness other than 0 is applied. At 0 the shared
  // cache surface is drawn even if an old copy remains.
  if (private_ && brightness_ != 0) return private_.get();
  return frame_ != nullptr ? frame_->surface.get() : nullptr;
}

void TQuboImageData::SetBrightness(int32_t b, bool force) {
  b = std::clamp(b, -255, 255);
  // The copy is rebuilt when the value changes, when force is set, or when a nonzero brightness
  // has no copy yet. For example, 300 is clamped to 255 before the comparison.
  if (b == brightness_ && !force && (b == 0 || private_)) return;
  brightness_ = b;
  // Setting 0 only records the value. The stale copy is kept and ignored by Surface.
  if (b == 0 || frame_ == nullptr || !frame_->surface) return;
  TDIBX& src = *frame_->surface;
  if (!private_) private_ = std::make_unique<TDIBX>();
  private_->SetSize(src.Width(), src.Height(), src.BitCount());
  private_->Assign(src);
  private_->TransparentColor = src.TransparentColor;
  // The brightened copy keeps the source's transparent colour as its key, so keyed pixels stay
  // transparent.
  ApplyBrightness(*private_, b, src.TransparentColor);
}

void TQuboImageList::Load(const std::string& file, bool trim, bool mask) {
  // Any item held before is released first. If the acquire below throws, the list is left empty
  // with no item.
  Clear();
  if (scene_ == nullptr) return;
  TBrixCollection& cache = ImageCache(*scene_);
  TBrixItem* item = cache.AcquireItem(user_, file, trim, mask);  // a damaged file raises
  item_ = item;
  // Each holder points into the item's frames, and these pointers stay valid while this list is
  // among the item's users.
  for (int32_t i = 0; i < item->Count(); ++i) data_.push_back(std::make_unique<TQuboImageData>(&item->Frame(i)));
}

void TQuboImageList::Clear() {
  data_.clear();
  // The holders are destroyed before the item is released, so none of them outlives the frames it
  // points at.
  if (item_ != nullptr && scene_ != nullptr) ReleaseImageItem(*scene_, item_, user_);
  item_ = nullptr;
}

void TQuboImageList::ReleaseDevice() {
  for (auto& d : data_) d->ReleaseDevice();
}

void TQuboImageList::RestoreDevice() {
  // ReleaseDevice dropped the private copies. Forcing the current nonzero brightness rebuilds each
  // copy from the restored cache surface.
  for (auto& d : data_)
    if (d->Brightness() != 0) d->SetBrightness(d->Brightness(), true);
}

}  // namespace qubo
