#pragma once
// Glyph lists as text for people: one line per glyph, or one compact line per document in
// which neighbouring characters of one style form a quoted run. Code page 932 in and out.
//
//   a<B>b</B>c          "a" "b"{B} "c"
//   <FONT SIZE=20>x     "x"{size=20}
//   <BR CLEAR>          <BR CLEAR>
//
// Style keys, shown only where they differ from what a parse starts with: size, color,
// bcolor, scolor (0x00BBGGRR in hex), font, B I U S, nobr, ruby, link, delay, border, shadow.

#include <cstdint>
#include <string>

namespace qubo {

class TKoWord;
class TWdGlyph;

// The kind's name: "char", "align", "return", "indent", "undent", "event", "var", "img",
// "histchar", "varchar", "varreturn".
std::string GlyphKindName(const TWdGlyph& g);
// "{size=20,B}" or "" for the starting style.
std::string GlyphStyleText(const TWdGlyph& g, int32_t startDelay = 50);
// One line for the glyph: its kind name and what it holds, without the kind code.
std::string DescribeGlyph(const TWdGlyph& g, int32_t startDelay = 50);
// The whole document on one line (see above).
std::string DumpGlyphs(const TKoWord& document, int32_t startDelay = 50);

}  // namespace qubo
