/*
 * Implements the glyphs of a document and the shared style records they point to. TDecorateList
 * holds reference-counted TDecorate records indexed by a hash of their values, so glyphs with
 * equal styles can share one record. TDecorated, held by characters and variables, takes and
 * releases those references through the document's list. Glyph memory comes from a per-thread free
 * list bucketed in 16-byte steps, except in address-sanitizer builds. Glyph copying, fading,
 * neighbour lookup and creation by kind complete the file.
 */
#include "text/wdglyph.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

#include "script/expreval.h"
#include "text/fontpixels.h"
#include "text/koword.h"

namespace qubo {

// ---- decorations ----

uint64_t TDecorateValues::Hash() const {
  // Mixes each style field into one value, the strings through std::hash. Equal values always give
  // equal hashes, so FindDecoration can narrow by hash and then confirm with a full comparison.
  uint64_t h = 0xcbf29ce484222325ull;
  auto mix = [&h](uint64_t v) {
    h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  };
  mix(static_cast<uint32_t>(color));
  mix(static_cast<uint32_t>(borderColor));
  mix(static_cast<uint32_t>(shadowColor));
  mix(static_cast<uint32_t>(fontSize));
  mix(style);
  mix(std::hash<std::string>{}(fontName));
  mix(noBreak);
  mix(std::hash<std::string>{}(ruby));
  mix(static_cast<uint32_t>(borderWidth));
  mix(static_cast<uint32_t>(shadow));
  return h;
}

// Among all records with equal values, returns the one earliest in items_. SIZE_MAX means that
// position has not been looked up yet, so the linear IndexOf runs only when a second match turns
// up.
TDecorate* TDecorateList::FindDecoration(const TDecorateValues& values) const {
  const uint64_t h = values.Hash();
  TDecorate* first = nullptr;
  size_t firstIndex = 0;
  auto [b, e] = index_.equal_range(h);
  for (auto it = b; it != e; ++it) {
    if (it->second->values != values) continue;
    // Equal values in several records (stored lists keep them apart): the first in the list.
    if (first == nullptr) {
      first = it->second;
      firstIndex = SIZE_MAX;
    } else {
      if (firstIndex == SIZE_MAX) firstIndex = static_cast<size_t>(IndexOf(first));
      const size_t i = static_cast<size_t>(IndexOf(it->second));
      if (i < firstIndex) first = it->second, firstIndex = i;
    }
  }
  return first;
}

// Reuses an equal record with one more reference, or appends a new record holding one.
TDecorate* TDecorateList::AddDecoration(const TDecorateValues& values) {
  if (TDecorate* d = FindDecoration(values)) {
    ++d->refCount;
    return d;
  }
  return AppendStored(values, 1);
}

// The hash is cached in the record and must match its index entry. Any change to the values
// therefore needs Unindex first.
TDecorate* TDecorateList::AppendStored(const TDecorateValues& values, int32_t refCount) {
  auto d = std::make_unique<TDecorate>();
  d->values = values;
  d->refCount = refCount;
  d->hash_ = values.Hash();
  TDecorate* raw = d.get();
  items_.push_back(std::move(d));
  index_.emplace(raw->hash_, raw);
  return raw;
}

// Removes only this record's entry; other records with the same hash stay indexed.
void TDecorateList::Unindex(TDecorate* d) {
  auto [b, e] = index_.equal_range(d->hash_);
  for (auto it = b; it != e; ++it) {
    if (it->second == d) {
      index_.erase(it);
      return;
    }
  }
}

// Null is ignored. At zero references the record is unindexed and destroyed, so every pointer to
// it is then stale.
void TDecorateList::ReleaseDecoration(TDecorate* d) {
  if (d == nullptr) return;
  if (--d->refCount > 0) return;
  Unindex(d);
  // Most releases to zero hit recent records: search from the end.
  for (size_t i = items_.size(); i-- > 0;) {
    if (items_[i].get() == d) {
      items_.erase(items_.begin() + static_cast<ptrdiff_t>(i));
      return;
    }
  }
}

// Returns the record the caller should now hold for values, always with one reference for the
// caller.
TDecorate* TDecorateList::ChangeDecoration(TDecorate* d, const TDecorateValues& values) {
  if (d != nullptr && d->values == values) return d;
  // Another record already holds these values: share it and drop the old one.
  if (TDecorate* other = FindDecoration(values)) {
    ++other->refCount;
    ReleaseDecoration(d);
    return other;
  }
  // The sole holder rewrites its record in place and keeps its position in the list. Unindexing
  // comes first because the hash changes.
  if (d != nullptr && d->refCount <= 1) {
    Unindex(d);
    d->values = values;
    d->hash_ = values.Hash();
    index_.emplace(d->hash_, d);
    return d;
  }
  // A shared record loses one reference without being destroyed, since others still hold it. A
  // record at 3 goes to 2, and the caller gets a new or matching record.
  if (d != nullptr) --d->refCount;
  return AddDecoration(values);
}

// Linear search; answers -1 for a record not in the list.
int32_t TDecorateList::IndexOf(const TDecorate* d) const {
  for (size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].get() == d) return static_cast<int32_t>(i);
  }
  return -1;
}

// Drops every record, whatever its reference count.
void TDecorateList::Clear() {
  index_.clear();
  items_.clear();
}

// Falls back from the decoration's font to the document's font, and then to the Gothic constant.
std::string TDecorateList::FontNameOf(const TDecorate* d) const {
  if (d != nullptr && !d->values.fontName.empty()) return d->values.fontName;
  if (document_ != nullptr && !document_->fontName.empty()) return document_->fontName;
  return kFontGothic;
}

// A font size of 0 means unset: with a document at 24 the result is ClampGlyphSize(24), and 12 is
// used without a document.
int32_t TDecorateList::FontSizeOf(const TDecorate* d) const {
  const int32_t size = d != nullptr && d->values.fontSize != 0 ? d->values.fontSize
                       : document_ != nullptr                  ? document_->fontSize
                                                               : 12;
  return ClampGlyphSize(size);
}

// Gives back the one reference this holder owns.
TDecorated::~TDecorated() { document_->Decorations().ReleaseDecoration(d_); }

void TDecorated::Change(const TDecorateValues& v) { d_ = document_->Decorations().ChangeDecoration(d_, v); }

// Takes over a reference the caller already holds without adding one, and releases the previous
// one.
void TDecorated::Adopt(TDecorate* d) {
  document_->Decorations().ReleaseDecoration(d_);
  d_ = d;
}

namespace {
// Takes one reference to the empty style for the new glyph's holder.
TDecorate* DefaultDecoration(TKoWord* document) { return document->Decorations().AddDecoration(TDecorateValues{}); }
}  // namespace

// ---- glyph pools ----

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPooled = false;  // every glyph its own heap block, for the sanitizer's checks
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kPooled = false;
#else
constexpr bool kPooled = true;
#endif
#else
constexpr bool kPooled = true;
#endif

// Sizes are rounded up to 16-byte grains. A 40-byte glyph goes to bucket 3 and gets a 48-byte
// block.
constexpr size_t kGrain = 16;
constexpr size_t kBuckets = 24;          // blocks up to 368 bytes
// Beyond this many free blocks, a bucket sends further blocks back to the heap.
constexpr size_t kMaxFreePerBucket = 1 << 16;

struct GlyphPool {
  std::array<std::vector<void*>, kBuckets> free;
  ~GlyphPool() {
    for (auto& bucket : free) {
      for (void* p : bucket) ::operator delete(p);
    }
  }
};

// The pool is reached through a plain pointer (no guard on each use); the owner frees it
// when the thread ends, after which glyphs go straight to the heap.
thread_local GlyphPool* pool = nullptr;
// Set once the owner has freed the pool, so that Pool() does not make a new pool while the thread
// ends.
thread_local bool poolGone = false;
struct PoolOwner {
  ~PoolOwner() {
    delete pool;
    pool = nullptr;
    poolGone = true;
  }
};
thread_local PoolOwner poolOwner;

// Creates the pool on first use. Touching poolOwner makes sure the thread's owner exists, so its
// destructor frees the pool.
GlyphPool* Pool() {
  if (pool == nullptr && !poolGone) {
    static_cast<void>(&poolOwner);  // registers the owner's destructor
    pool = new GlyphPool;
  }
  return pool;
}

}  // namespace

// Every pooled block is a full bucket*kGrain bytes, so any glyph size rounding to the same bucket
// can reuse it. Sized delete recomputes the bucket from the same size.
void* TWdGlyph::operator new(size_t size) {
  const size_t bucket = (size + kGrain - 1) / kGrain;
  // Unpooled builds and sizes of bucket 24 or more get an exact-size heap block.
  if (!kPooled || bucket >= kBuckets) return ::operator new(size);
  if (GlyphPool* p = Pool()) {
    std::vector<void*>& list = p->free[bucket];
    if (!list.empty()) {
      void* block = list.back();
      list.pop_back();
      return block;
    }
  }
  return ::operator new(bucket * kGrain);
}

// Reads pool directly rather than calling Pool(), so freeing never creates a pool. After the
// thread's pool is gone, blocks go straight to the heap.
void TWdGlyph::operator delete(void* block, size_t size) {
  if (block == nullptr) return;
  const size_t bucket = (size + kGrain - 1) / kGrain;
  if (kPooled && bucket < kBuckets && pool != nullptr) {
    std::vector<void*>& list = pool->free[bucket];
    if (list.size() < kMaxFreePerBucket) {
      list.push_back(block);
      return;
    }
  }
  ::operator delete(block);
}

// ---- glyphs ----

std::string TWdGlyph::Text() const {
  // A two-byte code splits into its lead byte and second byte: 0x82A0 gives the bytes 0x82 and
  // 0xA0. Codes below 256 give one byte.
  const uint16_t code = GetCharCode();
  if (code >= 256) return std::string{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
  return std::string(1, static_cast<char>(code));
}

// A glyph without area adds nothing. Edges are computed in 64 bits and clamped, so l+width cannot
// overflow.
void TWdGlyph::Invalidate() {
  if (width <= 0 || height <= 0) return;
  const int64_t l = DisplayX(), t = DisplayY();
  auto clamp = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  document_->changedRects.push_back(rects::Make(clamp(l), clamp(t), clamp(l + width), clamp(t + height)));
}

// Answers null at the start of the document or after a return glyph, so walks stop at line
// boundaries.
TWdGlyph* TWdGlyph::PreviousGlyph() const {
  TWdGlyph* g = document_->Glyph(index_ - 1);
  return index_ > 0 && g != nullptr && g->Kind() != WK_RETURN ? g : nullptr;
}

// A return glyph and a glyph outside the document (negative index) have no next glyph.
TWdGlyph* TWdGlyph::NextGlyph() const {
  if (index_ < 0 || Kind() == WK_RETURN) return nullptr;
  return document_->Glyph(index_ + 1);
}

// The fade starts from the current alpha and runs down to zero.
void TWdReal::StartFade(int32_t duration) {
  fadeDuration_ = duration;
  fadeElapsed_ = 0;
  fadeStart_ = alpha_;
}

// Alpha falls linearly with elapsed time. Starting at 255 over 100, after 40 the part is 102 and
// alpha becomes 153. At or past the duration, alpha is 0 and the answer is true.
bool TWdReal::StepFade(int32_t elapsed) {
  fadeElapsed_ = static_cast<int32_t>(static_cast<uint32_t>(fadeElapsed_) + static_cast<uint32_t>(elapsed));
  if (fadeElapsed_ < fadeDuration_) {
    const double part = static_cast<double>(fadeElapsed_) / fadeDuration_ * fadeStart_;
    SetAlpha(fadeStart_ - static_cast<int32_t>(std::lround(part)));
    return false;
  }
  SetAlpha(0);
  return true;
}

// Copies the base fields first, then the fields every real glyph has.
void TWdReal::CopyFrom(const TWdGlyph& g) {
  TWdGlyph::CopyFrom(g);
  link_ = g.GetLink();
  hover_ = g.GetHover();
  alpha_ = g.GetAlpha();
  delay_ = g.GetDelay();
}

// The character starts with one reference to the empty style.
TWdChar::TWdChar(TKoWord* document)
    : TWdReal(document, WK_CHAR), deco_(document, decoration_, DefaultDecoration(document)) {}

// A negative border width means the document's width applies; GetShadow treats a negative shadow
// the same way.
int32_t TWdChar::GetBorderWidth() const {
  const int32_t w = deco_.Values().borderWidth;
  return w < 0 ? Document()->EffectiveBorderWidth() : w;
}

int32_t TWdChar::GetShadow() const {
  const int32_t s = deco_.Values().shadow;
  return s < 0 ? Document()->EffectiveShadow() : s;
}

namespace {
// The decoration values a glyph shows through its accessors (stored ones for characters and
// variables, whose accessors differ only in the border and shadow getters).
TDecorateValues StyleOf(const TWdGlyph& g) {
  if (auto* c = dynamic_cast<const TWdChar*>(&g)) return c->Decorated().Values();
  if (auto* v = dynamic_cast<const TWdOpeVar*>(&g)) return v->Decorated().Values();
  return TDecorateValues{};
}
}  // namespace

// The style comes from a character or variable source, and any other source gives the empty style.
// The drawn rectangle comes only from another character.
void TWdChar::CopyFrom(const TWdGlyph& g) {
  TWdReal::CopyFrom(g);
  deco_.Change(StyleOf(g));
  code_ = g.GetCharCode();
  if (auto* c = dynamic_cast<const TWdChar*>(&g)) drawnRect = c->drawnRect;
}

// Leaves the owning variable's list, so the variable never reaches a destroyed glyph. The owner is
// null when the variable was destroyed first.
TWdVarChar::~TWdVarChar() {
  if (owner != nullptr) owner->Forget(this);
}

TWdVarReturn::~TWdVarReturn() {
  if (owner != nullptr) owner->Forget(this);
}

// The image fields come through the glyph accessors, so any kind of source can be copied.
void TWdImg::CopyFrom(const TWdGlyph& g) {
  TWdReal::CopyFrom(g);
  name_ = g.GetValue();
  align_ = g.GetAlign();
  noBreak_ = g.GetNoBreak();
  ruby_ = g.GetRuby();
}

// The end flag is taken only from another event.
void TWdOpeEvent::CopyFrom(const TWdGlyph& g) {
  TWdGlyph::CopyFrom(g);
  text_ = g.GetValue();
  if (auto* e = dynamic_cast<const TWdOpeEvent*>(&g)) end_ = e->end_;
}

TWdOpeVar::TWdOpeVar(TKoWord* document)
    : TWdGlyph(document, WK_VAR), deco_(document, decoration_, DefaultDecoration(document)) {}

// Like the one-argument constructor, which passes a reference it has just taken, but with the
// caller's decoration.
TWdOpeVar::TWdOpeVar(TKoWord* document, TDecorate* d)
    : TWdGlyph(document, WK_VAR), deco_(document, decoration_, d) {}

// Detaches every inserted glyph that survives the variable, so its destructor skips Forget.
TWdOpeVar::~TWdOpeVar() {
  for (TWdGlyph* g : inserted_) {
    if (auto* c = dynamic_cast<TWdVarChar*>(g)) c->owner = nullptr;
    if (auto* r = dynamic_cast<TWdVarReturn*>(g)) r->owner = nullptr;
  }
}

// Creates the compiled expression on first use and keeps it.
TQuboParser& TWdOpeVar::MakeCompiled() {
  if (!compiled_) compiled_ = std::make_unique<TQuboParser>();
  return *compiled_;
}

// Removes one occurrence, searching from the newest insertion.
void TWdOpeVar::Forget(TWdGlyph* g) {
  for (size_t i = inserted_.size(); i-- > 0;) {
    if (inserted_[i] == g) {
      inserted_.erase(inserted_.begin() + static_cast<ptrdiff_t>(i));
      return;
    }
  }
}

// The compiled expression is copied only when the source has no text, so a text expression is not
// carried along with it.
void TWdOpeVar::CopyFrom(const TWdGlyph& g) {
  TWdGlyph::CopyFrom(g);
  deco_.Change(StyleOf(g));
  link_ = g.GetLink();
  text_ = g.GetValue();
  delay_ = g.GetDelay();
  auto* v = dynamic_cast<const TWdOpeVar*>(&g);
  if (text_.empty() && v != nullptr && v->compiled_) MakeCompiled().Assign(*v->compiled_);
}

// Unknown kinds answer null. The variable-character and variable-return subclasses are never made
// here.
std::unique_ptr<TWdGlyph> NewGlyphOfKind(TKoWord* document, uint8_t kind) {
  switch (kind) {
    case WK_CHAR: return std::make_unique<TWdChar>(document);
    case WK_ALIGN: return std::make_unique<TWdOpeAlign>(document);
    case WK_RETURN: return std::make_unique<TWdOpeReturn>(document);
    case WK_INDENT: return std::make_unique<TWdOpeIndent>(document);
    case WK_UNDENT: return std::make_unique<TWdOpeUndent>(document);
    case WK_EVENT: return std::make_unique<TWdOpeEvent>(document);
    case WK_VAR: return std::make_unique<TWdOpeVar>(document);
    case WK_IMG: return std::make_unique<TWdImg>(document);
    case WK_HISTCHAR: return std::make_unique<TWdOpeHistChar>(document);
    default: return nullptr;
  }
}

}  // namespace qubo
