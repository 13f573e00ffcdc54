/*
 * Writes a document as a stored glyph list: an optional "KoWord" header of nine bytes, the
 * decoration table, then the count and records of the stored glyphs. Each glyph record is its kind
 * byte followed by that kind's fields. Characters and variables refer to their decoration by its
 * index in the table. The version decides how border widths are stored, whether shadows, delays
 * and links are written, and whether variables are stored compiled or as expression text.
 */
#include "authoring/glyphlistwriter.h"

#include <cstdio>

#include "script/exprcompiler.h"
#include "script/expreval.h"
#include "support/record.h"
#include "text/koword.h"

namespace qubo {
namespace {

// Characters and returns produced by variable expansion are skipped here and in the write loop, so
// the count written matches the records that follow it.
bool Stored(const TWdGlyph& g) {
  return dynamic_cast<const TWdVarChar*>(&g) == nullptr && dynamic_cast<const TWdVarReturn*>(&g) == nullptr;
}

// The compiled form of a variable for lists before expression texts were stored.
void WriteCompiled(const TWdOpeVar& v, TStream& stream) {
  // A variable already compiled is saved as is. Otherwise its text is compiled here, and a text
  // that fails to compile is written as an empty parser, so every variable still has an entry.
  if (v.Compiled() != nullptr) {
    v.Compiled()->SaveToStream(stream);
    return;
  }
  try {
    TBuildQuboParser compiler;
    compiler.Compile(v.GetValue());
    TQuboParser parser;
    parser.LoadFromStored(compiler.TakeStored());
    parser.SaveToStream(stream);
  } catch (const std::exception&) {
    TQuboParser().SaveToStream(stream);
  }
}

}  // namespace

void SaveGlyphs(const TKoWord& doc, TStream& stream, int32_t version) {
  RecordWriter w(stream);
  if (version > 0) {
    char head[16];
    // The version is taken modulo 1000 as three digits, and only the 9 bytes "KoWordNNN" are
    // written, without a terminator; for example, 102 gives "KoWord102".
    std::snprintf(head, sizeof head, "KoWord%03d", static_cast<int>(version % 1000));
    w.Bytes(head, 9);
  }
  const TDecorateList& list = doc.Decorations();
  w.I32(list.Count());
  for (int32_t i = 0; i < list.Count(); ++i) {
    const TDecorate& d = *list.Item(i);
    const TDecorateValues& v = d.values;
    w.I32(d.refCount);
    w.I32(v.color);
    w.I32(v.borderColor);
    w.I32(v.fontSize);
    w.U8(v.style);
    w.U8(v.noBreak);
    // From version 100 on the width is stored in full; older lists keep only whether a border
    // exists.
    if (version > 99) w.I32(v.borderWidth);
    else w.U8(v.borderWidth > 0 ? 1 : 0);  // a flag: bordered or not
    w.String(v.fontName);
    w.String(v.ruby);
    if (version >= 100) {
      w.I32(v.shadow);
      w.I32(v.shadowColor);
    }
  }
  int32_t count = 0;
  for (int32_t i = 0; i < doc.Count(); ++i) count += Stored(*doc.Glyph(i)) ? 1 : 0;
  w.I32(count);
  for (int32_t i = 0; i < doc.Count(); ++i) {
    const TWdGlyph& g = *doc.Glyph(i);
    if (!Stored(g)) continue;
    w.U8(g.Kind());
    switch (g.Kind()) {
      case WK_CHAR: {
        const auto& c = static_cast<const TWdChar&>(g);
        w.String(g.GetLink());
        w.I32(g.GetDelay());
        w.I16(static_cast<int16_t>(g.GetCharCode()));
        w.I32(list.IndexOf(c.Decorated().Decoration()));
        break;
      }
      case WK_ALIGN: w.U8(g.GetAlign()); break;
      case WK_RETURN: w.Bool(g.GetClear()); break;
      case WK_EVENT: {
        const bool end = static_cast<const TWdOpeEvent&>(g).End();
        // The end of an event is marked by a leading byte 0x01 before its value.
        w.String(end ? "\x01" + g.GetValue() : g.GetValue());
        break;
      }
      case WK_VAR:
      case WK_HISTCHAR: {
        const auto& v = static_cast<const TWdOpeVar&>(g);
        w.I32(list.IndexOf(v.Decorated().Decoration()));
        // Version 101 writes the delay and the link followed by the compiled form; from 102 on,
        // the expression text replaces the compiled form.
        if (version > 100) {
          w.I32(v.GetDelay());
          w.String(v.GetLink());
        }
        if (version < 102) WriteCompiled(v, stream);
        else w.String(v.GetValue());
        break;
      }
      case WK_IMG:
        w.String(g.GetLink());
        w.I32(g.GetDelay());
        w.String(g.GetValue());
        w.U8(g.GetAlign());
        break;
      // Other kinds are stored as their kind byte alone.
      default: break;
    }
  }
}

}  // namespace qubo
