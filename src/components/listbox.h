#pragma once
// The list box behind menus (TQuboCustomListBox): items from the lines of its text, drawn by
// two label lists (normal and hovered), a nine-cell frame of images, a scroll bar drawn from a
// 7-cell strip, check marks from a 2-cell strip, hover and choice by mouse and keys, and the
// record. The menu (menu.h) adds opening, closing and its life-cycle events.
//
// Geometry is computed in 64 bits and held to the 32-bit range; images whose cells would be
// 0 pixels wide or high count as absent. Hit tests divide instead of stepping over rows, so
// their cost does not grow with the row count.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "scene/brixcache.h"
#include "scene/object.h"
#include "text/labellist.h"

namespace qubo {

class TFontPixelManager;

// Alignments of the items and of the frame cells.
enum THAlign : uint8_t { HA_LEFT = 0, HA_CENTER, HA_RIGHT };
enum TVAlign : uint8_t { VA_TOP = 0, VA_CENTER, VA_BOTTOM };

// The parts of the list a left press can hold.
enum TListPart : int32_t {
  LP_NONE = -1,
  LP_THUMB = 0,
  LP_UPARROW = 1,
  LP_DOWNARROW = 2,
  LP_TRACKUP = 3,
  LP_TRACKDOWN = 4,
  LP_ITEMS = 5,
};

class TQuboCustomListBox : public TQuboControl {
 public:
  static constexpr int32_t kRepeatDelay = 300;
  static constexpr int32_t kRepeatInterval = 50;
  static constexpr int kCells = 9;
  static constexpr int32_t kScrollCells = 7;
  static constexpr int32_t kCheckCells = 2;

  explicit TQuboCustomListBox(TQuboBaseList* scene);
  ~TQuboCustomListBox() override;

  bool GetPropValue(TPropId id, TPropValue& out) override;
  bool SetPropValue(TPropId id, const TPropValue& value) override;
  bool IsPaused() const override { return paused_; }

  // ---- Items
  const std::string& Text() const { return text_; }
  // Trims control characters at both ends, one item per line (CR, LF or CR LF); clears the
  // check flags, hover, pressed part and top index.
  void SetText(const std::string& text);
  int32_t ItemCount() const { return static_cast<int32_t>(items_.size()); }
  // Empty outside the items.
  std::string GetItem(int32_t i) const;
  // The item texts joined by CR LF.
  std::string ItemsText() const;
  // False outside the items, where a set is ignored.
  bool GetCheck(int32_t i) const;
  void SetCheck(int32_t i, bool on);

  // ---- Fields
  int32_t LineSpace() const { return lineSpace_; }
  void SetLineSpace(int32_t v);
  int32_t Alpha() const { return alpha_; }
  void SetAlpha(int32_t v);
  int32_t MarginX() const { return marginX_; }
  int32_t MarginY() const { return marginY_; }
  void SetMarginX(int32_t v);
  void SetMarginY(int32_t v);
  int32_t BorderWidth() const { return borderWidth_; }
  void SetBorderWidth(int32_t v);
  int32_t BorderColor() const { return borderColor_; }
  void SetBorderColor(int32_t v);
  int32_t RowCount() const { return rowCount_; }
  void SetRowCount(int32_t v);
  // Frame cell images (cells 0..8 row by row; 4 is the background) and their alignments.
  const std::string& FrameSource(int cell) const { return cells_[Cell(cell)].source; }
  void SetFrameSource(int cell, const std::string& name);
  uint8_t FrameHAlign(int cell) const { return cells_[Cell(cell)].hAlign; }
  uint8_t FrameVAlign(int cell) const { return cells_[Cell(cell)].vAlign; }
  void SetFrameHAlign(int cell, uint8_t v);
  void SetFrameVAlign(int cell, uint8_t v);
  const std::string& ScrollSource() const { return scroll_.source; }
  void SetScrollSource(const std::string& name);
  const std::string& CheckSource() const { return check_.source; }
  void SetCheckSource(const std::string& name);
  int32_t TopIndex() const { return topIndex_; }
  // Held to 0 .. items - rows.
  void SetTopIndex(int32_t v);
  uint8_t HAlign() const { return hAlign_; }
  void SetHAlign(uint8_t v);
  void SetPaused(bool v);
  int32_t Index() const { return index_; }
  void SetIndex(int32_t v) { index_ = v; }
  int32_t HoverIndex() const { return hover_; }
  // Raises PR_ONMAPOUT (to -1) or PR_ONMAPIN (to an item); PR_INDEX becomes -1.
  void SetHover(int32_t i);
  int32_t PressedPart() const { return pressed_; }
  int32_t MenuPhase() const { return phase_; }
  TKoLabelList& NormalLabels() { return normal_; }
  TKoLabelList& HoverLabels() { return hovered_; }
  void SetGlyphManager(TFontPixelManager* glyphs);

  // ---- Geometry
  bool LayoutDirty() const { return layoutDirty_; }
  // Measures the labels and sets width and height; clears the dirty flag.
  void LayoutItems();
  int32_t ItemHeight() const;
  // Frame columns and rows: the widest or tallest cell of each.
  int32_t LeftColumn() const;
  int32_t RightColumn() const;
  int32_t TopRow() const;
  int32_t BottomRow() const;
  // The rectangle of a frame cell inside inner (the absolute rectangle less the border).
  TRect CellRect(const TRect& inner, int cell) const;
  // Scroll and check strip cell sizes (0 without a usable image).
  int32_t ScrollCellWidth() const { return scroll_.cellW; }
  int32_t ScrollCellHeight() const { return scroll_.cellH; }
  int32_t CheckCellWidth() const { return check_.cellW; }
  int32_t CheckCellHeight() const { return check_.cellH; }
  bool Scrolling() const { return ItemCount() > rowCount_; }
  int32_t ThumbTop() const;
  // The top index a thumb centred at y gives; the current one when there is no track.
  int32_t TopIndexAt(int32_t y) const;
  // The item drawn at a base point; -1 off the items.
  int32_t ItemAt(int32_t x, int32_t y) const;
  // The scroll part under a base point (LP_NONE off the bar).
  int32_t ScrollPartAt(int32_t x, int32_t y) const;

  // Chooses the hovered item: PR_INDEX, @SelStr and @SelIndex, PR_ONSELECT.
  virtual void SelectHovered();

  // ---- Control operations
  void Paint(TCustomDIBX& surface) override;
  bool Tick() override;
  void LeftDown() override;
  void LeftUp() override;
  void MouseMove() override;
  void MouseOut() override;
  void Drag() override;
  void KeyRepeat(const std::vector<std::string>& codes) override;
  // The labels drop their surfaces; restoring renders them again at the next paint.
  void ReleaseDevice() override;
  void RestoreDevice() override;

  void Sync(TRecordSync& s) override;

 protected:
  // The colour of the hovered item's highlight (-1: none); the menu has one.
  virtual int32_t HoverColor() const { return -1; }
  // Advances the frame images of animated cells by the tick's time.
  void AnimateFrames();
  // One repeat step of a held arrow or track half, elapsed ms after the previous one.
  void RepeatStep(int32_t elapsed);
  // Writes @SelStr and @SelIndex into the variables of the scene's expression context.
  void SetSelection(const std::string& text, int32_t index);
  void QueueEvent(TPropId id, int32_t item);
  // The labels render again and the layout is recomputed.
  void FontChanged();

  int32_t phase_ = 0;

 private:
  struct TImageSlot {
    std::string source;
    std::unique_ptr<TQuboImageList> list;
    uint8_t hAlign = HA_LEFT, vAlign = VA_TOP;
    int32_t w = 0, h = 0;          // the first frame's size
    int32_t cellW = 0, cellH = 0;  // strips: one cell
  };
  static size_t Cell(int cell) { return static_cast<size_t>(cell < 0 ? 0 : cell > 8 ? 8 : cell); }
  // Loads the slot's image; false when there is none (no name, missing file, empty cells).
  void LoadSlot(TImageSlot& slot, const std::string& name, int32_t cells);
  // The frame shown by a slot, or null.
  TBrixItemFrame* SlotFrame(const TImageSlot& slot) const;
  // Stores the text and makes the items, whether or not the text changed.
  void AssignText(const std::string& text);
  // Both label lists measured (the hovered one copied when its font is the same).
  void MeasureLabels();
  TRect Inner() const;
  // The scroll column of the absolute rectangle (empty without a scroll bar).
  TRect ScrollColumn() const;
  void Changed();  // invalidates and marks the layout dirty
  // Keys move the hover; true when it changed.
  bool KeyMove();
  void ReleaseMouse();
  void DrawStripCell(TCustomDIBX& surface, const TImageSlot& slot, int32_t cell, const TRect& dst, int32_t offsetY);

  std::string text_;
  std::vector<std::string> items_;
  int32_t lineSpace_ = 0;
  int32_t alpha_ = 255;
  int32_t marginX_ = 0, marginY_ = 0;
  int32_t borderWidth_ = 0, borderColor_ = -1;
  int32_t rowCount_ = 1;
  std::array<TImageSlot, kCells> cells_;
  TImageSlot scroll_, check_;
  TKoLabelList normal_, hovered_;
  int32_t topIndex_ = 0;
  uint8_t hAlign_ = HA_LEFT;
  int32_t hover_ = -1;
  int32_t dragOffset_ = 0;
  int32_t pressed_ = LP_NONE;
  int32_t repeatCountdown_ = 0;
  bool arrowInside_ = false, trackInside_ = false;
  std::vector<uint8_t> checks_;
  std::string onSelect_;
  bool paused_ = false;
  int32_t index_ = 0;
  std::string onIdle_, onMapIn_, onMapOut_;
  bool layoutDirty_ = true;
  int32_t capMaskLevel_ = 128;
};

}  // namespace qubo
