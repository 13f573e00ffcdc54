// Captions and image captions: layout from a pixel font, sizes from the zoom (saturating),
// capped surfaces, the alpha table of the drawing, image-caption cells from a double-byte
// map, glyph sizes that leave nothing to draw, alignments, class support and records.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

#include "authoring/brxauthor.h"
#include "authoring/qftwriter.h"
#include "components/kinds.h"
#include "components/label.h"
#include "render/dibx.h"
#include "scene/baselist.h"
#include "scene/classsupport.h"
#include "scene/propfront.h"
#include "support/record.h"
#include "support/stream.h"
#include "testkit/testkit.h"
#include "text/fontpixels.h"
#include "text/packfonts.h"

namespace qubo {
namespace {

// Every Target is cleared to this colour, and Changed counts the pixels whose low 24 bits differ
// from it, so a test knows exactly how many pixels one paint touched.
constexpr uint32_t kBack = 0x404040;

// "あ", "い", "ア" (whose trail byte is 'A')
const std::string kA2 = "\x82\xA0", kI2 = "\x82\xA2", kKataA = "\x83\x41";


// A sheet of 2 x 2 cells of 8 x 8: each cell one colour, cell k = 0x100000 * (k + 1) + 0x20.
std::vector<uint8_t> Sheet() {
  // A single frame with a single layer in record form; cells are numbered row by row as k = x / 8
  // + 2 * (y / 8), so pixel (12, 3) lies in cell 1 and is 0x200020.
  authoring::TBrixAuthorDoc d;
  d.form = authoring::TBrixForm::Record;
  d.version = 105;
  authoring::TBrixAuthorFrame f;
  f.width = 16, f.height = 16, f.bpp = 24;
  auto img = std::make_shared<TDIBSurface>(16, 16, 24);
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 16; ++x) img->SetPixel(x, y, 0x100000u * static_cast<uint32_t>(x / 8 + 2 * (y / 8) + 1) + 0x20);
  authoring::TBrixAuthorLayer l;
  l.image = img;
  f.layers = {l};
  d.frames = {f};
  return authoring::BuildBrix(d);
}
// Mirrors the colour formula in Sheet, so a sampled pixel tells which cell was drawn: cell 3 gives
// 0x400020.
uint32_t CellColour(int k) { return 0x100000u * static_cast<uint32_t>(k + 1) + 0x20; }

class LabelTest : public ::testing::Test {
 protected:
  // "Pix" at 16 pixels: 'A' a solid 3 x 2 block, 'B' a solid 2 x 2 block.
  void SetUp() override {
    // The font is built in memory, written into the fixture's temp dir and loaded back as a file;
    // the dir lives as long as the fixture, so the file stays readable for every test.
    QftFontBuilder b("Pix", 16, 0, 1);
    platform::OutlineTextMetric m;
    m.tm.ascent = 13;
    b.SetMetrics(m);
    b.AddGlyph('A', 3, 2, 1, 10, 5, std::vector<uint8_t>(6, 255));
    b.AddGlyph('B', 2, 2, 0, 10, 3, std::vector<uint8_t>(4, 255));
    testkit::WriteFileBytes(dir / "pix.qft", b.Bytes());
    pixels.LoadFontFile(dir / "pix.qft");
    glyphs = std::make_unique<TFontPixelManager>(nullptr, &pixels);
    scene.Services().glyphs = glyphs.get();
    files["sheet.brx"] = Sheet();
    // Names are matched exactly against files; any other name reports failure. The lambda captures
    // this, so it stays valid only while the fixture lives.
    scene.SetBrixFileSource([this](const std::string& name, std::vector<uint8_t>& out) {
      const auto it = files.find(name);
      if (it == files.end()) return false;
      out = it->second;
      return true;
    });
  }

  TQuboLabel* AddLabel(const std::string& text) {
    auto* l = scene.New<TQuboLabel>();
    l->SetParent(scene.FrontBase());
    // The 1 x 1 size only sets the position (4, 4): layout resizes the control to its text, as the
    // first test checks.
    l->SetBounds(4, 4, 1, 1);
    l->SetFontName("Pix");
    l->SetFontSize(16);
    l->SetFontColor(0x00FF00);
    l->SetText(text);
    return l;
  }
  TQuboCGLabel* AddCGLabel(const std::string& map, const std::string& text) {
    auto* l = scene.New<TQuboCGLabel>();
    l->SetParent(scene.FrontBase());
    l->SetBounds(2, 2, 1, 1);
    l->SetSource("sheet.brx");
    l->SetGlyphWidth(8);
    l->SetGlyphHeight(8);
    l->SetMapText(map);
    l->SetText(text);
    return l;
  }
  // Expected widths are measured through the same glyph manager the label uses, so they do not
  // depend on the numbers passed to AddGlyph.
  int32_t Advance(uint16_t code) { return glyphs->MeasureGlyph(code, "Pix", 0, 16).Advance(); }
  static void Target(TDIBX& t) {
    t.SetSize(64, 48, 32);
    t.Clear(kBack);
  }
  // The top byte is masked off, so only colour changes count.
  static int Changed(const TDIBX& t) {
    int n = 0;
    for (int32_t y = 0; y < t.Height(); ++y)
      for (int32_t x = 0; x < t.Width(); ++x) n += (t.GetPixel(x, y) & 0xFFFFFF) != kBack;
    return n;
  }

  testkit::TempDir dir;
  TPixelFontManager pixels;
  std::unique_ptr<TFontPixelManager> glyphs;
  std::map<std::string, std::vector<uint8_t>> files;
  // Declared last, so the scene is destroyed before the glyph manager its services point to.
  TComponentScene scene{nullptr, 64, 48};
};

// ---- Caption

TEST_F(LabelTest, LayoutMeasuresLinesAndSizesTheControlFromTheZoom) {
  // Both "\r\n" and a bare "\n" end a line, so this text gives "AB", "A" and "BBB".
  TQuboLabel* l = AddLabel("AB\r\nA\nBBB\r\n");
  ASSERT_EQ(l->Lines().size(), 3u);  // the trailing empty line is dropped
  const int32_t a = Advance('A'), b = Advance('B');
  ASSERT_GT(a, 0);
  EXPECT_EQ(l->LineWidths(), (std::vector<int32_t>{a + b, a, 3 * b}));
  EXPECT_EQ(l->TextWidth(), std::max(a + b, 3 * b));
  SetPropValue(*l, PR_LINESPACE, IntValue(4));
  // Each line is the 16-pixel font plus the line space: (16 + 4) x 3 = 60.
  EXPECT_EQ(l->TextHeight(), (16 + 4) * 3);
  EXPECT_EQ(l->Width(), l->TextWidth());
  EXPECT_EQ(l->Height(), 60);
  EXPECT_EQ(l->TextSurface().Width(), l->TextWidth());
  EXPECT_EQ(l->MaskSurface().Height(), 60);

  // Zoom scales the 60-pixel height: 1.5 gives 90 and 0.25 gives 15; NaN gives 0, and values
  // beyond int32 clamp to its ends.
  struct Case {
    long double zoom;
    int32_t height;
  } cases[] = {
      {1.5L, 90},
      {0.25L, 15},
      {0, 0},
      {std::numeric_limits<long double>::quiet_NaN(), 0},  // no undefined conversion
      {1e30L, INT32_MAX},                                   // saturates
      {-1e30L, INT32_MIN},
      {std::numeric_limits<long double>::infinity(), INT32_MAX},
  };
  // Each size is also painted, which must complete whatever the height is.
  for (const Case& c : cases) {
    l->SetZoomY(c.zoom);
    EXPECT_EQ(l->Height(), c.height) << static_cast<double>(c.zoom);
    TDIBX t;
    Target(t);
    l->Paint(t);  // never throws, whatever the size
  }
}

// With a line space of 10^9 the text height (16 + 10^9) x 3 passes INT32_MAX, yet the surfaces
// stay within kMaxCaptionSide and kMaxCaptionPixels.
TEST_F(LabelTest, SurfacesAreCappedWhateverTheText) {
  TQuboLabel* l = AddLabel("A\r\nA\r\nA");
  l->SetLineSpace(1'000'000'000);
  EXPECT_EQ(l->TextHeight(), INT32_MAX);  // (16 + 10^9) x 3 saturates
  EXPECT_LE(l->TextSurface().Height(), kMaxCaptionSide);
  EXPECT_LE(int64_t{l->TextSurface().Width()} * l->TextSurface().Height(), kMaxCaptionPixels);
  l->SetLineSpace(0);
  // 40000 glyphs keep their exact text width while the surface is clamped to the side cap.
  std::string longLine(40000, 'A');
  l->SetText(longLine);
  EXPECT_EQ(l->TextWidth(), 40000 * Advance('A'));
  EXPECT_EQ(l->TextSurface().Width(), kMaxCaptionSide);
  EXPECT_LE(int64_t{l->TextSurface().Width()} * l->TextSurface().Height(), kMaxCaptionPixels);
}

TEST_F(LabelTest, CaptionDrawsThroughItsMaskWithTheAlphaTable) {
  TQuboLabel* l = AddLabel("A");
  // Where the glyph lies in the text surface.
  int32_t gx = -1, gy = -1;
  // Scans the mask row by row for its first fully covered pixel, which locates the glyph whatever
  // its bearing.
  for (int32_t y = 0; y < l->MaskSurface().Height() && gx < 0; ++y)
    for (int32_t x = 0; x < l->MaskSurface().Width() && gx < 0; ++x)
      if (l->MaskSurface().GetPixel(x, y) == 255) gx = x, gy = y;
  ASSERT_GE(gx, 0);
  // 255 copies the ink over the 3 x 2 glyph's 6 pixels; 128 blends; 0 and below draw nothing; 300,
  // above 255, switches to adding with weight 300 - 256 = 44.
  struct Case {
    int32_t alpha;
    uint32_t ink;  // 0: blended, strictly between the background and the ink; 1: added
    int changed;
  } cases[] = {
      {255, 0x00FF00, 6},
      {128, 0, 6},
      {0, kBack, 0},
      {-3, kBack, 0},
      {300, 1, 6},  // added with weight 44 through the mask
  };
  for (const Case& c : cases) {
    l->SetAlpha(c.alpha);
    TDIBX t;
    Target(t);
    l->Paint(t);
    const uint32_t p = t.GetPixel(4 + gx, 4 + gy) & 0xFFFFFF;
    if (c.ink == 1) {
      TDIBX ref;
      Target(ref);
      // The reference adds the label's own text through its own mask with weight 44 at the same
      // place, so the added pixel must match exactly; green rises from 0x40 while blue stays at
      // 0x40 because the ink 0x00FF00 has no blue.
      ref.DrawAlphaAdd(4, 4, 44, l->MaskSurface(), false, false, l->TextSurface().BoundsRect(), l->TextSurface());
      EXPECT_EQ(p, ref.GetPixel(4 + gx, 4 + gy) & 0xFFFFFF);
      EXPECT_GT((p >> 8) & 0xFF, 0x60u);
      EXPECT_EQ(p & 0xFF, 0x40u);
    } else if (c.ink != 0) {
      EXPECT_EQ(p, c.ink) << c.alpha;
    } else {
      // A blend lies strictly between background and ink: green above 0x40 and below 0xFF, blue
      // below 0x40 since the ink's blue is 0.
      EXPECT_GT((p >> 8) & 0xFF, 0x40u);
      EXPECT_LT((p >> 8) & 0xFF, 0xFFu);
      EXPECT_LT(p & 0xFF, 0x40u);
    }
    EXPECT_EQ(Changed(t), c.changed) << c.alpha;
  }
  // Zoomed, the glyph covers twice the pixels in each direction.
  l->SetAlpha(255);
  // Zooming by 2 each way turns the 3 x 2 glyph into 6 x 4 = 24 pixels.
  l->SetZoomX(2);
  l->SetZoomY(2);
  TDIBX t;
  Target(t);
  l->Paint(t);
  EXPECT_EQ(Changed(t), 24);
}

TEST_F(LabelTest, AlignmentPlacesShorterLines) {
  TQuboLabel* l = AddLabel("AAA\r\nA");
  const int32_t a = Advance('A');
  // The first covered column of the rows from y0 to y1 in the mask.
  auto firstColumn = [l](int32_t y0, int32_t y1) {
    for (int32_t x = 0; x < l->MaskSurface().Width(); ++x)
      for (int32_t y = y0; y < y1; ++y)
        if (l->MaskSurface().GetPixel(x, y) != 0) return x;
    return -1;
  };
  for (int32_t align : {0, 1, 2}) {
    l->SetHAlign(align);
    // The second line is 2a narrower, so centring moves it by a and right alignment by 2a: align x
    // a.
    EXPECT_EQ(firstColumn(16, 32) - firstColumn(0, 16), align * a) << align;
  }
}

// ---- Image caption

TEST_F(LabelTest, ImageCaptionCellsFromADoubleByteMap) {
  // "ア" carries 'A' as its trail byte: 'A' still maps to its own cell.
  TQuboCGLabel* l = AddCGLabel(kKataA + "A" + kA2 + kI2, "A" + kI2 + "Z\r\n" + kA2 + kKataA);
  // Map positions: "ア" 0, "A" 1, "あ" 2, "い" 3; so "A い Z" gives 1, 3 and -1 (Z is unmapped), and
  // "あ ア" gives 2 and 0. Three 8-pixel cells make 24, two rows make 16.
  EXPECT_EQ(l->Cells(), (std::vector<std::vector<int32_t>>{{1, 3, -1}, {2, 0}}));
  EXPECT_EQ(l->Width(), 24);
  EXPECT_EQ(l->Height(), 16);
  SetPropValue(*l, PR_LINESPACE, IntValue(3));
  // The line space is added once, between the two rows: 16 + 3 = 19.
  EXPECT_EQ(l->Height(), 19);
  TPropValue v;
  GetPropValue(*l, PR_ORIGWIDTH, v);
  EXPECT_EQ(v.i, 16);

  TDIBX t;
  Target(t);
  l->Paint(t);
  // Samples are taken 3 pixels inside each cell; the second row starts at 2 + 8 + 3, its pitch
  // being the glyph height plus the line space.
  EXPECT_EQ(t.GetPixel(2 + 3, 2 + 3) & 0xFFFFFF, CellColour(1));
  EXPECT_EQ(t.GetPixel(2 + 8 + 3, 2 + 3) & 0xFFFFFF, CellColour(3));
  EXPECT_EQ(t.GetPixel(2 + 16 + 3, 2 + 3) & 0xFFFFFF, kBack);  // not in the map: an empty cell
  EXPECT_EQ(t.GetPixel(2 + 3, 2 + 11 + 3) & 0xFFFFFF, CellColour(2));
  EXPECT_EQ(t.GetPixel(2 + 8 + 3, 2 + 11 + 3) & 0xFFFFFF, CellColour(0));
}

TEST_F(LabelTest, ImageCaptionGlyphSizesThatLeaveNothingToDraw) {
  // A zero or negative glyph side leaves no cells and no size; 17 wide sizes two glyphs to 34 but
  // the 16-pixel sheet has no column that wide, and 17 tall has no row, so no case changes a
  // pixel.
  struct Case {
    int32_t w, h;
    int32_t width, height;
  } cases[] = {
      {0, 8, 0, 0},    // no cells and no size (nothing divides by 0)
      {8, 0, 0, 0},
      {-8, 8, 0, 0},
      {8, -1, 0, 0},
      {17, 8, 34, 8},  // wider than the sheet: sized, but no column to draw from
      {8, 17, 16, 17},  // taller than the sheet: no row
  };
  TQuboCGLabel* l = AddCGLabel("AB", "AB");
  for (const Case& c : cases) {
    l->SetGlyphWidth(c.w);
    l->SetGlyphHeight(c.h);
    EXPECT_EQ(l->Width(), c.width) << c.w << "x" << c.h;
    EXPECT_EQ(l->Height(), c.height) << c.w << "x" << c.h;
    TDIBX t;
    Target(t);
    l->Paint(t);
    EXPECT_EQ(Changed(t), 0) << c.w << "x" << c.h;
  }
}

TEST_F(LabelTest, ImageCaptionAlignsShorterLines) {
  // "B" maps to cell 1; the second line is 16 pixels shorter than the 24-pixel first, so it starts
  // 0, 8 or 16 pixels in, and its cell must be flanked by background on both sides.
  TQuboCGLabel* l = AddCGLabel("AB", "AAB\r\nB");
  ASSERT_EQ(l->Width(), 24);
  for (int32_t align : {0, 1, 2}) {
    l->SetHAlign(align);
    TDIBX t;
    Target(t);
    l->Paint(t);
    const int32_t x = 2 + (align == 0 ? 0 : align == 1 ? 8 : 16);
    EXPECT_EQ(t.GetPixel(x, 2 + 8) & 0xFFFFFF, CellColour(1)) << align;
    EXPECT_EQ(t.GetPixel(x - 1, 2 + 8) & 0xFFFFFF, kBack) << align;
    EXPECT_EQ(t.GetPixel(x + 8, 2 + 8) & 0xFFFFFF, kBack) << align;
  }
}

// ---- Properties and records

TEST_F(LabelTest, ClassSupportAndFactory) {
  TQuboLabel* l = AddLabel("A");
  // An empty list means the object matches the class table.
  EXPECT_EQ(CheckClassSupport(*l, "TQuboLabel"), std::vector<std::string>{});
  TQuboCGLabel* c = AddCGLabel("A", "A");
  EXPECT_EQ(CheckClassSupport(*c, "TQuboCGLabel"), std::vector<std::string>{});
  EXPECT_NE(dynamic_cast<TQuboLabel*>(scene.CreateKind(LT_LABEL)), nullptr);
  EXPECT_NE(dynamic_cast<TQuboCGLabel*>(scene.CreateKind(LT_CGLABEL)), nullptr);
}

// Writes one object's record into memory, so round trips can be compared byte for byte.
std::vector<uint8_t> Save(const TQuboObject& o) {
  TKoMemoryStream s;
  RecordWriter w(s);
  o.SaveToStream(w);
  return s.Bytes();
}

TEST_F(LabelTest, RecordsRoundTripAndTruncatedOnesRaise) {
  // Properties are set away from their defaults so the round trip has to carry each of them.
  TQuboLabel* l = AddLabel("AB\r\nA");
  l->SetZoomX(1.5L);
  l->SetAngle(0.25L);
  l->SetAlpha(300);
  l->SetFlipV(true);
  l->SetHAlign(2);
  l->SetLineSpace(3);
  SetPropValue(*l, PR_ONIDLE, StrValue("idle.qsb"));
  TQuboCGLabel* c = AddCGLabel(kA2 + "A", "A" + kA2);
  c->SetHAlign(1);
  c->SetAlpha(128);
  SetPropValue(*c, PR_ONIDLE, StrValue("cidle.qsb"));
  for (TQuboControl* o : std::vector<TQuboControl*>{l, c}) {
    const std::vector<uint8_t> bytes = Save(*o);
    TQuboObject* back = scene.CreateKind(o->GetKind());
    TKoMemoryStream in(bytes);
    RecordReader r(in);
    back->LoadFromStream(r, 144);
    // The whole record is consumed, and saving the loaded copy gives the same bytes back.
    EXPECT_EQ(in.Remaining(), 0);
    EXPECT_EQ(Save(*back), bytes);
    EXPECT_EQ(back->AsControl()->Width(), o->Width());
    EXPECT_EQ(back->AsControl()->Height(), o->Height());
    scene.Destroy(back);
    // Records cut short by 1, 9 or 40 bytes must raise rather than load partly.
    for (size_t cut : {bytes.size() - 1, bytes.size() - 9, bytes.size() - 40}) {
      std::vector<uint8_t> part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
      TQuboObject* bad = scene.CreateKind(o->GetKind());
      TKoMemoryStream pin(part);
      RecordReader pr(pin);
      EXPECT_ANY_THROW(bad->LoadFromStream(pr, 144)) << cut;
      scene.Destroy(bad);
    }
  }
  // Loading alone rebuilds the cells from the stored map and text and fetches the sheet through
  // the scene's file source.
  auto* cb = dynamic_cast<TQuboCGLabel*>(scene.CreateKind(LT_CGLABEL));
  TKoMemoryStream in(Save(*c));
  RecordReader r(in);
  cb->LoadFromStream(r, 144);
  EXPECT_EQ(cb->Cells(), c->Cells());
  EXPECT_NE(cb->Sheet(), nullptr);
}

}  // namespace
}  // namespace qubo
