// Pixel font files: what the reader takes from them, and what it refuses.

#include <gtest/gtest.h>

#include "authoring/qftwriter.h"
#include "render/dibx.h"
#include "storage/vrfiles.h"
#include "support/errors.h"
#include "testkit/testkit.h"
#include "text/packfonts.h"

namespace qubo {
namespace {

const std::string kFace = "\x83\x65\x83\x58\x83\x67";  // テスト

// A 3 × 2 glyph 'A' (coverage 10..60, top row first), a 2 × 1 glyph for 0x82A0, a zero-width
// glyph for ' ' and a second record for 'A' that wins over the first.
QftFontBuilder SmallFont() {
  // Fonts from this builder load under the name made of the face, 16, 1 and 0 joined by
  // underscores, as the first test checks.
  QftFontBuilder b(kFace, 16, 1, 1);
  // The arguments are code, width, height, origin x, origin y, advance and the coverage bytes row
  // by row. A later record for 'A' replaces this one, so these values must never come back from a
  // read.
  b.AddGlyph('A', 3, 2, 1, 12, 9, {1, 2, 3, 4, 5, 6});
  b.AddGlyph(0x82A0, 2, 1, -2, 10, 16, {200, 255});
  // An empty glyph with an advance of 8: reading it succeeds and gives an empty surface.
  b.AddGlyph(' ', 0, 0, 0, 0, 8, {});
  b.AddGlyph('A', 3, 2, 0, 11, 8, {10, 20, 30, 40, 50, 60});
  return b;
}

class QftTest : public ::testing::Test {
 protected:
  // Each call writes the bytes under the fixture's temporary folder and returns the path. Calls
  // that keep the default name reuse one file, so a later Save replaces what an earlier one wrote.
  std::string Save(const std::vector<uint8_t>& bytes, const std::string& name = "font.qft") {
    const std::string path = dir / name;
    testkit::WriteFileBytes(path, bytes);
    return path;
  }
  testkit::TempDir dir;
  // gtest builds a new fixture for every test, so each test starts with no sections registered.
  TPixelFontManager fonts;
};

// Narrows every pixel to a byte. Glyph surfaces are 8-bit coverage, as BitCount confirms.
std::vector<uint8_t> Pixels(TDIBX& s) {
  std::vector<uint8_t> out;
  for (int32_t y = 0; y < s.Height(); ++y)
    for (int32_t x = 0; x < s.Width(); ++x) out.push_back(static_cast<uint8_t>(s.GetPixel(x, y)));
  return out;
}

TEST_F(QftTest, ReadsHeaderIndexAndGlyphsAsWritten) {
  QftFontBuilder b = SmallFont();
  platform::OutlineTextMetric m;
  m.tm.ascent = 13;
  m.underscoreSize = 2;
  m.strikeoutSize = 3;
  m.strikeoutPosition = 5;
  b.SetMetrics(m);
  const std::vector<uint8_t> bytes = b.Bytes();
  // The metrics record lies where the desktop layout has its fields.
  EXPECT_EQ(bytes[114], 13);
  // Strike-out size and position, then underline size, lie 4 bytes apart. Each is checked only by
  // its low byte, which holds the whole small value.
  EXPECT_EQ(bytes[286], 3);
  EXPECT_EQ(bytes[290], 5);
  EXPECT_EQ(bytes[294], 2);

  TPixelFontSection* s = fonts.LoadFontFile(Save(bytes));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->Name(), kFace + "_16_1_0");
  EXPECT_EQ(s->Header().Typeface(), kFace);
  EXPECT_EQ(s->Header().GlyphCount(), 4u);
  EXPECT_EQ(s->Metrics().tm.ascent, 13);
  // The bitmap area starts right after a 322-byte header and the index. The hostile-files test
  // reads the same index size from bytes 18 and 19.
  EXPECT_EQ(s->BitmapBase(), 322 + int64_t{s->Header().IndexSize()});
  // Style bit 1 must match. Bits 4 and 8 are masked off, so 1 | 4 | 8 finds the section and 0 does
  // not.
  EXPECT_EQ(fonts.FindSection(kFace, 16, 1 | 4 | 8), s);  // underline and strike-out bits do not count
  EXPECT_EQ(fonts.FindSection(kFace, 16, 0), nullptr);
  EXPECT_EQ(fonts.Count(), 1);
  // Item returns nullptr for any index outside 0 to Count() - 1, including negatives.
  EXPECT_EQ(fonts.Item(0), s);
  EXPECT_EQ(fonts.Item(1), nullptr);
  EXPECT_EQ(fonts.Item(-1), nullptr);

  TDIBX surface;
  platform::OutlineTextMetric om;
  platform::GlyphMetrics gm;
  // The later entry for 'A' wins.
  ASSERT_TRUE(fonts.ReadGlyph(kFace, 16, surface, om, gm, 'A', 1));
  EXPECT_EQ(surface.BitCount(), 8);
  EXPECT_EQ(Pixels(surface), (std::vector<uint8_t>{10, 20, 30, 40, 50, 60}));
  EXPECT_EQ(gm.originX, 0);
  EXPECT_EQ(gm.originY, 11);
  EXPECT_EQ(gm.cellIncX, 8);
  EXPECT_EQ(om.underscoreSize, 2);

  ASSERT_TRUE(fonts.GlyphMetricsOf(kFace, 16, om, gm, 0x82A0, 1));
  EXPECT_EQ(gm.originX, -2);  // signed as stored
  EXPECT_EQ(gm.blackBoxX, 2u);
  ASSERT_TRUE(fonts.ReadGlyph(kFace, 16, surface, om, gm, 0x82A0, 1));
  EXPECT_EQ(Pixels(surface), (std::vector<uint8_t>{200, 255}));

  // A zero-width glyph is an empty surface, not a division or a read.
  ASSERT_TRUE(fonts.ReadGlyph(kFace, 16, surface, om, gm, ' ', 1));
  EXPECT_TRUE(surface.IsEmpty());
  // An unknown code fails both the read and the metrics lookup, not just one of them.
  EXPECT_FALSE(fonts.ReadGlyph(kFace, 16, surface, om, gm, 'B', 1));
  EXPECT_FALSE(fonts.GlyphMetricsOf(kFace, 16, om, gm, 'B', 1));
}

TEST_F(QftTest, ReaderAndWriterAgreeByteForByte) {
  QftFontBuilder b = SmallFont();
  // Bytes the player does not interpret survive too.
  b.File().header.bytes[0] = 0xAB;
  // Header bytes the reader does not interpret must still come back unchanged when the loaded
  // section is written out.
  b.File().header.bytes[85] = 0xCD;
  b.File().header.bytes[306] = 0xEF;
  b.File().header.bytes[92 + 70] = 0x42;  // inside the metrics record
  b.File().bitmaps.push_back(0x99);       // trailing bytes of the bitmap area
  const std::vector<uint8_t> bytes = b.Bytes();
  TPixelFontSection* s = fonts.LoadFontFile(Save(bytes));
  ASSERT_NE(s, nullptr);
  // QftFileOf rebuilds a file model from the loaded section. WriteQft must then reproduce the
  // input exactly, trailing bitmap bytes included.
  EXPECT_EQ(WriteQft(QftFileOf(*s)), bytes);
}

TEST_F(QftTest, DuplicatesAnswerNone) {
  const std::vector<uint8_t> bytes = SmallFont().Bytes();
  const std::string first = Save(bytes, "a.qft");
  ASSERT_NE(fonts.LoadFontFile(first), nullptr);
  // Same key under another file name, and the same file name again (letter case ignored).
  EXPECT_EQ(fonts.LoadFontFile(Save(bytes, "b.qft")), nullptr);
  EXPECT_EQ(fonts.LoadFontFile(dir / "A.QFT"), nullptr);
  EXPECT_EQ(fonts.Count(), 1);
  // Another size is another font.
  QftFontBuilder other(kFace, 24, 1);
  // The key includes the size, so size 24 registers beside size 16.
  EXPECT_NE(fonts.LoadFontFile(Save(other.Bytes(), "c.qft")), nullptr);
  EXPECT_EQ(fonts.Count(), 2);
}

// The expected error text is the path, a CRLF, then a fixed message. It is compared as bytes.
std::string DamagedMessage(const std::string& path) {
  return path + "\r\n\x83\x74\x83\x48\x83\x93\x83\x67\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xAA\x94\x6A\x89\xF3"
                "\x82\xB3\x82\xEA\x82\xC4\x82\xA2\x82\xDC\x82\xB7";
}

TEST_F(QftTest, HostileFilesAreRefusedAndNotRegistered) {
  const std::vector<uint8_t> good = SmallFont().Bytes();
  // The index ends at 322 plus the little-endian 16-bit index size held in bytes 18 and 19.
  const size_t indexEnd = 322 + (good[18] | good[19] << 8);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  // Keeps the first n bytes of the good file.
  auto cut = [&](size_t n) { return std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(n)); };
  // The cuts are: empty, several points inside the header, one byte short of the header, a few
  // bytes into the index, and one byte short of the index end.
  for (size_t n : {size_t{0}, size_t{5}, size_t{14}, size_t{100}, size_t{321}, size_t{330}, indexEnd - 1})
    cases.push_back({"cut short", cut(n)});
  {
    auto b = good;
    b[4] = 'X';
    cases.push_back({"wrong magic", b});
  }
  {
    QftFile f = SmallFont().File();
    f.header.SetIndexSize(1u << 30);
    // keepIndexSize stops WriteQft from recomputing the field, so the false size reaches the file.
    // keepGlyphCount below does the same for the count.
    f.keepIndexSize = true;
    cases.push_back({"index size past the end", WriteQft(f)});
  }
  {
    QftFile f = SmallFont().File();
    f.header.SetGlyphCount(0xFFFFFFFFu);
    f.keepGlyphCount = true;
    cases.push_back({"huge glyph count", WriteQft(f)});
  }
  {
    QftFile f = SmallFont().File();
    f.header.SetGlyphCount(5);
    f.keepGlyphCount = true;
    cases.push_back({"fewer entries than counted", WriteQft(f)});
  }
  {
    auto b = good;
    for (size_t i = 324; i < indexEnd; ++i) b[i] ^= 0x5A;
    cases.push_back({"index that does not inflate", b});
  }
  {
    QftFile f = SmallFont().File();
    f.index.clear();
    f.header.SetGlyphCount(3);
    f.keepGlyphCount = true;
    cases.push_back({"glyphs counted without an index", WriteQft(f)});
  }
  // Every case must throw FormatError with the exact message. Because Save reuses one file name,
  // each case overwrites the one before it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what + std::string(" ") + std::to_string(c.bytes.size()));
    const std::string path = Save(c.bytes);
    try {
      fonts.LoadFontFile(path);
      ADD_FAILURE() << "accepted";
    } catch (const FormatError& e) {
      EXPECT_EQ(e.what(), DamagedMessage(path));
    }
    // A count of zero after each refusal shows that nothing from a refused file stays registered.
    EXPECT_EQ(fonts.Count(), 0);
  }
}

TEST_F(QftTest, BitmapsOutsideTheFileAreNotRead) {
  QftFontBuilder b(kFace, 16, 0);
  b.AddGlyph('A', 3, 2, 0, 10, 8, {1, 2, 3, 4, 5, 6});
  b.AddGlyph('B', 3, 2, 0, 10, 8, {1, 2, 3, 4, 5, 6});
  b.AddGlyph('C', 3, 2, 0, 10, 8, {1, 2, 3, 4, 5, 6});
  QftFile& f = b.File();
  QftIndexEntry huge;  // rows that would be 4 GiB
  huge.code = 'D';
  huge.glyph.width = huge.glyph.height = 0xFFFF;
  f.index.push_back(huge);
  f.index[1].glyph.offset = 20;           // runs 4 bytes past the end
  f.index[2].glyph.offset = 0xFFFFFFF0u;  // starts far past the end
  TPixelFontSection* s = fonts.LoadFontFile(Save(b.Bytes()));
  ASSERT_NE(s, nullptr);
  // Only the first glyph's offset and size fit inside the bitmap area. The other three fail either
  // by their offset or by their size.
  EXPECT_TRUE(s->BitmapInside(0));
  EXPECT_FALSE(s->BitmapInside(1));
  EXPECT_FALSE(s->BitmapInside(2));
  EXPECT_FALSE(s->BitmapInside(3));
  TDIBX surface;
  platform::OutlineTextMetric om;
  platform::GlyphMetrics gm;
  EXPECT_TRUE(fonts.ReadGlyph(kFace, 16, surface, om, gm, 'A', 0));
  for (uint16_t code : {'B', 'C', 'D'}) {
    // A refused read leaves the surface empty, not holding the previous glyph.
    EXPECT_FALSE(fonts.ReadGlyph(kFace, 16, surface, om, gm, code, 0)) << code;
    EXPECT_TRUE(surface.IsEmpty());
  }
  // Its metrics are still what the file says.
  EXPECT_TRUE(fonts.GlyphMetricsOf(kFace, 16, om, gm, 'D', 0));
}

TEST_F(QftTest, GameFontsComeThroughTheFileSystem) {
  testkit::WriteFileBytes(dir / "a.qft", SmallFont().Bytes());
  // 400 bytes of 7 fail the checks, so LoadGameFont passes the FormatError through.
  testkit::WriteFileBytes(dir / "bad.qft", std::vector<uint8_t>(400, 7));
  // The base folder is the temporary directory, so bare names resolve there.
  TVrFileManager files({}, dir.Path().string());
  files.SetBaseFolder(dir.Path().string());
  TPixelFontSection* s = fonts.LoadGameFont(files, "a.qft");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->Key(), kFace + "_16_1_0");
  // Loading the same game font twice gives nullptr, just as LoadFontFile does for duplicates.
  EXPECT_EQ(fonts.LoadGameFont(files, "a.qft"), nullptr);
  EXPECT_THROW(fonts.LoadGameFont(files, "bad.qft"), FormatError);
  // Neither the duplicate nor the bad file adds a section.
  EXPECT_EQ(fonts.Count(), 1);
}

}  // namespace
}  // namespace qubo
