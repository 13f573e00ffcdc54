// Menus at 800 x 600 on a 32-bit surface:
// - Paint of a 20-row menu (40 items) with a nine-cell frame of images, a scroll bar, check
//   marks on every other item and a hovered row, beside pixman compositing the same
//   rectangles (frame tiles, strip cells, check cells, fills, label masks) into the same size;
// - setting PR_TEXT to 10 000 items and laying them out (on a menu holding 10 000 items, and on
//   a new menu), beside splitting the text into lines and measuring each line's characters
//   directly with the glyph manager;
// - mouse moves over a menu of 40 items with row counts 20 and 10^9 (the same time per move).

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "authoring/brxauthor.h"
#include "authoring/qftwriter.h"
#include "render/dibx.h"
#include "render/pixelstore.h"
#include "scene/baselist.h"
#include "components/menu.h"
#include "support/sjis.h"
#include "text/fontpixels.h"
#include "text/packfonts.h"

#if defined(QUBO_HAVE_PIXMAN)
#include <pixman.h>
#endif

using namespace qubo;

namespace {

// These sizes are used for the scene, the screen surface and the pixman destination.
constexpr int32_t kW = 800, kH = 600;

// Builds one frame with one layer, a 24-bit w x h image. When key is negative, no pixel is keyed.
// Otherwise each pixel with (x + y) % 5 == 0, such as (0,0) or (1,4), gets the key colour. All
// other pixels come from the seed and position, masked to 24 bits.
std::vector<uint8_t> PatternBrix(int32_t w, int32_t h, uint32_t seed, int32_t key) {
  authoring::TBrixAuthorDoc d;
  d.form = authoring::TBrixForm::Record;
  d.version = 105;
  authoring::TBrixAuthorFrame f;
  f.width = w, f.height = h, f.bpp = 24, f.transColor = key;
  auto img = std::make_shared<TDIBSurface>(w, h, 24);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const bool keyed = key >= 0 && (x + y) % 5 == 0;
      img->SetPixel(x, y, keyed ? static_cast<uint32_t>(key) : (seed * 2654435761u + static_cast<uint32_t>(x * 7 + y * 13)) & 0xFFFFFF);
    }
  authoring::TBrixAuthorLayer l;
  l.image = img;
  f.layers = {l};
  d.frames = {f};
  return authoring::BuildBrix(d);
}

// A pixel font "Pix" at 16 pixels with the capitals A to F, and a scene whose images are
// made in memory.
struct Fixture {
  // A per-process temporary folder holds the written font file. The destructor removes it.
  std::filesystem::path dir;
  TPixelFontManager pixels;
  std::unique_ptr<TFontPixelManager> glyphs;
  // Maps file names to image bytes and is served to the scene by the source set in the
  // constructor. Because scene is declared after files, it is destroyed first, so its lambda never
  // reads a destroyed map.
  std::map<std::string, std::vector<uint8_t>> files;
  TQuboBaseList scene{nullptr, kW, kH};
  TDIBX screen;

  // The order matters here. The font file is written and loaded into pixels, the glyph manager is
  // made over pixels, and it is set into the scene's services before any menu is created.
  Fixture() {
    dir = std::filesystem::temp_directory_path() / ("qubo_bench_menu_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    QftFontBuilder b("Pix", 16, 0, 1);
    platform::OutlineTextMetric m;
    m.tm.ascent = 13;
    b.SetMetrics(m);
    for (uint16_t c = 'A'; c <= 'F'; ++c) {
      std::vector<uint8_t> cov(8 * 10);
      // Each of the six glyphs gets 8 x 10 coverage bytes from (i * 37 + c) & 0xFF, so the glyphs
      // differ from each other.
      for (size_t i = 0; i < cov.size(); ++i) cov[i] = static_cast<uint8_t>((i * 37 + c) & 0xFF);
      b.AddGlyph(c, 8, 10, 1, 11, 10, cov);
    }
    const std::string font = (dir / "pix.qft").string();
    {
      const std::vector<uint8_t> bytes = b.Bytes();
      FILE* f = std::fopen(font.c_str(), "wb");
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
    pixels.LoadFontFile(font);
    glyphs = std::make_unique<TFontPixelManager>(nullptr, &pixels);
    scene.Services().glyphs = glyphs.get();
    // Nine frame cells are made. The centre cell, 4, is 32 x 32 and the others are 16 x 16. None
    // are keyed.
    for (int cell = 0; cell < 9; ++cell)
      files["cell" + std::to_string(cell) + ".brx"] = PatternBrix(cell == 4 ? 32 : 16, cell == 4 ? 32 : 16, cell, -1);
    // The scroll strip is 7 x 16 pixels wide and the check strip is 2 x 16 pixels wide. Both are
    // keyed with 0xFF00FF.
    files["scroll.brx"] = PatternBrix(7 * 16, 16, 11, 0xFF00FF);
    files["check.brx"] = PatternBrix(2 * 16, 16, 12, 0xFF00FF);
    scene.SetBrixFileSource([this](const std::string& name, std::vector<uint8_t>& out) {
      const auto it = files.find(name);
      if (it == files.end()) return false;
      out = it->second;
      return true;
    });
    screen.SetSize(kW, kH, 32);
    screen.Clear(0x203040);
  }
  // The error_code form lets a failed removal pass silently instead of throwing from the
  // destructor.
  ~Fixture() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  // Joins n lines with CRLF and no trailing break. Line i is words[i % 8], a space, then words[(i
  // / 8) % 8]. For example, i = 10 gives "DEAF FACADE".
  static std::string Items(int n) {
    static const char* words[] = {"ABCDEF", "FACADE", "DEAF", "BEAD", "CAFE", "FADED", "ACE", "BED"};
    std::string text;
    for (int i = 0; i < n; ++i) {
      if (i > 0) text += "\r\n";
      text += words[i % 8];
      text += ' ';
      text += words[(i / 8) % 8];
    }
    return text;
  }

  // Makes an open menu of 40 items, showing 20 rows from item 7, so items 7 to 26 are visible.
  // Hovered item 10 is the fourth visible row. The even items 0 to 38 are checked.
  TQuboMenu* PaintedMenu() {
    auto* m = scene.New<TQuboMenu>();
    m->SetParent(scene.FrontBase());
    m->SetLeft(100), m->SetTop(40);
    TPropValue v;
    v.type = PT_STR, v.s = "Pix";
    m->SetPropValue(PR_FONTNAME, v);
    v.type = PT_INT, v.i = 16;
    m->SetPropValue(PR_FONTHEIGHT, v);
    v.i = 0x2060A0;
    m->SetPropValue(PR_HOVERCOLOR, v);
    for (int cell = 0; cell < 9; ++cell) m->SetFrameSource(cell, "cell" + std::to_string(cell) + ".brx");
    m->SetScrollSource("scroll.brx");
    m->SetCheckSource("check.brx");
    m->SetMarginX(8), m->SetMarginY(6), m->SetLineSpace(8);
    m->SetBorderWidth(2), m->SetBorderColor(0xFFFFFF);
    m->SetColor(0x102030);
    m->SetRowCount(20);
    m->SetText(Items(40));
    for (int i = 0; i < 40; i += 2) m->SetCheck(i, true);
    m->SetMenuState(MS_OPEN);
    m->SetTopIndex(7);
    m->SetHover(10);
    return m;
  }
};

void BM_MenuPaint20Rows(benchmark::State& state) {
  Fixture f;
  TQuboMenu* m = f.PaintedMenu();
  // The first Paint renders the labels. The loop then times repaints only.
  m->Paint(f.screen);  // labels rendered once
  for (auto _ : state) {
    m->Paint(f.screen);
    benchmark::DoNotOptimize(f.screen.GetPixel(0, 0));
  }
  state.counters["height"] = m->Height();
}
BENCHMARK(BM_MenuPaint20Rows)->Unit(benchmark::kMicrosecond);

#if defined(QUBO_HAVE_PIXMAN)
// A pixman image holding a copy of a surface: a8r8g8b8 with the key (or none) transparent.
struct PixImage {
  std::vector<uint32_t> bits;
  pixman_image_t* image = nullptr;
  // Copies a 24-bit surface into 32-bit words. Pixels equal to keyPixel become 0, which is fully
  // transparent. All others get alpha 0xFF. With x8r8g8b8 the alpha byte is ignored. Because bits
  // is declared before image, the image is unreferenced in the destructor body before bits is
  // freed.
  PixImage(TCustomDIBX& s, pixman_format_code_t format, int32_t keyPixel) {
    const int32_t w = s.Width(), h = s.Height();
    bits.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        const uint32_t p = s.GetPixel(x, y) & 0xFFFFFF;
        bits[static_cast<size_t>(y * w + x)] = keyPixel >= 0 && p == static_cast<uint32_t>(keyPixel) ? 0 : p | 0xFF000000u;
      }
    image = pixman_image_create_bits(format, w, h, bits.data(), w * 4);
  }
  PixImage(TCustomDIBX& mask8) {
    const int32_t w = mask8.Width(), h = mask8.Height();
    const int32_t stride = (w + 3) & ~3;
    // The stride is rounded up to a multiple of 4 bytes, as pixman requires. Each row then takes
    // stride / 4 words. For example, w = 13 gives a stride of 16 bytes, or 4 words per row.
    bits.resize(static_cast<size_t>(stride / 4) * static_cast<size_t>(h) + 1);
    auto* bytes = reinterpret_cast<uint8_t*>(bits.data());
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) bytes[y * stride + x] = static_cast<uint8_t>(mask8.GetPixel(x, y));
    image = pixman_image_create_bits(PIXMAN_a8, w, h, bits.data(), stride);
  }
  ~PixImage() {
    if (image != nullptr) pixman_image_unref(image);
  }
  // Copies are deleted because the destructor unreferences image, so a copy would release the same
  // image twice.
  PixImage(const PixImage&) = delete;
};

// Multiplying each 8-bit channel by 257 maps it onto the 16-bit range: 0xFF becomes 0xFFFF and
// 0x80 becomes 0x8080. Alpha is always opaque.
pixman_color_t Colour(uint32_t rgb) {
  return {static_cast<uint16_t>(((rgb >> 16) & 0xFF) * 257), static_cast<uint16_t>(((rgb >> 8) & 0xFF) * 257),
          static_cast<uint16_t>((rgb & 0xFF) * 257), 0xFFFF};
}

// The rectangles the menu's Paint composes, composited by pixman.
void BM_PixmanMenuRects(benchmark::State& state) {
  Fixture f;
  TQuboMenu* m = f.PaintedMenu();
  // This Paint creates the labels whose masks are read further down.
  m->Paint(f.screen);
  // The destination is filled with the screen's clear colour, made opaque.
  std::vector<uint32_t> dst(static_cast<size_t>(kW) * kH, 0xFF203040u);
  pixman_image_t* dstImage = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, dst.data(), kW * 4);

  struct Op {
    pixman_op_t op;
    pixman_image_t* src;
    pixman_image_t* mask;
    int32_t sx, sy, dx, dy, w, h;
  };
  std::vector<std::unique_ptr<PixImage>> images;
  std::vector<Op> ops;
  std::vector<std::pair<pixman_color_t, pixman_box32_t>> fills;
  const TRect r = m->GetBounds();
  const TRect inner{r.left + 2, r.top + 2, r.right - 2, r.bottom - 2};
  // The white fill of the whole bounds, followed by the fill of the bounds inset by 2 pixels,
  // leaves a 2-pixel border, matching SetBorderWidth(2).
  fills.push_back({Colour(0xFFFFFF), {r.left, r.top, r.right, r.bottom}});  // the border, as a fill
  fills.push_back({Colour(0x302010), {inner.left, inner.top, inner.right, inner.bottom}});
  // Frame cells, tiled.
  TQuboBaseList& scene = f.scene;
  TQuboImageList cellList(&scene, &f);
  for (int cell = 0; cell < 9; ++cell) {
    cellList.Load("cell" + std::to_string(cell) + ".brx", false, false);
    // Frame cells are made repeating, so one SRC composite over a larger rectangle tiles the cell.
    auto img = std::make_unique<PixImage>(*cellList.Item()->Frame(0).surface, PIXMAN_x8r8g8b8, -1);
    pixman_image_set_repeat(img->image, PIXMAN_REPEAT_NORMAL);
    TRect rc = m->CellRect(inner, cell);
    // The centre cell stops short of the scroll column.
    if (cell == 4) rc.right -= m->ScrollCellWidth();
    ops.push_back({PIXMAN_OP_SRC, img->image, nullptr, 0, 0, rc.left, rc.top, rc.Width(), rc.Height()});
    images.push_back(std::move(img));
  }
  // Scroll bar: arrows, two track runs of cells, thumb, from the keyed strip.
  cellList.Load("scroll.brx", false, false);
  TCustomDIBX& strip = *cellList.Item()->Frame(0).surface;
  auto stripImg = std::make_unique<PixImage>(strip, PIXMAN_a8r8g8b8, 0xFF00FF);
  const int32_t cw = m->ScrollCellWidth(), ch = m->ScrollCellHeight();
  const int32_t colX = inner.right - m->RightColumn() - cw;
  const int32_t upTop = inner.top + m->TopRow(), downTop = inner.bottom - m->BottomRow() - ch, thumb = m->ThumbTop();
  // The source x of cell * w picks the cell-th column of the strip. For example, if cw were 16,
  // cell 4 would start at x = 64.
  auto cellOp = [&](pixman_image_t* src, int32_t cell, int32_t x, int32_t y, int32_t w, int32_t h) {
    ops.push_back({PIXMAN_OP_OVER, src, nullptr, cell * w, 0, x, y, w, h});
  };
  cellOp(stripImg->image, 0, colX, upTop, cw, ch);
  cellOp(stripImg->image, 2, colX, downTop, cw, ch);
  // The track is drawn as two runs of cell 4, from below the up arrow to the thumb and from below
  // the thumb to the down arrow. Each run's last piece is shortened by std::min so it stops at the
  // thumb or the arrow.
  for (int32_t y = upTop + ch; y < thumb; y += ch) cellOp(stripImg->image, 4, colX, y, cw, std::min(ch, thumb - y));
  for (int32_t y = thumb + ch; y < downTop; y += ch) cellOp(stripImg->image, 4, colX, y, cw, std::min(ch, downTop - y));
  cellOp(stripImg->image, 6, colX, thumb, cw, ch);
  // Items: the hover fill, the label masks, the checks.
  cellList.Load("check.brx", false, false);
  auto checkImg = std::make_unique<PixImage>(*cellList.Item()->Frame(0).surface, PIXMAN_a8r8g8b8, 0xFF00FF);
  const pixman_color_t white = Colour(0xFFFFFF), cyan = Colour(0x00FFFF);
  pixman_image_t* whiteFill = pixman_image_create_solid_fill(&white);
  pixman_image_t* hoverFill = pixman_image_create_solid_fill(&cyan);
  const int32_t ccw = m->CheckCellWidth(), cch = m->CheckCellHeight();
  const int32_t textLeft = inner.left + m->LeftColumn() + 8 + ccw;
  const int32_t ih = m->ItemHeight();
  int32_t itemTop = inner.top + m->TopRow() + 6;
  // One step is made for each of the 20 visible rows, starting at TopIndex. The hovered row gets
  // its own fill, its mask taken from the hover labels, a cyan source and check cell 1.
  for (int32_t i = m->TopIndex(), n = 0; n < 20; ++i, ++n) {
    const bool hovered = i == m->HoverIndex();
    if (hovered)
      fills.push_back({Colour(0xA06020), {inner.left + m->LeftColumn() + 1, itemTop - 4, inner.right - m->RightColumn() - cw - 1, itemTop + ih + 4}});
    TKoLabelDIB* label = (hovered ? m->HoverLabels() : m->NormalLabels()).LabelAt(i);
    auto mask = std::make_unique<PixImage>(label->Mask());
    ops.push_back({PIXMAN_OP_OVER, hovered ? hoverFill : whiteFill, mask->image, 0, 0, textLeft, itemTop,
                   label->Mask().Width(), label->Mask().Height()});
    images.push_back(std::move(mask));
    // The check cell is centred in the row at (ih - cch) / 2 and placed just left of the text.
    if (m->GetCheck(i)) cellOp(checkImg->image, hovered ? 1 : 0, textLeft - ccw, itemTop + (ih - cch) / 2, ccw, cch);
    // Rows advance by the item height plus the line space of 8 set in PaintedMenu.
    itemTop += ih + 8;
  }
  for (auto _ : state) {
    // The fills are done first and the composites after them, in recorded order, so the composites
    // land on top of the filled background.
    for (auto& [colour, box] : fills) pixman_image_fill_boxes(PIXMAN_OP_SRC, dstImage, &colour, 1, &box);
    for (const Op& o : ops)
      pixman_image_composite32(o.op, o.src, o.mask, dstImage, o.sx, o.sy, o.sx, o.sy, o.dx, o.dy, o.w, o.h);
    benchmark::DoNotOptimize(dst.data());
  }
  state.counters["ops"] = static_cast<double>(ops.size() + fills.size());
  // The PixImage objects are freed when images, stripImg and checkImg go out of scope after these
  // unrefs.
  pixman_image_unref(whiteFill);
  pixman_image_unref(hoverFill);
  pixman_image_unref(dstImage);
}
BENCHMARK(BM_PixmanMenuRects)->Unit(benchmark::kMicrosecond);
#endif

// PR_TEXT with 10 000 items, then the layout that measures them.
void BM_MenuText10000(benchmark::State& state) {
  Fixture f;
  // No parent is set on this menu. Only SetText and LayoutItems run on it.
  auto* m = f.scene.New<TQuboMenu>();
  TPropValue v;
  v.type = PT_STR, v.s = "Pix";
  m->SetPropValue(PR_FONTNAME, v);
  v.type = PT_INT, v.i = 16;
  m->SetPropValue(PR_FONTHEIGHT, v);
  // The two texts differ only by a trailing "A" on the last item. k ^= 1 alternates 1, 0, 1, ...,
  // so consecutive iterations never pass the same string.
  const std::string texts[2] = {Fixture::Items(10000), Fixture::Items(10000) + "A"};
  int k = 0;
  for (auto _ : state) {
    m->SetText(texts[k ^= 1]);
    m->LayoutItems();
    benchmark::DoNotOptimize(m->Width());
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_MenuText10000)->Unit(benchmark::kMillisecond);

// The same on a new menu each time: the labels are made as well.
void BM_MenuText10000NewMenu(benchmark::State& state) {
  Fixture f;
  const std::string text = Fixture::Items(10000);
  TPropValue name, size;
  name.type = PT_STR, name.s = "Pix";
  size.type = PT_INT, size.i = 16;
  for (auto _ : state) {
    // Creation and destruction of the menu fall inside the timed loop, along with making its
    // labels.
    auto* m = f.scene.New<TQuboMenu>();
    m->SetPropValue(PR_FONTNAME, name);
    m->SetPropValue(PR_FONTHEIGHT, size);
    m->SetText(text);
    m->LayoutItems();
    benchmark::DoNotOptimize(m->Width());
    f.scene.Destroy(m);
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_MenuText10000NewMenu)->Unit(benchmark::kMillisecond);

// The peer: the same text split into lines and each line's characters measured with the
// glyph manager (one lookup per distinct character), keeping the advances and widths.
void BM_SplitAndMeasure10000(benchmark::State& state) {
  Fixture f;
  const std::string texts[2] = {Fixture::Items(10000), Fixture::Items(10000) + "A"};
  int k = 0;
  for (auto _ : state) {
    const std::string& text = texts[k ^= 1];
    std::vector<std::string> lines;
    // Breaks at CR or LF and treats CRLF as a single break. For example, "AB\r\nC" gives "AB" and
    // "C".
    for (size_t i = 0; i < text.size();) {
      size_t j = i;
      while (j < text.size() && text[j] != '\r' && text[j] != '\n') ++j;
      lines.emplace_back(text, i, j - i);
      if (j < text.size() && text[j] == '\r' && j + 1 < text.size() && text[j + 1] == '\n') ++j;
      i = j + 1;
    }
    std::unordered_map<uint16_t, int32_t> known;
    std::vector<std::vector<int32_t>> advances(lines.size());
    int32_t widest = 0;
    for (size_t l = 0; l < lines.size(); ++l) {
      int32_t width = 0;
      const std::string& s = lines[l];
      for (size_t i = 0; i < s.size();) {
        // CharLen gives the byte length of the Shift-JIS character at i. A two-byte character is
        // packed as lead << 8 | trail, to be used as a key.
        const size_t len = sjis::CharLen(s, i);
        const uint16_t code = len == 2 ? static_cast<uint16_t>(static_cast<uint8_t>(s[i]) << 8 | static_cast<uint8_t>(s[i + 1]))
                                       : static_cast<uint8_t>(s[i]);
        // known is rebuilt on each iteration, so every iteration pays one measurement per distinct
        // character.
        auto it = known.find(code);
        if (it == known.end()) {
          int32_t a = 0;
          // If MeasureGlyph throws, that character is recorded with an advance of 0.
          try {
            a = f.glyphs->MeasureGlyph(code, "Pix", 0, 16).Advance();
          } catch (const std::exception&) {
          }
          it = known.emplace(code, a).first;
        }
        advances[l].push_back(it->second);
        width += it->second;
        i += len;
      }
      widest = std::max(widest, width);
    }
    benchmark::DoNotOptimize(widest);
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_SplitAndMeasure10000)->Unit(benchmark::kMillisecond);

// One mouse move over the items: the row under the mouse and the hover change.
void BM_MenuMouseMove(benchmark::State& state) {
  Fixture f;
  TQuboMenu* m = f.PaintedMenu();
  // This benchmark is registered twice, with row counts 20 and 1000000000, and the items are laid
  // out again after the row count changes.
  m->SetRowCount(static_cast<int32_t>(state.range(0)));
  m->LayoutItems();
  TBaseMouse& mouse = f.scene.FrontBase()->Mouse();
  mouse.x = m->GetAbsLeft() + m->LeftColumn() + 10;
  const int32_t top = m->GetAbsTop(), span = std::max(m->Height(), 1);
  uint32_t step = 0;
  for (auto _ : state) {
    // Adding 37 each time and reducing modulo span walks the mouse across the menu's height. For
    // example, span 300 gives 37, 74, ..., 296, 33. The std::max at 1280 keeps span at 1 or more,
    // so the modulo never divides by zero.
    mouse.y = top + static_cast<int32_t>((step += 37) % static_cast<uint32_t>(span));
    m->MouseMove();
  }
  benchmark::DoNotOptimize(m->HoverIndex());
}
BENCHMARK(BM_MenuMouseMove)->Arg(20)->Arg(1000000000)->Iterations(1000000)->Unit(benchmark::kNanosecond);

}  // namespace
