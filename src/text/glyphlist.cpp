/*
 * Reads a stored glyph list in two passes: the first parses every decoration and glyph record into
 * staged values without touching the document, the second appends them. A failure in the first
 * pass therefore leaves the document unchanged. Any read error is rethrown as a FormatError that
 * names its offset from where the stream started. SetTextOrGlyphs chooses between this reader and
 * plain markup.
 */
#include "text/glyphlist.h"

#include <cstring>
#include <memory>
#include <vector>

#include "script/expreval.h"
#include "support/errors.h"
#include "support/record.h"
#include "support/stream.h"
#include "text/koword.h"

namespace qubo {
namespace {

constexpr char kHeader[] = "KoWord";
// Six tag bytes followed by three version digits.
constexpr int64_t kHeaderSize = 9;
// The smallest decoration record the reader can meet. CountOf uses it to reject a count that the
// bytes left could not hold.
constexpr int64_t kMinDecorationRecord = 4 * 4 + 1 + 1 + 1 + 4 + 4;

// One record held until the whole list has been read. The fields in use depend on kind. byte
// carries the alignment, the clear flag, the end flag or the image alignment.
struct StagedGlyph {
  uint8_t kind = 0;
  std::string link, text;
  int32_t delay = 0;
  int32_t deco = -1;
  uint16_t code = 0;
  uint8_t byte = 0;
  std::unique_ptr<TQuboParser> compiled;
};

// The "Damaged glyph list" prefix is what the handler in LoadGlyphs matches so that an error is
// not wrapped twice.
[[noreturn]] void Damaged(int64_t offset, const std::string& what) {
  throw FormatError("Damaged glyph list at offset " + std::to_string(offset) + ": " + what);
}

// A count as stored: a negative one is none.
int32_t CountOf(RecordReader& r, int64_t minElementSize) {
  const int32_t n = r.I32();
  if (n <= 0) return 0;
  r.CheckCount(n, minElementSize);
  return n;
}

}  // namespace

bool IsStoredGlyphList(std::string_view text) {
  // For example, "KoWord110" passes, while "KoWord1a0" and "KoWord11" fail.
  if (text.size() < static_cast<size_t>(kHeaderSize) || text.compare(0, 6, kHeader) != 0) return false;
  for (size_t i = 6; i < 9; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

void LoadGlyphs(TKoWord& doc, TStream& stream) {
  const int64_t start = stream.GetPosition();
  RecordReader r(stream);
  int32_t version = 0;
  std::vector<TDecorateValues> decorations;
  std::vector<StagedGlyph> glyphs;
  try {
    // With fewer than nine bytes there is no header, so the version stays 0 and nothing is
    // consumed.
    if (r.Remaining() >= kHeaderSize) {
      const std::string head = r.Text(kHeaderSize);
      if (head.compare(0, 6, kHeader) == 0) {
        if (!IsStoredGlyphList(head)) Damaged(6, "the version is not three digits");
        // For example, "KoWord101" gives version 101.
        version = (head[6] - '0') * 100 + (head[7] - '0') * 10 + (head[8] - '0');
      } else {
        // There is no tag, so the stream is rewound and those nine bytes are read again as the
        // first count.
        stream.SetPosition(start);
      }
    }
    const int32_t decoCount = CountOf(r, kMinDecorationRecord);
    decorations.reserve(static_cast<size_t>(decoCount));
    for (int32_t i = 0; i < decoCount; ++i) {
      TDecorateValues v;
      r.I32();  // the stored count: the document counts the glyphs holding it itself
      v.color = r.I32();
      v.borderColor = r.I32();
      v.fontSize = r.I32();
      v.style = r.U8();
      v.noBreak = r.U8();
      // Lists after version 99 store the border width as a 32-bit number. Older lists store only a
      // flag byte, which becomes width 1 or 0.
      if (version > 99) v.borderWidth = r.I32();
      else v.borderWidth = r.U8() != 0 ? 1 : 0;
      v.fontName = r.String();
      v.ruby = r.String();
      if (version >= 100) {
        v.shadow = r.I32();
        v.shadowColor = r.I32();
      }
      decorations.push_back(std::move(v));
    }
    // An index may name a decoration already in the document or one read above. For example, with
    // 3 existing, 2 read and decorationBase 3, stored index 0 becomes 3, and 5 or more is
    // rejected.
    const int64_t available = int64_t{doc.Decorations().Count()} + decoCount;
    auto decoIndex = [&](int64_t at) {
      const int64_t i = int64_t{r.I32()} + doc.decorationBase;
      if (i < 0 || i >= available) Damaged(at, "decoration index outside the list");
      return static_cast<int32_t>(i);
    };
    const int32_t glyphCount = CountOf(r, 1);
    glyphs.reserve(static_cast<size_t>(glyphCount));
    for (int32_t i = 0; i < glyphCount; ++i) {
      StagedGlyph g;
      // The offset of the kind byte, reported if the kind is unknown.
      const int64_t at = r.Position() - start;
      g.kind = r.U8();
      switch (g.kind) {
        case WK_CHAR:
          g.link = r.String();
          g.delay = r.I32();
          g.code = r.U16();
          g.deco = decoIndex(r.Position() - start);
          break;
        case WK_ALIGN:
        case WK_RETURN: g.byte = r.U8(); break;
        case WK_INDENT:
        case WK_UNDENT: break;
        case WK_EVENT:
          g.text = r.String();
          // A leading \x01 marks a closing event. It is stripped and recorded in byte.
          if (!g.text.empty() && g.text[0] == '\x01') g.text.erase(0, 1), g.byte = 1;
          break;
        case WK_VAR:
        case WK_HISTCHAR:
          g.deco = decoIndex(r.Position() - start);
          // Delay and link are stored only after version 100. Before version 102 the value is a
          // compiled parser read straight from the stream, and later lists store its text.
          if (version > 100) {
            g.delay = r.I32();
            g.link = r.String();
          }
          if (version < 102) {
            g.compiled = std::make_unique<TQuboParser>();
            g.compiled->LoadFromStream(stream);
          } else {
            g.text = r.String();
          }
          break;
        case WK_IMG:
          g.link = r.String();
          g.delay = r.I32();
          g.text = r.String();
          g.byte = r.U8();
          break;
        default: Damaged(at, "unknown glyph kind " + std::to_string(g.kind));
      }
      glyphs.push_back(std::move(g));
    }
  } catch (const FormatError& e) {
    // Errors already raised by Damaged pass through unchanged. Any other error gets the current
    // offset. Nothing has been appended yet in either case.
    if (std::strncmp(e.what(), "Damaged glyph list", 18) == 0) throw;
    Damaged(r.Position() - start, e.what());
  } catch (const QuboError& e) {
    Damaged(r.Position() - start, e.what());
  }

  // Everything read: the document changes only now.
  TDecorateList& list = doc.Decorations();
  // Stored with count 0, because held adds one reference per glyph, so each count ends up equal to
  // the number of glyphs holding that decoration.
  for (const TDecorateValues& v : decorations) list.AppendStored(v, 0);
  auto held = [&](int32_t i) {
    TDecorate* d = list.Item(i);
    list.AddRef(d);
    return d;
  };
  for (StagedGlyph& g : glyphs) {
    switch (g.kind) {
      case WK_CHAR: {
        auto c = std::make_unique<TWdChar>(&doc, held(g.deco), g.code);
        c->SetLink(g.link);
        c->SetDelay(g.delay);
        doc.Append(std::move(c));
        break;
      }
      case WK_VAR:
      case WK_HISTCHAR: {
        std::unique_ptr<TWdOpeVar> v = g.kind == WK_VAR ? std::make_unique<TWdOpeVar>(&doc, held(g.deco))
                                                        : std::make_unique<TWdOpeHistChar>(&doc, held(g.deco));
        v->SetDelay(g.delay);
        v->SetLink(g.link);
        v->SetValue(g.text);
        if (g.compiled) v->MakeCompiled().Assign(*g.compiled);
        doc.Append(std::move(v));
        break;
      }
      default: {
        // Indent and undent glyphs need nothing beyond their kind.
        std::unique_ptr<TWdGlyph> x = NewGlyphOfKind(&doc, g.kind);
        if (g.kind == WK_ALIGN) x->SetAlign(g.byte);
        if (g.kind == WK_RETURN) x->SetClear(g.byte != 0);
        if (g.kind == WK_EVENT) {
          x->SetValue(g.text);
          static_cast<TWdOpeEvent&>(*x).SetEnd(g.byte != 0);
        }
        if (g.kind == WK_IMG) {
          x->SetLink(g.link);
          x->SetDelay(g.delay);
          x->SetValue(g.text);
          x->SetAlign(g.byte);
        }
        doc.Append(std::move(x));
        break;
      }
    }
  }
}

void SetTextOrGlyphs(TKoWord& doc, const std::string& text) {
  if (!IsStoredGlyphList(text)) {
    doc.SetText(text);
    return;
  }
  // Clearing first makes the list's glyphs replace the old content, since LoadGlyphs only appends.
  doc.Clear();
  TKoMemoryStream stream(std::vector<uint8_t>(text.begin(), text.end()));
  LoadGlyphs(doc, stream);
}

}  // namespace qubo
