#pragma once
// Label lists: plain lines of text in one style (no markup), measured and drawn with the
// glyph manager, as buttons and list boxes show their captions. Each label keeps its own
// colour surface and coverage mask, made when first rendered (a list of thousands of items
// mostly shows a few) and rendered again only when marked dirty.

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "render/dibx.h"

namespace qubo {

class TFontPixelManager;
class TKoLabelList;
class TRecordSync;
class TStream;

// Widest label surface: longer lines are cut there.
inline constexpr int32_t kMaxLabelWidth = 16384;

class TKoLabelDIB {
 public:
  explicit TKoLabelDIB(TKoLabelList* owner);
  TKoLabelDIB(const TKoLabelDIB&) = delete;
  TKoLabelDIB& operator=(const TKoLabelDIB&) = delete;

  const std::string& Text() const { return text_; }
  // Stores a new text and marks the label dirty; the same text changes nothing.
  void SetText(const std::string& s);
  // Paints the characters into the surface and the mask (sized by the last Measure).
  void Render();
  // Draws onto the list's base surface at (x, y), rendering first when needed.
  void Draw(int32_t x, int32_t y);

  // The surfaces, made on first use (a 1 x 1 colour surface and an empty 8-bit mask until the
  // label is rendered).
  TDIBX& Surface() {
    MakeSurfaces();
    return *surface_;
  }
  TDIBX& Mask() {
    MakeSurfaces();
    return *mask_;
  }
  // Forgets what the surfaces hold of a display device (nothing when they were never made).
  void ReleaseDevice();

  bool dirty = true;
  int32_t lineHeight = 0, lineWidth = 0;
  std::vector<int32_t> advances;  // one per character

 private:
  void MakeSurfaces();

  TKoLabelList* owner_;
  std::unique_ptr<TDIBX> surface_;
  std::unique_ptr<TDIBX> mask_;
  std::string text_;
};

class TKoLabelList {
 public:
  explicit TKoLabelList(TFontPixelManager* glyphs = nullptr);
  ~TKoLabelList();
  TKoLabelList(const TKoLabelList&) = delete;
  TKoLabelList& operator=(const TKoLabelList&) = delete;

  int32_t antialias = 3;
  TCustomDIBX* base = nullptr;  // not owned; its bit count is the labels'
  int32_t borderWidth = 0;
  int32_t alpha = 255;
  int32_t fontSize = 12;
  std::string fontName;  // "ＭＳ Ｐゴシック"
  int32_t fontColor = 0xFFFFFF;
  int32_t borderColor = 0;
  uint8_t fontStyle = 0;
  std::array<uint8_t, 212> block{};  // stored and loaded as it stands
  int32_t shadowPos = 0;
  int32_t shadowColor = 0;
  TFontPixelManager* glyphs;  // not owned; none draws and measures nothing

  TKoLabelDIB* AddLabel();
  void Clear() { labels_.clear(); }
  int32_t Count() const { return static_cast<int32_t>(labels_.size()); }
  // Labels are changed through the list that holds them, also from a const list.
  TKoLabelDIB* LabelAt(int32_t i) const {
    return i >= 0 && i < Count() ? const_cast<TKoLabelDIB*>(&labels_[static_cast<size_t>(i)]) : nullptr;
  }
  int32_t MaxWidth() const;
  void SetFontSize(int32_t n) { fontSize = n; }
  // Line heights, advances and line widths of every label.
  void Measure();
  void MarkDirty();
  void ReleaseDevice();

  void SaveToStream(TStream& stream) const;
  // Raises FormatError (and changes nothing) when the record ends early.
  void LoadFromStream(TStream& stream, int32_t version);
  // The record's fields, in record order; reading marks every label dirty.
  void Sync(TRecordSync& s);

  // The size, border width and shadow position within what the glyph manager draws.
  int32_t EffectiveSize() const;
  int32_t EffectiveBorder() const;
  int32_t EffectiveShadow() const;

 private:
  // A deque: labels keep their addresses as more are added, and come in blocks rather than
  // one allocation each.
  std::deque<TKoLabelDIB> labels_;
};

}  // namespace qubo
