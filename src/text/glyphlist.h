#pragma once
// The stored glyph list: a prepared message as decorations and glyph records, read into a
// document (appended to its glyphs), and the test of whether a text is one.

#include <cstdint>
#include <string>
#include <string_view>

namespace qubo {

class TKoWord;
class TStream;

// The newest version of the stored list.
inline constexpr int32_t kGlyphListVersion = 110;

// Whether text begins with the stored list's header ("KoWord" and three digits).
bool IsStoredGlyphList(std::string_view text);

// Reads a stored list, appending its decorations and glyphs to doc; decoration indices count
// from doc.decorationBase. A list of fewer than nine bytes or without the header is version 0.
// Damaged data (a short record, a count or length beyond the bytes left, an unknown kind, a
// decoration index outside the list, a version that is not three digits) raises FormatError
// naming the offset, and the document is left as it was. Decoration counts are the number
// of glyphs holding each decoration, whatever the list stores.
void LoadGlyphs(TKoWord& doc, TStream& stream);

// A message text as a message command gives it: a stored glyph list when it begins with the
// list's header, otherwise markup (SetText). The document is cleared first either way.
void SetTextOrGlyphs(TKoWord& doc, const std::string& text);

}  // namespace qubo
