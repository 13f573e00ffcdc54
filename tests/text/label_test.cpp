// Label lists: measuring with a pixel font, rendering into the label's surface and mask,
// the three ways of drawing onto the base, and the record.

#include <gtest/gtest.h>

#include "authoring/qftwriter.h"
#include "support/errors.h"
#include "support/stream.h"
#include "testkit/testkit.h"
#include "text/fontpixels.h"
#include "text/labellist.h"
#include "text/packfonts.h"

namespace qubo {
namespace {

class LabelTest : public ::testing::Test {
 protected:
  // "Pix" at 16 pixels: 'A' a solid 3 × 2 block at origin (1, 10) with advance 5, 'B' a
  // solid 2 × 2 block at origin (0, 10) with advance 3; ascent 13.
  LabelTest() {
    QftFontBuilder b("Pix", 16, 0, 1);
    platform::OutlineTextMetric m;
    m.tm.ascent = 13;
    b.SetMetrics(m);
    b.AddGlyph('A', 3, 2, 1, 10, 5, std::vector<uint8_t>(6, 255));
    b.AddGlyph('B', 2, 2, 0, 10, 3, std::vector<uint8_t>(4, 255));
    testkit::WriteFileBytes(dir / "pix.qft", b.Bytes());
    pixels.LoadFontFile(dir / "pix.qft");
    glyphs = std::make_unique<TFontPixelManager>(nullptr, &pixels);
    list = std::make_unique<TKoLabelList>(glyphs.get());
    list->fontName = "Pix";
    list->fontSize = 16;
    base.SetSize(40, 30, 32);
    base.Clear(0);
    list->base = &base;
  }
  int Touched() {
    int n = 0;
    for (int y = 0; y < base.Height(); ++y)
      for (int x = 0; x < base.Width(); ++x) n += base.GetPixel(x, y) != 0;
    return n;
  }

  testkit::TempDir dir;
  TPixelFontManager pixels;
  std::unique_ptr<TFontPixelManager> glyphs;
  std::unique_ptr<TKoLabelList> list;
  TDIBX base;
};

TEST_F(LabelTest, MeasureGivesLineHeightAndAdvances) {
  EXPECT_EQ(list->MaxWidth(), 0);
  TKoLabelDIB* l = list->AddLabel();
  l->SetText("ABA");
  list->AddLabel()->SetText("B");
  list->borderWidth = 1;
  list->shadowPos = 2;
  list->Measure();
  EXPECT_EQ(l->lineHeight, 20);  // 16 + 2 × 1 + 2
  EXPECT_EQ(l->advances, (std::vector<int32_t>{9, 7, 9}));
  EXPECT_EQ(l->lineWidth, 25);
  EXPECT_EQ(list->LabelAt(1)->lineWidth, 7);
  EXPECT_EQ(list->MaxWidth(), 25);
  EXPECT_EQ(list->LabelAt(2), nullptr);

  // Without a font for the size the line height still follows the settings.
  list->SetFontSize(12);
  list->Measure();
  EXPECT_EQ(l->lineHeight, 16);
  // Sizes that would cost without bound are held to what glyphs can be.
  list->borderWidth = 100000;
  list->fontSize = 1 << 30;
  list->Measure();
  EXPECT_EQ(l->lineHeight, 1024 + 2 * 256 + 2);
}

// Characters are measured whole: a double-byte character whose trail byte is 'A' is not an
// 'A', and a lead byte at the very end is a character of its own. Labels keep their
// addresses while many more are added, and nothing is drawn for a label before it is shown.
TEST_F(LabelTest, MeasureStepsWholeCharactersOverManyLabels) {
  TKoLabelDIB* first = list->AddLabel();
  first->SetText("A\x83" "AB\x83");
  std::vector<TKoLabelDIB*> more;
  for (int i = 0; i < 1000; ++i) {
    more.push_back(list->AddLabel());
    more.back()->SetText(i % 2 ? "AB" : "\x83" "A");
  }
  EXPECT_EQ(list->LabelAt(0), first);
  EXPECT_EQ(list->LabelAt(1000), more.back());
  list->Measure();
  ASSERT_EQ(first->advances.size(), 4u);
  EXPECT_EQ(first->advances[0], 5);
  EXPECT_NE(first->advances[1], 5) << "the double-byte character measured as its trail byte";
  EXPECT_EQ(first->advances[2], 3);
  EXPECT_EQ(more[1]->lineWidth, 8);
  EXPECT_EQ(more[0]->advances, std::vector<int32_t>{first->advances[1]});
  first->Draw(0, 0);
  EXPECT_FALSE(first->dirty);
  EXPECT_TRUE(more[0]->dirty);
  EXPECT_GT(Touched(), 0);
}

TEST_F(LabelTest, RenderPaintsEachCharacterInItsCell) {
  TKoLabelDIB* l = list->AddLabel();
  l->SetText("AB");
  list->Measure();
  l->Render();
  EXPECT_FALSE(l->dirty);
  ASSERT_EQ(l->Surface().Width(), 8);
  ASSERT_EQ(l->Surface().Height(), 16);
  EXPECT_EQ(l->Surface().BitCount(), 32);
  EXPECT_EQ(l->Mask().BitCount(), 8);
  const uint32_t font = static_cast<uint32_t>(base.ColorToPixel(list->fontColor));
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 8; ++x) {
      // 'A' at x 1..3 of the first cell, 'B' at x 5..6 of the second (which starts at 5);
      // both on rows 3 and 4 (ascent 13 - origin 10).
      const bool on = (y == 3 || y == 4) && ((x >= 1 && x <= 3) || (x >= 5 && x <= 6));
      EXPECT_EQ(l->Mask().GetPixel(x, y), on ? 255u : 0u) << x << "," << y;
      if (on) {
        EXPECT_EQ(l->Surface().GetPixel(x, y) & 0xFFFFFF, font & 0xFFFFFF) << x << "," << y;
      }
    }
}

TEST_F(LabelTest, DrawTakesTheMaskedFillOrTheSurfaceThroughTheMask) {
  TKoLabelDIB* l = list->AddLabel();
  l->SetText("AB");
  list->fontColor = 0x0000FF;
  list->borderColor = 0x00FF00;
  const uint32_t font = static_cast<uint32_t>(base.ColorToPixel(list->fontColor)) & 0xFFFFFF;

  // No border, no shadow: the font colour through the mask.
  list->Measure();
  l->Draw(10, 20);
  ASSERT_EQ(font, 0xFF0000u);
  EXPECT_EQ(base.GetPixel(11, 23) & 0xFFFFFF, 0xFE0000u);  // full weight: (255 × 255) >> 8
  EXPECT_EQ(base.GetPixel(10, 23), 0u);
  EXPECT_EQ(Touched(), 10);

  // Half alpha: the same pixels, blended.
  base.Clear(0);
  list->alpha = 128;
  l->Draw(10, 20);
  EXPECT_EQ(Touched(), 10);
  // Weight (255 × 128) >> 8 = 127 from the mask and the alpha, then (127 × 255) >> 8.
  EXPECT_EQ(base.GetPixel(11, 23) & 0xFFFFFF, 0x7E0000u);

  // With a border the surface is drawn through the mask: more pixels, the border's too.
  base.Clear(0);
  list->alpha = 255;
  list->borderWidth = 1;
  list->Measure();
  list->MarkDirty();
  l->Draw(10, 20);
  const int opaque = Touched();
  EXPECT_GT(opaque, 10);
  const uint32_t border = static_cast<uint32_t>(base.ColorToPixel(list->borderColor)) & 0xFFFFFF;
  bool sawBorder = false;
  for (int y = 0; y < base.Height(); ++y)
    for (int x = 0; x < base.Width(); ++x) sawBorder |= (base.GetPixel(x, y) & 0xFFFFFF) == border;
  EXPECT_TRUE(sawBorder);

  // And blended below full alpha.
  base.Clear(0);
  list->alpha = 100;
  l->Draw(10, 20);
  EXPECT_EQ(Touched(), opaque);
  bool sawFull = false;
  for (int y = 0; y < base.Height(); ++y)
    for (int x = 0; x < base.Width(); ++x) sawFull |= (base.GetPixel(x, y) & 0xFFFFFF) == border;
  EXPECT_FALSE(sawFull);

  // Nothing to draw on: nothing happens.
  list->base = nullptr;
  l->Draw(0, 0);
}

TEST_F(LabelTest, DirtyFlagFollowsTextAndSettings) {
  TKoLabelDIB* l = list->AddLabel();
  EXPECT_TRUE(l->dirty);
  l->SetText("A");
  list->Measure();
  l->Draw(0, 0);
  EXPECT_FALSE(l->dirty);
  l->SetText("A");
  EXPECT_FALSE(l->dirty);
  l->SetText("B");
  EXPECT_TRUE(l->dirty);
  l->Render();
  list->MarkDirty();
  EXPECT_TRUE(l->dirty);
}

// ---- record ----

std::vector<uint8_t> LabelRecord(int32_t antialias, bool shadowFields, int32_t border = 1, int32_t size = 14) {
  testkit::Bytes b;
  b.i32(antialias).i32(border).i32(200).i32(size).str("Pix").i32(0x112233).i32(0x445566).u8(3);
  for (int i = 0; i < 212; ++i) b.u8(static_cast<uint8_t>(i));
  if (shadowFields) b.i32(4).i32(0x778899);
  return b.b;
}

TEST(LabelRecord, VersionsMapAntialiasAndGateShadowFields) {
  struct Case {
    int32_t version, storedLevel, level;
    bool shadow;
  } cases[] = {
      {108, 2, 3, false}, {108, 1, 0, false}, {109, 2, 2, false},
      {121, 1, 1, false}, {122, 3, 3, true},  {122, 7, 3, true},  {122, -4, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    const std::vector<uint8_t> bytes = LabelRecord(c.storedLevel, c.shadow);
    TKoMemoryStream s(bytes);
    TKoLabelList list;
    list.LoadFromStream(s, c.version);
    EXPECT_EQ(s.GetPosition(), static_cast<int64_t>(bytes.size()));
    EXPECT_EQ(list.antialias, c.level);
    EXPECT_EQ(list.borderWidth, 1);
    EXPECT_EQ(list.alpha, 200);
    EXPECT_EQ(list.fontSize, 14);
    EXPECT_EQ(list.fontName, "Pix");
    EXPECT_EQ(list.fontColor, 0x112233);
    EXPECT_EQ(list.borderColor, 0x445566);
    EXPECT_EQ(list.fontStyle, 3);
    EXPECT_EQ(list.block[211], 211);
    EXPECT_EQ(list.shadowPos, c.shadow ? 4 : 0);
    EXPECT_EQ(list.shadowColor, c.shadow ? 0x778899 : 0);
    if (c.shadow && c.level == c.storedLevel) {
      TKoMemoryStream out;
      list.SaveToStream(out);
      EXPECT_EQ(out.Bytes(), bytes);  // the block back byte for byte
    }
  }
}

TEST(LabelRecord, HostileValuesAndShortRecords) {
  const std::vector<uint8_t> bytes = LabelRecord(3, true, -9, 1 << 30);
  TKoMemoryStream s(bytes);
  TKoLabelList list;
  list.LoadFromStream(s, 122);
  EXPECT_EQ(list.borderWidth, 0);
  EXPECT_EQ(list.fontSize, kMaxGlyphSize);
  for (size_t cut : {size_t{0}, size_t{10}, size_t{20}, size_t{40}, size_t{200}, bytes.size() - 1}) {
    SCOPED_TRACE(cut);
    TKoMemoryStream t(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(cut)));
    TKoLabelList fresh;
    EXPECT_THROW(fresh.LoadFromStream(t, 122), FormatError);
    EXPECT_EQ(fresh.fontSize, 12);
    EXPECT_EQ(fresh.fontColor, 0xFFFFFF);
    EXPECT_EQ(fresh.block[5], 0);
  }
}

}  // namespace
}  // namespace qubo
