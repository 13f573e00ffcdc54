/*
 * Turns a document's glyphs into readable text. GlyphKindName checks the two variable-expansion
 * subclasses before the kind code, because they carry the same kinds as plain characters and
 * returns. GlyphStyleText lists only the style values that are not at their unset value (0, -1 or
 * empty) or that differ from the starting delay, and both DescribeGlyph and DumpGlyphs build on
 * it. DumpGlyphs merges neighbouring character glyphs into one quoted run while their style text
 * and variable origin agree, and it closes the run before any other glyph.
 */
#include "text/markupdump.h"

#include <cstdio>

#include "text/koword.h"
#include "text/wdglyph.h"

namespace qubo {
namespace {

// Prints six upper-case hex digits padded with zeros. The cast to unsigned prints a negative value
// as its 32-bit pattern, so -1 would print as FFFFFFFF, which still fits the 16-byte buffer.
std::string Hex(int32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%06X", static_cast<unsigned>(v));
  return buf;
}

// Only characters and variables carry a decoration and answer values here. Every other glyph,
// images included, answers null, and the callers then fall back to the glyph's own accessors.
const TDecorateValues* StyleValues(const TWdGlyph& g) {
  if (auto* c = dynamic_cast<const TWdChar*>(&g)) return &c->Decorated().Values();
  if (auto* v = dynamic_cast<const TWdOpeVar*>(&g)) return &v->Decorated().Values();
  return nullptr;
}

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

}  // namespace

std::string GlyphKindName(const TWdGlyph& g) {
  if (dynamic_cast<const TWdVarChar*>(&g)) return "varchar";
  if (dynamic_cast<const TWdVarReturn*>(&g)) return "varreturn";
  switch (g.Kind()) {
    case WK_CHAR: return "char";
    case WK_ALIGN: return "align";
    case WK_RETURN: return "return";
    case WK_INDENT: return "indent";
    case WK_UNDENT: return "undent";
    case WK_EVENT: return "event";
    case WK_VAR: return "var";
    case WK_IMG: return "img";
    case WK_HISTCHAR: return "histchar";
    default: return "glyph";
  }
}

std::string GlyphStyleText(const TWdGlyph& g, int32_t startDelay) {
  std::string out;
  // Puts a comma before every key except the first, so "size=20" followed by "B" becomes
  // "size=20,B".
  auto add = [&out](const std::string& s) { out += (out.empty() ? "" : ",") + s; };
  if (const TDecorateValues* v = StyleValues(g)) {
    if (v->fontSize != 0) add("size=" + std::to_string(v->fontSize));
    if (v->color != -1) add("color=" + Hex(v->color));
    if (v->borderColor != -1) add("bcolor=" + Hex(v->borderColor));
    if (v->shadowColor != -1) add("scolor=" + Hex(v->shadowColor));
    if (!v->fontName.empty()) add("font=" + v->fontName);
    if (v->style & 1) add("B");
    if (v->style & 2) add("I");
    if (v->style & 4) add("U");
    if (v->style & 8) add("S");
    if (v->noBreak) add("nobr");
    if (!v->ruby.empty()) add("ruby=" + v->ruby);
  } else if (g.Kind() == WK_IMG) {
    if (g.GetNoBreak()) add("nobr");
    if (!g.GetRuby().empty()) add("ruby=" + g.GetRuby());
  }
  // Only these four kinds show a link or a delay. The delay appears only when it differs from
  // startDelay: with startDelay 50, a glyph waiting 30 adds "delay=30".
  if (g.Kind() == WK_CHAR || g.Kind() == WK_IMG || g.Kind() == WK_VAR || g.Kind() == WK_HISTCHAR) {
    if (!g.GetLink().empty()) add("link=" + g.GetLink());
    if (g.GetDelay() != startDelay) add("delay=" + std::to_string(g.GetDelay()));
  }
  // Border and shadow always come last, so the keys follow one fixed order. Equal styles therefore
  // give equal strings, and DumpGlyphs relies on that to merge runs.
  if (const TDecorateValues* v = StyleValues(g)) {
    if (v->borderWidth != -1) add("border=" + std::to_string(v->borderWidth));
    if (v->shadow != -1) add("shadow=" + std::to_string(v->shadow));
  }
  // The starting style stays an empty string without braces, so callers can test for it and skip
  // it.
  return out.empty() ? out : "{" + out + "}";
}

// Builds the kind name, then the payload of that kind, then the style text when it is not empty.
std::string DescribeGlyph(const TWdGlyph& g, int32_t startDelay) {
  std::string out = GlyphKindName(g);
  switch (g.Kind()) {
    case WK_CHAR: {
      char buf[8];
      // Four hex digits of the code. A two-byte character keeps its lead byte in the high byte, as
      // Text() splits it.
      std::snprintf(buf, sizeof buf, "%04X", g.GetCharCode());
      out += " " + Quoted(g.Text()) + " " + buf;
      break;
    }
    case WK_ALIGN: out += " " + std::to_string(g.GetAlign()); break;
    case WK_RETURN:
      if (g.GetClear()) out += " clear";
      break;
    case WK_EVENT:
      out += " " + Quoted(g.GetValue());
      // An event with a non-zero delay is marked "end".
      if (g.GetDelay() != 0) out += " end";
      break;
    case WK_VAR:
    case WK_HISTCHAR: out += " " + Quoted(g.GetValue()); break;
    case WK_IMG: out += " " + Quoted(g.GetValue()) + " " + std::to_string(g.GetAlign()); break;
    default: break;
  }
  const std::string style = GlyphStyleText(g, startDelay);
  if (!style.empty()) out += " " + style;
  return out;
}

// Characters collect in run until a style change, a change of variable origin or any other glyph.
// Every non-character glyph is written as a bracketed tag.
std::string DumpGlyphs(const TKoWord& document, int32_t startDelay) {
  std::string out;
  // Puts one space between items and none before the first.
  auto sep = [&out] {
    if (!out.empty()) out += ' ';
  };
  std::string run, runStyle;
  bool runVar = false;
  // Writes the pending run with a "v" prefix for variable characters and its style text, then
  // empties it. runStyle is left alone because the next character overwrites it.
  auto flush = [&] {
    if (run.empty()) return;
    sep();
    out += (runVar ? "v" : "") + Quoted(run) + runStyle;
    run.clear();
  };
  for (int32_t i = 0; i < document.Count(); ++i) {
    const TWdGlyph& g = *document.Glyph(i);
    const bool isVar = dynamic_cast<const TWdVarChar*>(&g) != nullptr;
    if (g.Kind() == WK_CHAR) {
      const std::string style = GlyphStyleText(g, startDelay);
      // A change of style or origin ends the run: "a<B>b" gives "a" and then "b"{B}.
      if (!run.empty() && (style != runStyle || isVar != runVar)) flush();
      runStyle = style;
      runVar = isVar;
      run += g.Text();
      continue;
    }
    // Any other glyph closes the run, so characters on both sides of a <BR> never merge.
    flush();
    sep();
    switch (g.Kind()) {
      case WK_ALIGN: out += "<ALIGN " + std::to_string(g.GetAlign()) + ">"; break;
      case WK_RETURN:
        // Returns inserted by a variable are told apart as <VBR> before the clear flag is looked
        // at.
        out += dynamic_cast<const TWdVarReturn*>(&g) ? "<VBR>" : g.GetClear() ? "<BR CLEAR>" : "<BR>";
        break;
      case WK_INDENT: out += "<INDENT>"; break;
      case WK_UNDENT: out += "<UNDENT>"; break;
      case WK_EVENT: out += "<EVENT " + Quoted(g.GetValue()) + (g.GetDelay() ? " END>" : ">"); break;
      case WK_VAR: out += "<VAR " + Quoted(g.GetValue()) + ">" + GlyphStyleText(g, startDelay); break;
      case WK_HISTCHAR: out += "<HISTCHAR " + Quoted(g.GetValue()) + ">" + GlyphStyleText(g, startDelay); break;
      case WK_IMG:
        out += "<IMG " + Quoted(g.GetValue()) + " " + std::to_string(g.GetAlign()) + ">" +
               GlyphStyleText(g, startDelay);
        break;
      default: out += "<?>"; break;
    }
  }
  // Writes the last run when the document ends in characters.
  flush();
  return out;
}

}  // namespace qubo
