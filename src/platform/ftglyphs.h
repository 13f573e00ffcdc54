#pragma once
// The glyph service over FreeType and fontconfig.
//
// Face names resolve, in this order: a user override (a face name mapped to a font file),
// the standard alias table (platform/fontalias.h), a family fontconfig knows under that name
// (any of its names, localized ones included), and finally the family fontconfig substitutes
// for it, asked for a font covering Japanese (as a Japanese desktop's font mapper gives a
// Shift-JIS font for a name it lacks). An empty name is such an unknown name.
//
// Sizes follow the desktop font API: a positive height is the cell height, and the face is
// scaled so that its Windows ascent and descent (OS/2 usWinAscent + usWinDescent, else the
// hhea ascender and descender) add up to exactly that many pixels; a negative height is the
// em height; 0 is an em of kDefaultEmPixels. Heights and widths are limited to
// kMaxFontPixels in magnitude. Bold (weight >= 600) takes the family's bold face when
// fontconfig has one, else the outlines are emboldened; italic takes an italic face or
// slants the outlines. Underline and strike-out only set the metrics' flags. Escapement and
// orientation are not supported (text is always horizontal).
//
// Character codes are code page 932 (lead << 8 | trail for a double-byte character). A code
// that is not a code page 932 character, or a character the font lacks, gives the font's
// default glyph, never an error: callers treat an error as "this format cannot be given".
//
// Faces of one file are opened once and shared; each font made has its own size object.
// Everything here runs on the main thread (FreeType objects are not shared across threads).

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/fontalias.h"
#include "platform/glyphs.h"

namespace qubo::platform {

inline constexpr int32_t kMaxFontPixels = 1024;
inline constexpr int32_t kDefaultEmPixels = 12;

struct FreeTypeGlyphOptions {
  // The fontconfig configuration: with both empty, the system's; else a configuration file
  // (configFile) or text (configText) loaded into a configuration of its own, which then
  // knows only the fonts it names.
  std::string configFile;
  std::string configText;
  // Face names mapped to font files; later entries win.
  std::vector<FontOverride> overrides;
  // What GlyphService::JapaneseLocale answers (the user's language is Japanese).
  bool japaneseLocale = true;
};

// Null only when FreeType cannot start or the configuration cannot be loaded.
std::unique_ptr<GlyphService> MakeFreeTypeGlyphService(const FreeTypeGlyphOptions& options);

// A service without fonts: no installed fonts, no font can be made.
std::unique_ptr<GlyphService> MakeEmptyGlyphService();

// A fontconfig configuration text that lists only the given font folders (host paths).
std::string FontconfigTextForFolders(const std::vector<std::string>& folders);

// Where a face name leads (for diagnostics and tests).
struct ResolvedFont {
  std::string file;  // host path
  int32_t index = 0;
  std::string family;  // UTF-8, the family found (empty for an override file)
  bool exact = false;  // false: a substitute
  bool fromOverride = false;  // the file a user override names
  bool boldFace = false, italicFace = false;  // the file is itself bold / italic
};
// Resolves a face name through a service made by MakeFreeTypeGlyphService; nullopt when no
// font at all can be found.
std::optional<ResolvedFont> ResolveFace(GlyphService& service, const std::string& faceCp932, bool bold, bool italic);

}  // namespace qubo::platform
