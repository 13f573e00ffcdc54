#pragma once
// TKoWord: one message as a document of glyphs, parsed from the message markup, with the
// settings a message box gives it and their stored form.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "render/dibx.h"
#include "render/rect.h"
#include "text/wdglyph.h"

namespace qubo {

class TRecordSync;
class TStream;
class TFontPixelManager;
class TWdImageSource;
struct TExprContext;

// "<A>タグにHREF値がありません"
inline constexpr const char* kMsgNoHref =
    "<A>\x83\x5E\x83\x4F\x82\xC9HREF\x92\x6C\x82\xAA\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1";
// Raised by the operations that change the glyph list while the document's variables are
// being evaluated (an expression may reach the document that is expanding it).
inline constexpr const char* kMsgDocumentBusy = "TKoWord: the document is busy expanding its variables";

// Largest layout width or height a settings record may give.
inline constexpr int32_t kMaxLayoutSize = 32768;

// The lines of a text broken at CR LF, CR or LF; a break at the very end starts no further
// line. These bytes are never trail bytes, so the split needs no character stepping.
std::vector<std::string> SplitMessageLines(std::string_view text);

class TKoWord {
 public:
  using NotifyCallback = std::function<void(TKoWord& document, const std::string& text)>;

  TKoWord();
  ~TKoWord();
  TKoWord(const TKoWord&) = delete;
  TKoWord& operator=(const TKoWord&) = delete;

  // Settings, in the order of the fields of the document.
  int32_t fontSize = 12;
  std::string fontName;  // "ＭＳ ゴシック"
  int32_t fontColor = 0;
  int32_t layoutHeight = 0;
  int32_t layoutWidth = 0;
  int32_t lineSpace = 0;
  int32_t drawX = 0, drawY = 0;
  TCustomDIBX* target = nullptr;
  bool paging = true;
  int32_t linkColor = 0xFF0000;
  int32_t hoverColor = 0x008000;
  int32_t fadeTime = 1;
  int32_t borderColor = 0x808080;
  TRect clip{};
  int32_t alpha = 255;
  bool paused = false;
  int32_t caretX = 0, caretY = 0, caretHeight = 0;
  int32_t textDelayRate = 0;
  bool notifyEnabled = false;
  int32_t antialias = 3;
  int32_t shadowColor = 0;
  int32_t borderWidth = 0;
  int32_t shadowPos = 0;
  // "name=value" lines; a value holds 0x01 where the shown text broke its line.
  std::vector<std::string> remembered;
  bool fontChangeable = true;
  std::vector<TRect> changedRects;
  int32_t decorationBase = 0;
  NotifyCallback callback;
  // Measuring and drawing services (not owned): the glyph manager (none: square cells, no
  // characters drawn) and the opener of inline images (none: images measure 0 x 0).
  TFontPixelManager* glyphManager = nullptr;
  TWdImageSource* images = nullptr;
  // What the variables' expressions run against and where @TextDelay is read (not owned);
  // none: variables show nothing and the delay is 50.
  TExprContext* context = nullptr;

  // Replaces the glyphs by the parse of the lines (joined by CR). Raises kMsgNoHref for an
  // <A> without HREF, keeping the glyphs made before it.
  void SetText(const std::vector<std::string>& lines);
  // The same for a text whose lines are separated by CR LF, CR or LF.
  void SetText(const std::string& text) { SetText(SplitMessageLines(text)); }
  // Frees the glyphs, empties the decorations and the remembered values.
  void Clear();

  int32_t Count() const { return static_cast<int32_t>(glyphs_.size()); }
  TWdGlyph* Glyph(int32_t i) const {
    return i >= 0 && i < Count() ? glyphs_[static_cast<size_t>(i)].get() : nullptr;
  }
  // Every glyph, for walks over many of them.
  std::span<const std::unique_ptr<TWdGlyph>> Glyphs() const { return glyphs_; }
  int32_t IndexOf(const TWdGlyph* g) const;
  // Inserts at index (clamped into 0..Count) and answers the glyph.
  TWdGlyph* Insert(int32_t index, std::unique_ptr<TWdGlyph> g);
  TWdGlyph* Append(std::unique_ptr<TWdGlyph> g) { return Insert(Count(), std::move(g)); }
  void Delete(int32_t index);

  // Expands (collapses) the variables from first to last (last < 0 or past the end: the
  // last glyph), walking backwards. History characters expand only when forced.
  void ExpandVars(int32_t first, int32_t last, bool force);
  void CollapseVars(int32_t first, int32_t last);
  // Appends copies of source's glyphs first..last.
  void CopyGlyphs(const TKoWord& source, int32_t first, int32_t last);
  // Index of the glyph at character position n of the parsed text, -1 past the end.
  int32_t GlyphIndexOfCharPos(int32_t n) const;
  int32_t CharPosOfGlyph(const TWdGlyph* g) const;
  // Adds the remembered lines of the variables not yet named in list.
  void CollectRemembered(std::vector<std::string>& list) const;
  // The remembered value of name (0x01 turned into CR); false when there is none.
  bool RememberedValue(const std::string& name, std::string& value) const;

  void SaveSettings(TStream& stream) const;
  // Raises FormatError (and changes nothing) when the record ends early.
  void LoadSettings(TStream& stream, int32_t version);
  // The settings record's fields, in record order (reading a record that ends early changes
  // nothing).
  void SyncSettings(TRecordSync& s);

  void SetFadeTime(int32_t n) { fadeTime = n; }
  void ReleaseDevice();
  void RestoreDevice();
  void Notify(const std::string& text);

  TDecorateList& Decorations() { return decorations_; }
  const TDecorateList& Decorations() const { return decorations_; }
  TCustomDIBX& TextSurface() { return *textSurface_; }
  TCustomDIBX& Mask() { return *mask_; }
  bool Expanding() const { return expanding_ > 0; }

  // The text as the glyphs show it: each character, "\n" for each line break (parsed or
  // inserted by a variable); variable, alignment, indent, event and image glyphs add nothing.
  std::string ShownText() const;

  // Effective values for glyphs whose own value is "the document's", within the caps of the
  // glyph manager.
  int32_t EffectiveBorderWidth() const;
  int32_t EffectiveShadow() const;

 private:
  friend class TWdOpeVar;
  friend class TWdVarChar;
  friend class TWdVarReturn;
  friend class TMarkupBuilder;
  void CheckNotExpanding() const;
  // Appends a glyph made for this document while nothing else changes the list. Inlined:
  // the parse calls it once per character.
  [[gnu::always_inline]] void PushBack(std::unique_ptr<TWdGlyph>&& g) {
    g->index_ = Count();
    glyphs_.push_back(std::move(g));
  }
  void Renumber(size_t from);
  // Inserts the glyphs right after index.
  void InsertAfter(int32_t index, std::vector<std::unique_ptr<TWdGlyph>>& glyphs);
  // Removes a variable's inserted glyphs (as one block when they are contiguous).
  void RemoveInserted(TWdOpeVar& var);

  std::vector<std::unique_ptr<TWdGlyph>> glyphs_;
  TDecorateList decorations_{this};
  std::unique_ptr<TDIBX> textSurface_;
  std::unique_ptr<TDIBX> mask_;
  int expanding_ = 0;
};

}  // namespace qubo
