#pragma once
// Writes a document's glyphs as a stored glyph list of a given version (0: no header), the
// form the player's LoadGlyphs reads back. Glyphs made by variable expansion are not stored.

#include <cstdint>

#include "text/glyphlist.h"

namespace qubo {

class TKoWord;
class TStream;

void SaveGlyphs(const TKoWord& doc, TStream& stream, int32_t version = kGlyphListVersion);

}  // namespace qubo
