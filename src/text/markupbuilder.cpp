/*
 * Turns markup tokens, fed one by one in document order, into glyphs appended to the document.
 * Token sorts each tag with KindOfTag and dispatches. Style tags change the shared TTagValList
 * state, mostly stacks that a closing tag pops, and then call StyleChanged. Text, variables and
 * images take their look from TakeDecoration, which reuses current_ or registers a record built
 * from the stack tops, while links and delays live only in the state and are set on each glyph.
 * tag_ is reused, so its attribute views hold only during the Token call that parsed them.
 */
#include "text/markupbuilder.h"

#include <algorithm>

#include "script/numbertext.h"
#include "support/errors.h"
#include "support/sjis.h"
#include "text/fontpixels.h"
#include "text/koword.h"
#include "text/wdglyph.h"

namespace qubo {
namespace {

// A number attribute of FONT that sizes glyphs: absent keeps the top, not an integer is 1,
// negative 0, and no more than the glyph manager draws.
int32_t WidthAttribute(const TTag& tag, std::string_view name, int32_t top) {
  const TTag::Attribute* a = tag.Find(name);
  if (a == nullptr) return top;
  const std::optional<int32_t> v = numtext::ParseInt(a->value);
  if (!v) return 1;
  // The clamp also removes negatives, so an inherited top of -1 survives only while the attribute
  // is absent.
  return std::clamp(*v, 0, kMaxGlyphBorder);
}

// A colour attribute pushed on its stack: the top again when absent or unreadable.
void PushColor(TValueStack<int32_t>& stack, const TTag& tag, std::string_view name) {
  const TTag::Attribute* a = tag.Find(name);
  const std::optional<int32_t> c = a ? markup::ParseColor(a->value) : std::nullopt;
  // A value is pushed even when absent or unreadable, so each FONT pushes every stack once and
  // EndFont's single pops stay paired.
  stack.Push(c ? *c : stack.Top());
}

}  // namespace

TMarkupBuilder::TMarkupBuilder(TKoWord& document, int32_t textDelay) : doc_(document), state_(textDelay) {}

void TMarkupBuilder::Token(std::string_view token) {
  if (token.size() < 3 || token.front() != '<' || token.back() != '>') {
    // Not bracketed: text as it stands (the tag record would keep it unchanged).
    Text(token);
    return;
  }
  // Comments and names outside the table come back as None and are dropped; letter case of tag
  // names is ignored.
  tag_.Parse(token);
  const TTag& tag = tag_;
  switch (KindOfTag(tag.TagText())) {
    case TagKind::Text: Text(tag.TagText()); break;
    case TagKind::None: break;
    case TagKind::A: Link(tag); break;
    case TagKind::EndA: EndLink(); break;
    case TagKind::B: Style(FS_BOLD, true); break;
    case TagKind::EndB: Style(FS_BOLD, false); break;
    case TagKind::I: Style(FS_ITALIC, true); break;
    case TagKind::EndI: Style(FS_ITALIC, false); break;
    case TagKind::U: Style(FS_UNDERLINE, true); break;
    case TagKind::EndU: Style(FS_UNDERLINE, false); break;
    case TagKind::S: Style(FS_STRIKEOUT, true); break;
    case TagKind::EndS: Style(FS_STRIKEOUT, false); break;
    case TagKind::Font: Font(tag); break;
    case TagKind::EndFont: EndFont(); break;
    case TagKind::NoBr: NoBreak(true); break;
    case TagKind::EndNoBr: NoBreak(false); break;
    case TagKind::Ruby: Ruby(tag); break;
    case TagKind::EndRuby: EndRuby(); break;
    case TagKind::Div: Align(tag); break;
    case TagKind::EndDiv: EndAlign(); break;
    case TagKind::Indent: Indent(true); break;
    case TagKind::Undent: Indent(false); break;
    // BR with a CLEAR attribute acts as CLEAR.
    case TagKind::Br: Return(tag.Has("CLEAR")); break;
    case TagKind::Clear: Return(true); break;
    case TagKind::Event: Event(tag); break;
    case TagKind::Wait: Wait(tag); break;
    case TagKind::EndWait: EndWait(); break;
    case TagKind::Var: Var(tag); break;
    case TagKind::HistChar: HistChar(tag); break;
    case TagKind::Img: Image(tag); break;
  }
}

// ---- glyphs and decorations ----

TDecorate* TMarkupBuilder::TakeDecoration() {
  // The caller owns one reference either way, AddRef on the cached record or the new one from
  // AddDecoration, as Text and the variable glyphs rely on.
  if (current_ != nullptr) {
    doc_.Decorations().AddRef(current_);
    return current_;
  }
  // Link and delay are no part of the record, so glyphs sharing it may differ in them.
  TDecorateValues v;
  v.fontSize = state_.size.Top();
  v.color = state_.color.Top();
  v.borderColor = state_.borderColor.Top();
  v.shadowColor = state_.shadowColor.Top();
  v.fontName = state_.fontName.Top();
  v.style = state_.style;
  v.noBreak = state_.noBreak ? 1 : 0;
  v.ruby = state_.ruby;
  v.borderWidth = state_.border.Top();
  v.shadow = state_.shadow.Top();
  current_ = doc_.Decorations().AddDecoration(v);
  return current_;
}

void TMarkupBuilder::Text(std::string_view text) {
  // An empty text returns before taking a decoration, so no reference is left over.
  if (text.empty()) return;
  TDecorate* d = TakeDecoration();
  --d->refCount;  // each character below takes its own reference
  const int32_t delay = state_.delay.Top();
  for (size_t i = 0; i < text.size();) {
    const size_t len = sjis::CharLen(text, i);
    // Each glyph holds one reference, so a text of n characters raises the count by n; a two-byte
    // character's code is lead x 256 + trail.
    ++d->refCount;
    auto g = std::make_unique<TWdChar>(&doc_, d, markup::CharCodeAt(text, i, len));
    if (!state_.link.empty()) g->SetLink(state_.link);
    g->SetDelay(delay);
    doc_.PushBack(std::move(g));
    i += len;
  }
}

// ---- style ----

void TMarkupBuilder::Style(uint8_t bit, bool on) {
  const uint8_t style = on ? static_cast<uint8_t>(state_.style | bit) : static_cast<uint8_t>(state_.style & ~bit);
  // An unchanged style keeps the current decoration: a second <B> inside <B> does nothing.
  if (style == state_.style) return;
  state_.style = style;
  StyleChanged();
}

void TMarkupBuilder::Font(const TTag& tag) {
  const TTag::Attribute* size = tag.Find("SIZE");
  const std::optional<int32_t> n = size ? numtext::ParseInt(size->value) : std::nullopt;
  // A negative size keeps the top as an unreadable one does.
  state_.size.Push(n && *n >= 0 ? std::min(*n, kMaxGlyphSize) : state_.size.Top());
  PushColor(state_.color, tag, "COLOR");
  PushColor(state_.borderColor, tag, "BCOLOR");
  PushColor(state_.shadowColor, tag, "SCOLOR");
  const TTag::Attribute* name = tag.Find("NAME");
  state_.fontName.Push(name ? std::string(name->value) : state_.fontName.Top());
  state_.border.Push(WidthAttribute(tag, "BORDER", state_.border.Top()));
  state_.shadow.Push(WidthAttribute(tag, "SHADOW", state_.shadow.Top()));
  StyleChanged();
}

void TMarkupBuilder::EndFont() {
  // Popping an empty stack does nothing, so a surplus /FONT falls back to the empty values: size
  // 0, colours and widths -1, no font name.
  state_.size.Pop();
  state_.color.Pop();
  state_.borderColor.Pop();
  state_.shadowColor.Pop();
  state_.fontName.Pop();
  state_.border.Pop();
  state_.shadow.Pop();
  StyleChanged();
}

void TMarkupBuilder::NoBreak(bool on) {
  if (state_.noBreak == on) return;
  state_.noBreak = on;
  StyleChanged();
}

void TMarkupBuilder::Ruby(const TTag& tag) {
  // Ruby is one value, not a stack: a nested RUBY replaces it, a single /RUBY clears it, and RUBY
  // without VALUE sets it empty.
  state_.ruby.assign(tag.Value("VALUE"));
  StyleChanged();
}

void TMarkupBuilder::EndRuby() {
  if (state_.ruby.empty()) return;
  state_.ruby.clear();
  StyleChanged();
}

// The link and the delay are no part of the decoration: they change no record.

void TMarkupBuilder::Link(const TTag& tag) {
  const std::string_view href = tag.Value("HREF");
  // An A tag with no HREF, or an empty one, throws QuboError and ends the build; links do not
  // nest.
  if (href.empty()) throw QuboError(kMsgNoHref);
  state_.link = markup::Unescape(href);
}

void TMarkupBuilder::EndLink() { state_.link.clear(); }

void TMarkupBuilder::Wait(const TTag& tag) {
  const TTag::Attribute* a = tag.Find("VALUE");
  const std::optional<int32_t> n = a ? numtext::ParseInt(a->value) : std::nullopt;
  // An absent or unreadable VALUE repeats the top; with nothing pushed the top is the textDelay
  // given to the constructor.
  state_.delay.Push(n ? *n : state_.delay.Top());
}

void TMarkupBuilder::EndWait() { state_.delay.Pop(); }

// ---- glyphs of their own ----

void TMarkupBuilder::Align(const TTag& tag) {
  const uint8_t code = markup::AlignCode(tag.Value("ALIGN"));
  // Only LEFT, RIGHT and CENTER (1 to 3) align rows; TOP, BOTTOM or no name fall back to LEFT.
  state_.align.Push(code >= 1 && code <= 3 ? code : 1);
  AppendAlign();
}

void TMarkupBuilder::EndAlign() {
  state_.align.Pop();
  // The glyph appended after the pop carries the enclosing alignment, or 1 when no DIV is left
  // open.
  AppendAlign();
}

void TMarkupBuilder::AppendAlign() {
  auto g = std::make_unique<TWdOpeAlign>(&doc_);
  g->SetAlign(state_.align.Top());
  doc_.PushBack(std::move(g));
}

void TMarkupBuilder::Return(bool clear) {
  auto g = std::make_unique<TWdOpeReturn>(&doc_);
  g->SetClear(clear);
  doc_.PushBack(std::move(g));
}

void TMarkupBuilder::Indent(bool in) {
  if (in) {
    doc_.PushBack(std::make_unique<TWdOpeIndent>(&doc_));
  } else {
    doc_.PushBack(std::make_unique<TWdOpeUndent>(&doc_));
  }
}

void TMarkupBuilder::Event(const TTag& tag) {
  auto g = std::make_unique<TWdOpeEvent>(&doc_);
  g->SetValue(markup::Unescape(tag.Value("VALUE")));
  // END counts by its presence; its value is ignored.
  g->SetEnd(tag.Has("END"));
  doc_.PushBack(std::move(g));
}

void TMarkupBuilder::AppendVar(std::unique_ptr<TWdOpeVar> glyph, std::string_view expression) {
  // Kept as written: the document evaluates it through its context when it expands.
  glyph->SetValue(std::string(expression));
  glyph->SetLink(state_.link);
  glyph->SetDelay(state_.delay.Top());
  doc_.PushBack(std::move(glyph));
}

void TMarkupBuilder::Var(const TTag& tag) {
  const std::string_view name = tag.Value("NAME");
  // The decoration is taken only when the name is present, so an empty VAR costs no reference.
  if (!name.empty()) AppendVar(std::make_unique<TWdOpeVar>(&doc_, TakeDecoration()), name);
}

void TMarkupBuilder::HistChar(const TTag& tag) {
  const std::string_view value = tag.Value("VALUE");
  if (!value.empty()) AppendVar(std::make_unique<TWdOpeHistChar>(&doc_, TakeDecoration()), value);
}

void TMarkupBuilder::Image(const TTag& tag) {
  const std::string_view src = tag.Value("SRC");
  if (src.empty()) return;
  auto g = std::make_unique<TWdImg>(&doc_);
  g->SetValue(std::string(src));
  const uint8_t code = markup::AlignCode(tag.Value("ALIGN"));
  // Images align CENTER, TOP or BOTTOM (3 to 5); LEFT, RIGHT or no name give BOTTOM. They take no
  // decoration but copy the no-break flag and ruby.
  g->SetAlign(code >= 3 && code <= 5 ? code : 5);
  g->SetNoBreak(state_.noBreak);
  g->SetRuby(state_.ruby);
  g->SetLink(state_.link);
  g->SetDelay(state_.delay.Top());
  doc_.PushBack(std::move(g));
}

}  // namespace qubo
