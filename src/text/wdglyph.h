#pragma once
// Glyphs of a text document: characters, images and the operation glyphs (line breaks,
// alignment, indents, events, variables), with their shared style records. A glyph belongs
// to one document (TKoWord), which keeps it in its glyph list and tells it its index there,
// so neighbours are found without a search.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "render/rect.h"

namespace qubo {

class TKoWord;
class TQuboParser;
class TWdOpeVar;
class TWdImageFrames;

// Kind codes of glyphs (also their tags in stored glyph lists).
enum : uint8_t {
  WK_NONE = 0,
  WK_CHAR = 1,
  WK_ALIGN = 2,
  WK_RETURN = 3,
  WK_INDENT = 4,
  WK_UNDENT = 5,
  WK_EVENT = 6,
  WK_VAR = 7,
  WK_IMG = 9,
  WK_HISTCHAR = 10,
};

// The ten shared style values of a glyph.
struct TDecorateValues {
  int32_t color = -1;        // -1: the document's
  int32_t borderColor = -1;  // -1: the document's
  int32_t shadowColor = -1;  // -1: the document's
  int32_t fontSize = 0;      // 0: the document's
  uint8_t style = 0;         // FS_ bits
  std::string fontName;      // empty: the document's
  uint8_t noBreak = 0;
  std::string ruby;
  int32_t borderWidth = 0;   // negative: the document's
  int32_t shadow = 0;        // negative: the document's

  bool operator==(const TDecorateValues&) const = default;
  uint64_t Hash() const;
};

class TDecorate {
 public:
  int32_t refCount = 0;
  TDecorateValues values;

 private:
  friend class TDecorateList;
  uint64_t hash_ = 0;
};

// The document's decorations. Equal values share one record, found through a hash of the
// values; a record lives while glyphs hold it.
class TDecorateList {
 public:
  explicit TDecorateList(TKoWord* document) : document_(document) {}
  TDecorateList(const TDecorateList&) = delete;
  TDecorateList& operator=(const TDecorateList&) = delete;

  TDecorate* FindDecoration(const TDecorateValues& values) const;
  // The record of these values with its count raised, made (count 1) when there is none.
  TDecorate* AddDecoration(const TDecorateValues& values);
  void AddRef(TDecorate* d) { ++d->refCount; }
  // Drops one reference; at 0 the record is removed and freed.
  void ReleaseDecoration(TDecorate* d);
  // For a glyph holding d: the record the glyph holds after its values became these.
  TDecorate* ChangeDecoration(TDecorate* d, const TDecorateValues& values);
  // Appends a record as stored (count as given), also when equal values exist.
  TDecorate* AppendStored(const TDecorateValues& values, int32_t refCount);

  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  TDecorate* Item(int32_t i) const {
    return i >= 0 && i < Count() ? items_[static_cast<size_t>(i)].get() : nullptr;
  }
  int32_t IndexOf(const TDecorate* d) const;
  void Clear();

  std::string FontNameOf(const TDecorate* d) const;
  int32_t FontSizeOf(const TDecorate* d) const;

 private:
  void Unindex(TDecorate* d);

  TKoWord* document_;
  std::vector<std::unique_ptr<TDecorate>> items_;
  std::unordered_multimap<uint64_t, TDecorate*> index_;
};

class TWdGlyph {
 public:
  explicit TWdGlyph(TKoWord* document, uint8_t kind = WK_NONE) : kind_(kind), document_(document) {}
  virtual ~TWdGlyph() = default;
  TWdGlyph(const TWdGlyph&) = delete;
  TWdGlyph& operator=(const TWdGlyph&) = delete;

  // Glyphs come from per-thread pools of blocks by size: a document freed and parsed again
  // reuses them instead of going to the heap for each character.
  static void* operator new(size_t size);
  static void operator delete(void* p, size_t size);

  TKoWord* Document() const { return document_; }
  // Position in the document's glyph list, -1 outside it.
  int32_t Index() const { return index_; }

  virtual TWdGlyph* Page() { return parent ? parent->Page() : nullptr; }
  // The kind code, fixed by the glyph's class (a plain field: layout reads it per glyph).
  uint8_t Kind() const { return kind_; }
  virtual int32_t ChildCount() const { return 0; }
  virtual TWdGlyph* Child(int32_t) const { return nullptr; }
  virtual int32_t Width() const { return width; }
  virtual int32_t Height() const { return height; }

  virtual std::string GetFontName() const { return {}; }
  virtual void SetFontName(const std::string&) {}
  virtual int32_t GetFontSize() const { return 0; }
  virtual void SetFontSize(int32_t) {}
  virtual uint8_t GetStyle() const { return 0; }
  virtual void SetStyle(uint8_t) {}
  virtual int32_t GetColor() const { return 0; }
  virtual void SetColor(int32_t) {}
  virtual int32_t GetBorderColor() const { return 0; }
  virtual void SetBorderColor(int32_t) {}
  virtual int32_t GetBorderWidth() const { return 0; }
  virtual void SetBorderWidth(int32_t) {}
  virtual bool GetNoBreak() const { return false; }
  virtual void SetNoBreak(bool) {}
  virtual std::string GetRuby() const { return {}; }
  virtual void SetRuby(const std::string&) {}
  // Characters' code, 0 for other glyphs.
  uint16_t GetCharCode() const { return code_; }
  // The decoration of a styled glyph (characters and variables), none for others.
  const TDecorate* Decoration() const { return decoration_; }
  virtual void SetCharCode(uint16_t) {}
  virtual uint8_t GetAlign() const { return 0; }
  virtual void SetAlign(uint8_t) {}
  virtual int32_t GetLeftLimit() const { return 0; }
  virtual void SetLeftLimit(int32_t) {}
  virtual int32_t GetRightLimit() const { return 0; }
  virtual void SetRightLimit(int32_t) {}
  virtual int32_t DisplayX() const { return parent ? Add32(parent->DisplayX(), x) : x; }
  virtual int32_t DisplayY() const { return parent ? Add32(parent->DisplayY(), y) : y; }
  // The character code as text: two bytes (high, low) from 256 on, else one.
  virtual std::string Text() const;
  virtual int32_t RenderY() const { return parent ? Add32(parent->RenderY(), y) : y; }
  int32_t RenderX() const { return parent ? Add32(parent->RenderX(), x) : x; }
  virtual std::string GetLink() const { return {}; }
  virtual void SetLink(const std::string&) {}
  virtual bool GetHover() const { return false; }
  virtual void SetHover(bool) {}
  virtual int32_t GetAlpha() const { return 255; }
  virtual void SetAlpha(int32_t) {}
  virtual int32_t GetDelay() const { return 0; }
  virtual void SetDelay(int32_t) {}
  virtual bool GetClear() const { return false; }
  virtual void SetClear(bool) {}
  virtual std::string GetValue() const { return {}; }
  virtual void SetValue(const std::string&) {}
  virtual std::string PlainText() const { return {}; }
  virtual int32_t GetShadow() const { return 0; }
  virtual void SetShadow(int32_t) {}
  virtual int32_t GetShadowColor() const { return 0; }
  virtual void SetShadowColor(int32_t) {}
  // 1 for glyphs that came from the markup, 0 for glyphs made by expansion.
  virtual int32_t CharWeight() const { return 0; }
  virtual TWdGlyph* FirstChild() const { return nullptr; }
  virtual TWdGlyph* LastChild() const { return nullptr; }
  void SetBounds(int32_t ax, int32_t ay, int32_t w, int32_t h) { x = ax, y = ay, width = w, height = h; }
  virtual void SetAlphaAll(int32_t) {}
  // Adds the glyph's rectangle on the target to the document's changed rectangles.
  void Invalidate();
  virtual void ResetAlpha() { SetAlpha(0); }
  virtual void Expand(bool) {}
  virtual void Collapse() {}
  virtual bool IsAnimated() const { return false; }
  virtual void TickAnimation() {}
  virtual void ReleaseDevice() {}
  virtual void RestoreDevice() {}
  virtual TWdGlyph* FirstCounted() { return CharWeight() == 1 ? this : nullptr; }
  virtual TWdGlyph* LastCounted() { return CharWeight() == 1 ? this : nullptr; }
  // Copies what this class keeps from a glyph of the same kind.
  virtual void CopyFrom(const TWdGlyph& g) { x = g.x, y = g.y, width = g.width, height = g.height; }
  // Adds "expression=shown" lines for the history (variables only).
  virtual void CollectRemembered(std::vector<std::string>&) const {}
  virtual void StartFade(int32_t) {}
  virtual bool StepFade(int32_t) { return true; }

  // The glyph before this one in the document, none when that one is a line break.
  TWdGlyph* PreviousGlyph() const;
  // The glyph after this one, none when this one is a line break.
  TWdGlyph* NextGlyph() const;

  // What layout reads and writes of every glyph comes first, within 40 bytes: the codes,
  // position, size, parent and decoration.
 protected:
  uint16_t code_ = 0;  // characters only
  uint8_t kind_;

 private:
  friend class TKoWord;
  int32_t index_ = -1;

 public:
  int32_t x = 0, y = 0, width = 0, height = 0;
  TWdGlyph* parent = nullptr;

 protected:
  // Held through the glyph's TDecorated, which keeps it.
  TDecorate* decoration_ = nullptr;

  // Positions add as 32-bit two's complement.
  static int32_t Add32(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
  }

 private:
  TKoWord* document_;
};

// A glyph that is drawn and revealed.
class TWdReal : public TWdGlyph {
 public:
  TWdReal(TKoWord* document, uint8_t kind) : TWdGlyph(document, kind) {}
  std::string GetLink() const override { return link_; }
  void SetLink(const std::string& s) override { link_ = s; }
  bool GetHover() const override { return hover_; }
  void SetHover(bool b) override { hover_ = b; }
  int32_t GetAlpha() const override { return alpha_; }
  void SetAlpha(int32_t a) override { alpha_ = a < 0 ? 0 : a > 255 ? 255 : a; }
  int32_t GetDelay() const override { return delay_; }
  void SetDelay(int32_t d) override { delay_ = d; }
  void SetAlphaAll(int32_t a) override { SetAlpha(a); }
  void StartFade(int32_t duration) override;
  bool StepFade(int32_t elapsed) override;
  void CopyFrom(const TWdGlyph& g) override;

 protected:
  std::string link_;
  bool hover_ = false;
  int32_t alpha_ = 255;
  int32_t delay_ = 0;
  int32_t fadeDuration_ = 0, fadeElapsed_ = 0, fadeStart_ = 0;
};

// The decoration a styled glyph holds (in the glyph's decoration field), with the style
// accessors over it. The border width and shadow getters of characters give the document's
// values for negative stored ones.
class TDecorated {
 public:
  // Keeps held in slot, the glyph's field.
  TDecorated(TKoWord* document, TDecorate*& slot, TDecorate* held) : document_(document), d_(slot) { d_ = held; }
  ~TDecorated();
  TDecorated(const TDecorated&) = delete;
  TDecorated& operator=(const TDecorated&) = delete;

  TDecorate* Decoration() const { return d_; }
  const TDecorateValues& Values() const { return d_->values; }
  // Holds these values (ChangeDecoration).
  void Change(const TDecorateValues& v);
  // Holds d (already referenced by the caller) instead; for stored lists.
  void Adopt(TDecorate* d);

 private:
  TKoWord* document_;
  TDecorate*& d_;
};

#define QUBO_DECORATED_ACCESSORS                                                                     \
  std::string GetFontName() const override { return deco_.Values().fontName; }                      \
  void SetFontName(const std::string& s) override { ChangeWith([&](TDecorateValues& v) { v.fontName = s; }); } \
  int32_t GetFontSize() const override { return deco_.Values().fontSize; }                           \
  void SetFontSize(int32_t n) override { ChangeWith([&](TDecorateValues& v) { v.fontSize = n; }); } \
  uint8_t GetStyle() const override { return deco_.Values().style; }                                 \
  void SetStyle(uint8_t n) override { ChangeWith([&](TDecorateValues& v) { v.style = n; }); }       \
  int32_t GetColor() const override { return deco_.Values().color; }                                \
  void SetColor(int32_t n) override { ChangeWith([&](TDecorateValues& v) { v.color = n; }); }       \
  int32_t GetBorderColor() const override { return deco_.Values().borderColor; }                     \
  void SetBorderColor(int32_t n) override { ChangeWith([&](TDecorateValues& v) { v.borderColor = n; }); } \
  void SetBorderWidth(int32_t n) override { ChangeWith([&](TDecorateValues& v) { v.borderWidth = n; }); } \
  int32_t GetShadowColor() const override { return deco_.Values().shadowColor; }                     \
  void SetShadowColor(int32_t n) override { ChangeWith([&](TDecorateValues& v) { v.shadowColor = n; }); } \
  void SetShadow(int32_t n) override { ChangeWith([&](TDecorateValues& v) { v.shadow = n; }); }     \
  bool GetNoBreak() const override { return deco_.Values().noBreak != 0; }                           \
  void SetNoBreak(bool b) override { ChangeWith([&](TDecorateValues& v) { v.noBreak = b ? 1 : 0; }); } \
  std::string GetRuby() const override { return deco_.Values().ruby; }                               \
  void SetRuby(const std::string& s) override { ChangeWith([&](TDecorateValues& v) { v.ruby = s; }); } \
  TDecorated& Decorated() { return deco_; }                                                          \
  const TDecorated& Decorated() const { return deco_; }                                              \
  template <class F>                                                                                 \
  void ChangeWith(F f) {                                                                             \
    TDecorateValues v = deco_.Values();                                                              \
    f(v);                                                                                            \
    deco_.Change(v);                                                                                 \
  }

class TWdChar : public TWdReal {
 public:
  // With the default decoration.
  explicit TWdChar(TKoWord* document);
  // Holding d, whose reference the caller has taken.
  TWdChar(TKoWord* document, TDecorate* d, uint16_t code) : TWdReal(document, WK_CHAR), deco_(document, decoration_, d) {
    code_ = code;
  }

  int32_t CharWeight() const override { return 1; }
  void SetCharCode(uint16_t c) override { code_ = c; }
  std::string PlainText() const override { return Text(); }
  int32_t GetBorderWidth() const override;
  int32_t GetShadow() const override;
  void CopyFrom(const TWdGlyph& g) override;
  QUBO_DECORATED_ACCESSORS

  TRect drawnRect{};  // the rectangle last drawn into the text surface

 protected:
  TDecorated deco_;
};

// A character inserted by a variable's expansion.
class TWdVarChar final : public TWdChar {
 public:
  TWdVarChar(TKoWord* document, TDecorate* d, uint16_t code) : TWdChar(document, d, code) {}
  ~TWdVarChar() override;
  int32_t CharWeight() const override { return 0; }
  TWdOpeVar* owner = nullptr;  // the variable that inserted it
};

class TWdImg final : public TWdReal {
 public:
  explicit TWdImg(TKoWord* document) : TWdReal(document, WK_IMG) {}
  int32_t CharWeight() const override { return 1; }
  std::string GetValue() const override { return name_; }
  void SetValue(const std::string& s) override { name_ = s; }
  uint8_t GetAlign() const override { return align_; }
  void SetAlign(uint8_t a) override { align_ = a; }
  bool GetNoBreak() const override { return noBreak_; }
  void SetNoBreak(bool b) override { noBreak_ = b; }
  std::string GetRuby() const override { return ruby_; }
  void SetRuby(const std::string& s) override { ruby_ = s; }
  void CopyFrom(const TWdGlyph& g) override;
  bool IsAnimated() const override;
  // Advances the frames and invalidates the glyph when the shown frame changed.
  void TickAnimation() override;

  // The opened image (none before measuring or when the file does not exist).
  std::shared_ptr<TWdImageFrames> frames;

 private:
  std::string name_;
  uint8_t align_ = 5;
  bool noBreak_ = false;
  std::string ruby_;
};

class TWdOpeReturn : public TWdGlyph {
 public:
  explicit TWdOpeReturn(TKoWord* document) : TWdGlyph(document, WK_RETURN) {}
  int32_t CharWeight() const override { return 1; }
  int32_t Height() const override { return 0; }
  std::string PlainText() const override { return "\r\n"; }
  bool GetClear() const override { return clear_; }
  void SetClear(bool b) override { clear_ = b; }
  void CopyFrom(const TWdGlyph& g) override {
    TWdGlyph::CopyFrom(g);
    clear_ = g.GetClear();
  }

 protected:
  bool clear_ = false;
};

// A line break inserted by a variable's expansion.
class TWdVarReturn final : public TWdOpeReturn {
 public:
  using TWdOpeReturn::TWdOpeReturn;
  ~TWdVarReturn() override;
  int32_t CharWeight() const override { return 0; }
  bool GetClear() const override { return false; }
  TWdOpeVar* owner = nullptr;
};

class TWdOpeAlign final : public TWdGlyph {
 public:
  explicit TWdOpeAlign(TKoWord* document) : TWdGlyph(document, WK_ALIGN) {}
  int32_t CharWeight() const override { return 1; }
  uint8_t GetAlign() const override { return align_; }
  void SetAlign(uint8_t a) override { align_ = a; }
  void CopyFrom(const TWdGlyph& g) override {
    TWdGlyph::CopyFrom(g);
    align_ = g.GetAlign();
  }

 private:
  uint8_t align_ = 1;
};

class TWdOpeIndent final : public TWdGlyph {
 public:
  explicit TWdOpeIndent(TKoWord* document) : TWdGlyph(document, WK_INDENT) {}
  int32_t CharWeight() const override { return 1; }
};

class TWdOpeUndent final : public TWdGlyph {
 public:
  explicit TWdOpeUndent(TKoWord* document) : TWdGlyph(document, WK_UNDENT) {}
  int32_t CharWeight() const override { return 1; }
};

class TWdOpeEvent final : public TWdGlyph {
 public:
  explicit TWdOpeEvent(TKoWord* document) : TWdGlyph(document, WK_EVENT) {}
  int32_t CharWeight() const override { return 1; }
  std::string GetValue() const override { return text_; }
  void SetValue(const std::string& s) override { text_ = s; }
  int32_t GetDelay() const override { return end_ ? 1 : 0; }
  bool End() const { return end_; }
  void SetEnd(bool b) { end_ = b; }
  void CopyFrom(const TWdGlyph& g) override;

 private:
  bool end_ = false;
  std::string text_;
};

// A variable: an expression whose string value is shown as characters inserted after it.
class TWdOpeVar : public TWdGlyph {
 public:
  explicit TWdOpeVar(TKoWord* document);
  // Holding d, whose reference the caller has taken.
  TWdOpeVar(TKoWord* document, TDecorate* d);
  ~TWdOpeVar() override;

  int32_t CharWeight() const override { return 1; }
  std::string GetValue() const override { return text_; }
  void SetValue(const std::string& s) override { text_ = s; }
  int32_t GetDelay() const override { return delay_; }
  void SetDelay(int32_t d) override { delay_ = d; }
  std::string GetLink() const override { return link_; }
  void SetLink(const std::string& s) override { link_ = s; }
  int32_t GetBorderWidth() const override { return deco_.Values().borderWidth; }
  int32_t GetShadow() const override { return deco_.Values().shadow; }
  void CopyFrom(const TWdGlyph& g) override;
  void Expand(bool force) override;
  void Collapse() override;
  void CollectRemembered(std::vector<std::string>& list) const override;
  QUBO_DECORATED_ACCESSORS

  // The compiled expression of a glyph read from an old stored list (none otherwise).
  TQuboParser* Compiled() const { return compiled_.get(); }
  TQuboParser& MakeCompiled();
  // The glyphs the expansion inserted, in order.
  const std::vector<TWdGlyph*>& Inserted() const { return inserted_; }
  // What the expansion shows (evaluated or remembered); nullopt-like false when nothing.
  bool ShownText(std::string& shown) const;

 protected:
  friend class TKoWord;
  friend class TWdVarChar;
  friend class TWdVarReturn;
  void Forget(TWdGlyph* g);

  TDecorated deco_;
  std::unique_ptr<TQuboParser> compiled_;
  std::string text_;
  std::vector<TWdGlyph*> inserted_;
  int32_t delay_ = 0;
  std::string link_;
};

class TWdOpeHistChar final : public TWdOpeVar {
 public:
  explicit TWdOpeHistChar(TKoWord* document) : TWdOpeVar(document) { kind_ = WK_HISTCHAR; }
  TWdOpeHistChar(TKoWord* document, TDecorate* d) : TWdOpeVar(document, d) { kind_ = WK_HISTCHAR; }
  void Expand(bool force) override {
    if (force) TWdOpeVar::Expand(force);
  }
};

#undef QUBO_DECORATED_ACCESSORS

// A fresh glyph of a kind code (none for a code outside the table).
std::unique_ptr<TWdGlyph> NewGlyphOfKind(TKoWord* document, uint8_t kind);

}  // namespace qubo
