#pragma once
// Laid-out text: rows and pages of a document's glyphs, the space reserved by floating
// images, and the page's drawing and timed reveal. Rows and pages refer to the document's
// glyphs without owning them; a page list must be freed before the document's glyphs are.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "text/wdglyph.h"

namespace qubo {

class TCustomDIBX;
class TStream;

// The frames of an inline image as the scene's image cache gives them.
class TWdImageFrames {
 public:
  virtual ~TWdImageFrames() = default;
  virtual int32_t Width() const = 0;
  virtual int32_t Height() const = 0;
  // The current frame; its mask (none for an image without one); whether the frame has a
  // transparent colour.
  virtual TCustomDIBX* Frame() = 0;
  virtual TCustomDIBX* FrameMask() = 0;
  virtual bool UseKey() const { return false; }
  virtual bool Animated() const { return false; }
  // Advances the animation by one tick; true when the shown frame changed.
  virtual bool Advance() { return false; }
};

// Opens an image by name in the game's files; none when the file does not exist.
class TWdImageSource {
 public:
  virtual ~TWdImageSource() = default;
  virtual std::shared_ptr<TWdImageFrames> Open(const std::string& name) = 0;
};

// A glyph with children: the children are a non-owning list, the owned glyphs a second one.
class TWdComposite : public TWdGlyph {
 public:
  using TWdGlyph::TWdGlyph;
  int32_t ChildCount() const override { return static_cast<int32_t>(children_.size()); }
  TWdGlyph* Child(int32_t i) const override {
    return i >= 0 && i < ChildCount() ? children_[static_cast<size_t>(i)] : nullptr;
  }
  int32_t IndexOfChild(const TWdGlyph* g) const;
  virtual void AddChild(TWdGlyph* g) { children_.push_back(g); }
  void DeleteChild(int32_t i);
  virtual void ClearChildren() { children_.clear(); }
  TWdGlyph* Own(std::unique_ptr<TWdGlyph> g);
  TWdGlyph* FirstChild() const override { return children_.empty() ? nullptr : children_.front(); }
  TWdGlyph* LastChild() const override { return children_.empty() ? nullptr : children_.back(); }
  std::string Text() const override;
  std::string PlainText() const override;
  void SetAlphaAll(int32_t a) override;
  void ResetAlpha() override;
  void ReleaseDevice() override;
  void RestoreDevice() override;
  void CollectRemembered(std::vector<std::string>& list) const override;
  TWdGlyph* FirstCounted() override;
  TWdGlyph* LastCounted() override;

 protected:
  std::vector<TWdGlyph*> children_;
  std::vector<std::unique_ptr<TWdGlyph>> owned_;
};

// The indent at the start of a row.
class TWdSpace final : public TWdGlyph {
 public:
  using TWdGlyph::TWdGlyph;
};

class TWdRow final : public TWdComposite {
 public:
  using TWdComposite::TWdComposite;
  ~TWdRow() override;
  int32_t GetLeftLimit() const override { return leftLimit; }
  void SetLeftLimit(int32_t v) override { leftLimit = v; }
  int32_t GetRightLimit() const override { return rightLimit; }
  void SetRightLimit(int32_t v) override { rightLimit = v; }
  uint8_t GetAlign() const override { return 0; }
  // Adds a child and updates the running height (the height Arrange gives these children).
  void AddChild(TWdGlyph* g) override;
  // Room for n children; a fresh row takes the list of a freed one when there is one.
  void ReserveChildren(size_t n);
  // AddChild with the glyph's height and (images) alignment known.
  void AddSized(TWdGlyph* g, int32_t h, uint8_t imageAlign) {
    children_.push_back(g);
    g->parent = this;
    int32_t& band = imageAlign == 3 ? hCentre_ : imageAlign == 4 ? hTop_ : imageAlign == 5 ? hBottom_ : hChars_;
    if (h > band) {
      band = h;
      UpdateHeight();
    }
  }
  // AddSized of a glyph in the character band, whose height the caller passes on through
  // RaiseCharacters when it is higher than the band.
  void AddCharacter(TWdGlyph* g) {
    children_.push_back(g);
    g->parent = this;
  }
  // AddCharacter of the n glyphs from glyphs on.
  void AddCharacters(TWdGlyph* const* glyphs, size_t n) {
    children_.insert(children_.end(), glyphs, glyphs + n);
    for (size_t k = 0; k < n; ++k) glyphs[k]->parent = this;
  }
  void RaiseCharacters(int32_t h) {
    if (h > hChars_) {
      hChars_ = h;
      UpdateHeight();
    }
  }
  // Adds a floating image, which keeps its x and takes no part in the row's flow.
  void AddFloat(TWdGlyph* g);
  bool IsFloat(const TWdGlyph* g) const;
  void Arrange();
  // Whether the row holds a glyph that is drawn and revealed.
  bool HoldsReal() const;

  int32_t leftLimit = 0, rightLimit = 0;
  uint8_t align = 1;
  // The width of the flowing children (the row's width before arranging).
  int32_t contentWidth = 0;
  // Set by Arrange: the lowest y (in the page) the row or its images reach.
  int64_t reach = 0;

 private:
  void UpdateHeight() {
    const int64_t c = hChars_;
    const int64_t x = (int64_t{hCentre_} - c + 1) / 2;
    const int64_t d = std::max({int64_t{0}, x, int64_t{hBottom_} - c});
    const int64_t e = std::max({int64_t{0}, x, int64_t{hTop_} - c});
    height = static_cast<int32_t>(std::clamp<int64_t>(c + d + e, INT32_MIN, INT32_MAX));
  }
  int32_t hChars_ = 0, hTop_ = 0, hCentre_ = 0, hBottom_ = 0;
  std::vector<TWdGlyph*> floats_;
};

struct TWdTickResult {
  bool ended = false;
  std::string text;  // the text revealed in this tick
};

class TWdPage final : public TWdComposite {
 public:
  explicit TWdPage(TKoWord* document) : TWdComposite(document) {}
  // Lets go of the document's glyphs it placed (their parent becomes none).
  ~TWdPage() override;

  TWdGlyph* Page() override { return this; }
  int32_t Width() const override;
  int32_t DisplayX() const override;
  int32_t DisplayY() const override;
  int32_t RenderY() const override { return 0; }
  void ClearChildren() override;
  TWdRow* Row(int32_t i) const { return static_cast<TWdRow*>(Child(i)); }
  TWdRow* AddRow(std::unique_ptr<TWdRow> row);
  void ReserveRows(size_t n) {
    children_.reserve(n);
    owned_.reserve(n);
  }
  // Removes and frees the last row.
  void DropLastRow();
  void Arrange();
  // The page's size from rows that are already arranged.
  void FitRows();

  // Drawing.
  void Render(bool resetAlpha);
  void Paint();
  // Reveal.
  TWdTickResult Tick(int32_t elapsed);
  void RestartReveal();
  void ResetTimers();
  bool IsRevealing() const;
  bool IsComplete() const { return nextRow >= ChildCount() && fading_.empty(); }
  // Links.
  TWdGlyph* HitTest(int32_t x, int32_t y) const;
  using TWdComposite::SetHover;  // a glyph's own hover flag
  void SetHover(int32_t x, int32_t y);
  TWdGlyph* HoverGlyph() const { return hover_; }
  std::string LinkText() const;
  void CollectRememberedText();
  void SaveRevealState(TStream& stream) const;
  // Raises FormatError for a record that ends early; the page is then unchanged.
  void LoadRevealState(TStream& stream);

  // The glyph before (after) g in the document while it lies on this page, else none.
  TWdGlyph* PreviousOnPage(const TWdGlyph* g) const;
  TWdGlyph* NextOnPage(const TWdGlyph* g) const;

  int32_t scrollY = 0;
  int32_t nextRow = 0, nextGlyph = 0;
  int32_t startCountdown = 1;
  std::string pendingEvents;
  bool ended = false;
  bool eventFlag = false;
  std::string rememberedText;
  int32_t FadingCount() const { return static_cast<int32_t>(fading_.size()); }

 private:
  void RedrawLink(TWdGlyph* first, bool on);
  int64_t budget_ = 0;
  int64_t fadeAccumulator_ = 0;
  TWdGlyph* hover_ = nullptr;
  std::vector<TWdGlyph*> fading_;
  std::vector<TWdGlyph*> animated_;
};

using TWdPageList = std::vector<std::unique_ptr<TWdPage>>;

// Glyph drawing (characters and images; other glyphs draw nothing).
void RenderGlyph(TWdGlyph& g, bool resetAlpha);
void PaintGlyph(TWdGlyph& g);
void EraseRender(TWdGlyph& g);

}  // namespace qubo
