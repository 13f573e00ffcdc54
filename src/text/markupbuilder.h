#pragma once
// TMarkupBuilder: turns the tokens of one message into the glyphs of its document. It owns
// the style state of the parse and the decoration of the current style; each family of tags
// has its method, and Token dispatches a token to the one its kind names.

#include <cstdint>
#include <memory>
#include <string_view>

#include "text/markup.h"

namespace qubo {

class TDecorate;
class TKoWord;
class TWdGlyph;
class TWdOpeVar;

class TMarkupBuilder {
 public:
  // Appends to document; the delay stack starts at textDelay (@TextDelay when the parse starts).
  TMarkupBuilder(TKoWord& document, int32_t textDelay);
  TMarkupBuilder(const TMarkupBuilder&) = delete;
  TMarkupBuilder& operator=(const TMarkupBuilder&) = delete;

  // Carries out one token of the markup. Raises kMsgNoHref for an <A> without HREF; the
  // glyphs appended before stay in the document.
  void Token(std::string_view token);

 private:
  // One character glyph per character, in the current style.
  void Text(std::string_view text);
  // B, I, U, S: one bit of the style set each; not stacked.
  void Style(uint8_t bit, bool on);
  // FONT pushes every font stack, /FONT pops them.
  void Font(const TTag& tag);
  void EndFont();
  void NoBreak(bool on);
  void Ruby(const TTag& tag);
  void EndRuby();
  // A sets the link from HREF, /A clears it.
  void Link(const TTag& tag);
  void EndLink();
  // DIV pushes an alignment, /DIV pops it; both append the alignment then in effect.
  void Align(const TTag& tag);
  void EndAlign();
  // BR (clear when it has CLEAR) and CLEAR (always clear).
  void Return(bool clear);
  // INDENT and UNDENT.
  void Indent(bool in);
  void Event(const TTag& tag);
  // WAIT pushes a character delay, /WAIT pops it.
  void Wait(const TTag& tag);
  void EndWait();
  // VAR and HISTCHAR: an expression shown when the document expands its variables.
  void Var(const TTag& tag);
  void HistChar(const TTag& tag);
  void Image(const TTag& tag);

  // The decoration of the current style with one reference taken for the caller: looked up
  // in the document's list only after the style has changed.
  TDecorate* TakeDecoration();
  void StyleChanged() { current_ = nullptr; }
  // An alignment glyph with the alignment now in effect.
  void AppendAlign();
  void AppendVar(std::unique_ptr<TWdOpeVar> glyph, std::string_view expression);

  TKoWord& doc_;
  TTagValList state_;
  TTag tag_;  // reused for every token
  TDecorate* current_ = nullptr;
};

}  // namespace qubo
