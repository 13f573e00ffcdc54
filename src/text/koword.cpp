/*
 * TKoWord owns an ordered list of glyphs, and each glyph carries an index_ that Renumber keeps
 * equal to its position; IndexOf trusts that index only after checking it against the list.
 * SetText joins the lines with CR, tokenizes the markup and hands each token to a builder that
 * appends glyphs. A variable glyph works out its text from a remembered value or an expression,
 * puts character and return glyphs right after itself, and lists them in inserted_ so that
 * Collapse can take them out again. The expanding_ count blocks list changes while an expression
 * runs, and the settings pass to and from a record through a copy.
 */
#include "text/koword.h"

#include <algorithm>

#include "script/exprcompiler.h"
#include "script/expreval.h"
#include "script/paramcollection.h"
#include "support/errors.h"
#include "support/record.h"
#include "support/recordsync.h"
#include "support/sjis.h"
#include "text/fontpixels.h"
#include "text/markup.h"
#include "text/markupbuilder.h"

namespace qubo {
namespace {

// Restores the busy count however the guarded code ends.
struct ExpandingScope {
  // Raises the count on entry and lowers it in the destructor, so the count comes back down even
  // when the guarded evaluation throws.
  explicit ExpandingScope(int& n) : n_(n) { ++n_; }
  ~ExpandingScope() { --n_; }
  int& n_;
};

// @TextDelay as the document's context holds it now.
int32_t CurrentTextDelay(const TKoWord& doc) {
  // With no context, or no variables in it, the delay is 50.
  const TParamCollection* vars = doc.context != nullptr ? doc.context->vars : nullptr;
  return vars != nullptr ? vars->Globals().textDelay : 50;
}

// Strips bytes 0x00 to 0x20 from both ends, compared as unsigned so high bytes are never stripped;
// "  a+b\r" becomes "a+b".
std::string_view TrimControls(std::string_view s) {
  while (!s.empty() && static_cast<uint8_t>(s.front()) <= 0x20) s.remove_prefix(1);
  while (!s.empty() && static_cast<uint8_t>(s.back()) <= 0x20) s.remove_suffix(1);
  return s;
}

}  // namespace

// For "a\r\nb\n", "a" ends at the CR, the LF is skipped and start moves to 3; "b" ends at the LF
// and start reaches the size, so no empty line follows: ["a","b"]. For "a\n\nb" the result is
// ["a","","b"].
std::vector<std::string> SplitMessageLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.emplace_back(text.substr(start, i - start));
    // CR LF counts as a single break, not as two.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

TKoWord::TKoWord()
    : fontName(kFontGothic), textSurface_(std::make_unique<TDIBX>()), mask_(std::make_unique<TDIBX>()) {
  // The mask starts empty, with 8 bits per pixel.
  mask_->SetSize(0, 0, 8);
}

TKoWord::~TKoWord() {
  // The count is raised and never lowered, so any call that checks for busyness throws while the
  // glyphs are torn down.
  ++expanding_;
  // Front to back: a variable lets go of its inserted glyphs before they are freed.
  for (auto& g : glyphs_) g.reset();
  glyphs_.clear();
}

void TKoWord::CheckNotExpanding() const {
  if (expanding_ > 0) throw QuboError(kMsgDocumentBusy);
}

void TKoWord::Clear() {
  CheckNotExpanding();
  for (auto& g : glyphs_) g.reset();
  glyphs_.clear();
  decorations_.Clear();
  decorationBase = 0;
  remembered.clear();
}

int32_t TKoWord::IndexOf(const TWdGlyph* g) const {
  // A glyph of another document, or one whose stored index no longer points back at it, answers
  // -1.
  if (g == nullptr || g->Document() != this) return -1;
  const int32_t i = g->index_;
  return Glyph(i) == g ? i : -1;
}

void TKoWord::Renumber(size_t from) {
  // Every glyph from `from` on gets its position as index_, which keeps IndexOf and CharPosOfGlyph
  // in step after an insert or an erase.
  for (size_t i = from; i < glyphs_.size(); ++i) glyphs_[i]->index_ = static_cast<int32_t>(i);
}

TWdGlyph* TKoWord::Insert(int32_t index, std::unique_ptr<TWdGlyph> g) {
  CheckNotExpanding();
  if (!g) return nullptr;
  // With 3 glyphs, index -5 inserts at 0 and index 99 inserts at 3, which appends.
  const size_t at = static_cast<size_t>(std::clamp(index, 0, Count()));
  TWdGlyph* raw = g.get();
  glyphs_.insert(glyphs_.begin() + static_cast<ptrdiff_t>(at), std::move(g));
  Renumber(at);
  return raw;
}

void TKoWord::Delete(int32_t index) {
  CheckNotExpanding();
  // Glyph returns null for an index out of range, so a bad index changes nothing.
  if (Glyph(index) == nullptr) return;
  auto it = glyphs_.begin() + index;
  std::unique_ptr<TWdGlyph> g = std::move(*it);
  glyphs_.erase(it);
  Renumber(static_cast<size_t>(index));
  // With index_ at -1, IndexOf answers -1 for this glyph while it is being destroyed.
  g->index_ = -1;
  g.reset();
}

void TKoWord::InsertAfter(int32_t index, std::vector<std::unique_ptr<TWdGlyph>>& glyphs) {
  if (glyphs.empty()) return;
  // Callers pass the variable's own index, so the new glyphs follow it directly.
  const size_t at = static_cast<size_t>(index + 1);
  glyphs_.insert(glyphs_.begin() + static_cast<ptrdiff_t>(at), std::make_move_iterator(glyphs.begin()),
                 std::make_move_iterator(glyphs.end()));
  // Leaves the caller's vector empty instead of holding moved-from pointers.
  glyphs.clear();
  Renumber(at);
}

// ---- parsing ----

void TKoWord::SetText(const std::vector<std::string>& lines) {
  CheckNotExpanding();
  Clear();
  std::string text;
  for (size_t k = 0; k < lines.size(); ++k) {
    // ["ab","c"] becomes "ab\rc".
    if (k > 0) text += '\r';
    text += lines[k];
  }
  const TMarkupTokens tokens = TokenizeMarkupSpans(text);
  // The builder gets the delay as it stands at this moment.
  TMarkupBuilder builder(*this, CurrentTextDelay(*this));
  for (size_t k = 0; k < tokens.Count(); ++k) builder.Token(tokens[k]);
}

// ---- variables ----

bool TKoWord::RememberedValue(const std::string& name, std::string& value) const {
  // The first line whose name matches wins. A line without '=' is skipped, and the length is
  // compared before the case-insensitive comparison.
  for (const std::string& line : remembered) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string_view n(line.data(), eq);
    if (n.size() != name.size() || !sjis::EqualsNoCase(n, name)) continue;
    value.assign(line, eq + 1);
    std::replace(value.begin(), value.end(), '\x01', '\r');
    return true;
  }
  return false;
}

bool TWdOpeVar::ShownText(std::string& shown) const {
  TKoWord* doc = Document();
  // A remembered value takes precedence over evaluating anything.
  if (!text_.empty() && doc->RememberedValue(text_, shown)) return true;
  if (doc->context == nullptr) return false;
  TExprContext& context = *doc->context;
  try {
    if (!text_.empty()) {
      const std::string_view trimmed = TrimControls(text_);
      if (trimmed.empty()) return false;
      TQuboParser expression;
      // The named text is compiled again on each call; compiled_ is used only when text_ is empty.
      TBuildQuboParser compiler(context.tempFloor);
      compiler.Compile(trimmed);
      expression.LoadFromStored(compiler.TakeStored());
      if (!expression.Execute(context)) return false;
      const TCustomParam* r = expression.Result();
      if (r == nullptr) return false;
      shown = r->AsStr();
      return true;
    }
    if (!compiled_) return false;
    if (!compiled_->Execute(context)) return false;
    const TCustomParam* r = compiled_->Result();
    if (r == nullptr) return false;
    shown = r->AsStr();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void TWdOpeVar::Expand(bool) {
  TKoWord* doc = Document();
  // A variable that is no longer in its document expands to nothing.
  if (doc->IndexOf(this) < 0) return;
  std::string shown;
  {
    // The busy count covers only the evaluation, so an expression that reaches this document and
    // tries to change its list raises kMsgDocumentBusy.
    ExpandingScope busy(doc->expanding_);
    if (!ShownText(shown)) return;
  }
  std::vector<std::unique_ptr<TWdGlyph>> made;
  // Every inserted character shares the variable's decoration, taking one reference each.
  TDecorate* d = deco_.Decoration();
  for (size_t i = 0; i < shown.size();) {
    const size_t len = sjis::CharLen(shown, i);
    const uint16_t code = markup::CharCodeAt(shown, i, len);
    i += len;
    // CR makes a return glyph; other codes below 0x20, LF among them, are dropped.
    if (code == '\r') {
      auto r = std::make_unique<TWdVarReturn>(doc);
      r->owner = this;
      inserted_.push_back(r.get());
      made.push_back(std::move(r));
    } else if (code >= 0x20) {
      doc->Decorations().AddRef(d);
      auto c = std::make_unique<TWdVarChar>(doc, d, code);
      c->SetLink(link_);
      c->SetDelay(delay_);
      c->owner = this;
      inserted_.push_back(c.get());
      made.push_back(std::move(c));
    }
  }
  // Inserted as one block right after the variable, which is the layout RemoveInserted erases in a
  // single step.
  doc->InsertAfter(Index(), made);
}

void TWdOpeVar::Collapse() { Document()->RemoveInserted(*this); }

void TKoWord::RemoveInserted(TWdOpeVar& var) {
  std::vector<TWdGlyph*> list;
  // inserted_ is emptied first, and each glyph's owner is cleared, so no glyph keeps pointing back
  // at the variable.
  list.swap(var.inserted_);
  for (TWdGlyph* g : list) {
    if (auto* c = dynamic_cast<TWdVarChar*>(g)) c->owner = nullptr;
    if (auto* r = dynamic_cast<TWdVarReturn*>(g)) r->owner = nullptr;
  }
  if (list.empty()) return;
  // Usually one block right after the variable: erased at once.
  bool block = IndexOf(list.front()) >= 0;
  for (size_t k = 1; block && k < list.size(); ++k) block = IndexOf(list[k]) == list.front()->index_ + static_cast<int32_t>(k);
  if (block) {
    const auto from = glyphs_.begin() + list.front()->index_;
    glyphs_.erase(from, from + static_cast<ptrdiff_t>(list.size()));
    Renumber(static_cast<size_t>(from - glyphs_.begin()));
    return;
  }
  // Otherwise each glyph is looked up again after every erase, because renumbering shifts the
  // indices.
  for (TWdGlyph* g : list) {
    const int32_t i = IndexOf(g);
    if (i < 0) continue;
    glyphs_.erase(glyphs_.begin() + i);
    Renumber(static_cast<size_t>(i));
  }
}

void TWdOpeVar::CollectRemembered(std::vector<std::string>& list) const {
  // A variable already named in the list adds nothing, using the same name comparison as
  // RememberedValue.
  for (const std::string& line : list) {
    const size_t eq = line.find('=');
    const std::string_view n(line.data(), eq == std::string::npos ? line.size() : eq);
    if (eq != std::string::npos && n.size() == text_.size() && sjis::EqualsNoCase(n, text_)) return;
  }
  std::string unused;
  // Only variables that already have a remembered value are collected. The value is rebuilt from
  // the glyphs inserted now, with 0x01 standing for each line break.
  if (!Document()->RememberedValue(text_, unused)) return;
  std::string line = text_ + "=";
  for (const TWdGlyph* g : inserted_) {
    if (g->Kind() == WK_RETURN) {
      line += '\x01';
    } else {
      line += g->Text();
    }
  }
  list.push_back(std::move(line));
}

void TKoWord::CollectRemembered(std::vector<std::string>& list) const {
  for (const auto& g : glyphs_) g->CollectRemembered(list);
}

namespace {
// The range first..last of a list of count glyphs: a negative first counts as 0, a last below
// 0 or past the end means the last glyph.
void ClampRange(int32_t count, int32_t& first, int32_t& last) {
  // With count 10, first -3 and last 20 become 0..9; with count 0, last becomes -1 and the loops
  // run no steps.
  if (first < 0) first = 0;
  if (last < 0 || last >= count) last = count - 1;
}
}  // namespace

void TKoWord::ExpandVars(int32_t first, int32_t last, bool force) {
  CheckNotExpanding();
  ClampRange(Count(), first, last);
  // Walking backwards keeps the indices not yet visited unchanged, because glyphs are inserted
  // after position i.
  for (int32_t i = last; i >= first; --i) {
    TWdGlyph* g = Glyph(i);
    if (g == nullptr) continue;
    const uint8_t kind = g->Kind();
    if (kind == WK_VAR || kind == WK_HISTCHAR) {
      ExpandingScope busy(expanding_);
      g->Expand(force);
    }
  }
}

void TKoWord::CollapseVars(int32_t first, int32_t last) {
  CheckNotExpanding();
  ClampRange(Count(), first, last);
  // Collapsing removes glyphs after i, so walking backwards again leaves the lower indices valid.
  for (int32_t i = std::min(last, Count() - 1); i >= first; --i) {
    TWdGlyph* g = Glyph(i);
    if (g != nullptr && (g->Kind() == WK_VAR || g->Kind() == WK_HISTCHAR)) g->Collapse();
  }
}

void TKoWord::CopyGlyphs(const TKoWord& source, int32_t first, int32_t last) {
  CheckNotExpanding();
  ClampRange(source.Count(), first, last);
  if (&source == this) {
    // Copying from itself: the range as it was before the first copy was appended.
    last = std::min(last, Count() - 1);
  }
  for (int32_t i = first; i <= last; ++i) {
    const TWdGlyph* from = source.Glyph(i);
    if (from == nullptr) continue;
    // A kind for which no glyph can be made is skipped; the glyph is appended before CopyFrom
    // copies the source glyph's contents into it.
    std::unique_ptr<TWdGlyph> g = NewGlyphOfKind(this, from->Kind());
    if (!g) continue;
    TWdGlyph* raw = g.get();
    PushBack(std::move(g));
    raw->CopyFrom(*from);
  }
}

// For weights 1, 2, 1: n=2 gives left 1 and then -1, so the answer is index 1; n=0 gives index 0;
// n=4 runs past the end and gives -1.
int32_t TKoWord::GlyphIndexOfCharPos(int32_t n) const {
  int64_t left = n;
  for (size_t i = 0; i < glyphs_.size(); ++i) {
    left -= glyphs_[i]->CharWeight();
    if (left <= 0) return static_cast<int32_t>(i);
  }
  return -1;
}

int32_t TKoWord::CharPosOfGlyph(const TWdGlyph* g) const {
  // A glyph outside this document yields the sum of all the weights.
  const int32_t end = IndexOf(g) >= 0 ? g->index_ : Count();
  int32_t sum = 0;
  for (int32_t i = 0; i < end; ++i) sum += glyphs_[static_cast<size_t>(i)]->CharWeight();
  return sum;
}

// ---- settings ----

void TKoWord::SaveSettings(TStream& stream) const {
  RecordWriter w(stream);
  TRecordSync s(w);
  // Writing only reads the fields into a copy and returns before assigning, so the const object is
  // not changed.
  const_cast<TKoWord*>(this)->SyncSettings(s);
}

void TKoWord::LoadSettings(TStream& stream, int32_t version) {
  RecordReader r(stream);
  TRecordSync s(r, version);
  SyncSettings(s);
}

void TKoWord::SyncSettings(TRecordSync& s) {
  // Walked through a copy: a record that ends early changes nothing.
  struct Fields {
    int32_t drawX, drawY, fontSize;
    std::string fontName;
    int32_t fontColor, layoutHeight, layoutWidth, antialias, lineSpace;
    bool paging;
    int32_t linkColor, hoverColor, fadeTime, borderColor, alpha;
    bool paused;
    int32_t caretX, caretY, textDelayRate;
    bool notifyEnabled;
    int32_t shadowColor, borderWidth, shadowPos;
    bool fontChangeable;
  } f{drawX,     drawY,     fontSize,    fontName,    fontColor,   layoutHeight, layoutWidth, antialias,
      lineSpace, paging,    linkColor,   hoverColor,  fadeTime,    borderColor,  alpha,       paused,
      caretX,    caretY,    textDelayRate, notifyEnabled, shadowColor, borderWidth, shadowPos, fontChangeable};
  // The order of these calls is the stored layout of the record.
  s.I32s({}, f.drawX, f.drawY, f.fontSize);
  s.String(f.fontName);
  s.I32s({}, f.fontColor, f.layoutHeight, f.layoutWidth, f.antialias, f.lineSpace);
  s.Bool(f.paging);
  s.I32s({}, f.linkColor, f.hoverColor, f.fadeTime, f.borderColor, f.alpha);
  s.Bool(f.paused);
  s.I32s({}, f.caretX, f.caretY, f.textDelayRate);
  s.Bool(f.notifyEnabled);
  // These fields are read or written only for the record versions their gates admit.
  s.I32(f.shadowColor, Since(110));
  s.I32s(After(110), f.borderWidth, f.shadowPos);
  s.Bool(f.fontChangeable, After(140));
  // When writing, the copy is never assigned back.
  if (!s.Reading()) return;

  drawX = f.drawX;
  drawY = f.drawY;
  fontSize = f.fontSize;
  fontName = std::move(f.fontName);
  fontColor = f.fontColor;
  // Sizes that lay out and allocate: within what a surface can be.
  layoutHeight = std::clamp(f.layoutHeight, 0, kMaxLayoutSize);
  layoutWidth = std::clamp(f.layoutWidth, 0, kMaxLayoutSize);
  // The level indexes the coverage tables.
  antialias = std::clamp(f.antialias, 0, 3);
  lineSpace = f.lineSpace;
  paging = f.paging;
  linkColor = f.linkColor;
  hoverColor = f.hoverColor;
  fadeTime = f.fadeTime;
  borderColor = f.borderColor;
  alpha = f.alpha;
  paused = f.paused;
  caretX = f.caretX;
  caretY = f.caretY;
  textDelayRate = f.textDelayRate;
  notifyEnabled = f.notifyEnabled;
  shadowColor = f.shadowColor;
  borderWidth = f.borderWidth;
  shadowPos = f.shadowPos;
  fontChangeable = f.fontChangeable;
}

std::string TKoWord::ShownText() const {
  std::string text;
  for (const auto& g : glyphs_) {
    if (g->Kind() == WK_CHAR) {
      text += g->Text();
    } else if (g->Kind() == WK_RETURN) {
      text += '\n';
    }
  }
  return text;
}

int32_t TKoWord::EffectiveBorderWidth() const { return ClampGlyphBorder(borderWidth); }
int32_t TKoWord::EffectiveShadow() const { return ClampGlyphShadow(shadowPos); }

void TKoWord::ReleaseDevice() {
  for (auto& g : glyphs_) g->ReleaseDevice();
  textSurface_->ReleaseDevice();
}

void TKoWord::RestoreDevice() {
  for (auto& g : glyphs_) g->RestoreDevice();
}

void TKoWord::Notify(const std::string& text) {
  // Without a callback, a notification does nothing.
  if (callback) callback(*this, text);
}

}  // namespace qubo
