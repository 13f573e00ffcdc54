/*
 * Draws the glyphs of a laid-out page and reveals them over time. Characters are first rendered
 * into the document's text surface and mask by RenderGlyph; PaintGlyph then copies each one, or an
 * image's current frame, onto the document's target at its display position, so a page's Render
 * must come before its Paint. Rows place their children left to right and stack them by image
 * alignment. Pages own their rows and fit their height to the rows' reach. Tick drives the reveal
 * budget, the fades, the caret and event notification through the page's counters and the
 * document's shared fields. SaveRevealState and LoadRevealState carry that progress in a record.
 */
#include "text/wdpage.h"

#include <algorithm>
#include <cmath>

#include "support/errors.h"
#include "support/record.h"
#include "support/sjis.h"
#include "text/fontpixels.h"
#include "text/koword.h"

namespace qubo {
namespace {

// Positions are worked out in 64 bits and then clamped to the int32 range here, so sums of large
// coordinates saturate instead of wrapping.
int32_t Sat32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }
// The reveal budget is kept within ±2^48, so repeatedly adding or subtracting delays of up to 32
// bits can never overflow int64.
constexpr int64_t kBudgetLimit = int64_t{1} << 48;
int64_t SatBudget(int64_t v) { return std::clamp(v, -kBudgetLimit, kBudgetLimit); }

// Real glyphs are the ones that are drawn and revealed. Characters inserted by a variable carry
// WK_CHAR too, so they count as real.
bool IsRealGlyph(const TWdGlyph* g) { return g != nullptr && (g->Kind() == WK_CHAR || g->Kind() == WK_IMG); }

// Page() walks up the parent chain. The cast gives null when the top of that chain is not a page.
TWdPage* PageOf(const TWdGlyph& g) { return dynamic_cast<TWdPage*>(const_cast<TWdGlyph&>(g).Page()); }

// Whether two characters join into one run of bands (underline, border, shadow).
bool SameBands(const TWdGlyph* a, const TWdGlyph& b) {
  // Only characters join a band run; a null or non-character neighbour ends it.
  if (a == nullptr || a->Kind() != WK_CHAR) return false;
  return a->GetBorderWidth() == b.GetBorderWidth() && a->GetShadow() == b.GetShadow() &&
         a->GetBorderColor() == b.GetBorderColor() && a->GetShadowColor() == b.GetShadowColor();
}

// The character's colour: hover, link or font colour of the document unless it has its own.
int32_t CharColor(const TWdChar& c) {
  // Hover takes priority even over a character's own colour. The link colour is used only when the
  // character has no colour of its own (-1).
  const TKoWord& doc = *c.Document();
  if (c.GetHover()) return doc.hoverColor;
  if (c.GetColor() == -1) return c.GetLink().empty() ? doc.fontColor : doc.linkColor;
  return c.GetColor();
}

TRect CellOf(const TWdGlyph& g) {
  const int32_t x = g.RenderX(), y = g.RenderY();
  // A negative width or height counts as 0, so x=10 with width -5 gives an empty cell from 10 to
  // 10.
  return rects::Make(x, y, Sat32(int64_t{x} + std::max(0, g.width)), Sat32(int64_t{y} + std::max(0, g.height)));
}

void RenderChar(TWdChar& c, bool resetAlpha) {
  if (resetAlpha) c.SetAlpha(0);
  // The rectangle is reset first, so a character that draws nothing (no glyph manager, or a font
  // error) is skipped by PaintChar.
  c.drawnRect = TRect{};
  TKoWord& doc = *c.Document();
  if (doc.glyphManager == nullptr) return;
  TFontPixelManager& glyphs = *doc.glyphManager;
  TCustomDIBX& surface = doc.TextSurface();
  TCustomDIBX& mask = doc.Mask();
  const TDecorate* d = c.Decorated().Decoration();
  const std::string font = doc.Decorations().FontNameOf(d);
  // Characters with a link are always underlined, on top of their own style.
  const uint8_t style = static_cast<uint8_t>(c.GetStyle() | (c.GetLink().empty() ? 0 : FS_UNDERLINE));
  const int32_t size = doc.Decorations().FontSizeOf(d);
  glyphs.SetAntialias(doc.antialias);
  const uint32_t color = static_cast<uint32_t>(surface.ColorToPixel(CharColor(c)));
  const uint32_t border =
      static_cast<uint32_t>(surface.ColorToPixel(c.GetBorderColor() == -1 ? doc.borderColor : c.GetBorderColor()));
  const uint32_t shadow =
      static_cast<uint32_t>(surface.ColorToPixel(c.GetShadowColor() == -1 ? doc.shadowColor : c.GetShadowColor()));
  const int32_t bw = c.GetBorderWidth(), sh = c.GetShadow();
  const int32_t rx = c.RenderX(), ry = c.RenderY();
  TWdPage* page = PageOf(c);
  try {
    int32_t r = 0;
    const std::string ruby = c.GetRuby();
    if (!ruby.empty()) {
      // The ruby band is half the font size, at least 1 (size 24 gives 12). The main glyph below
      // is moved down by the same r.
      r = std::max(1, size / 2);
      c.drawnRect = CellOf(c);
      // A run of ruby is drawn once, by its first character. A later character whose previous
      // glyph on the page has the same ruby skips it. The exception is a variable's first inserted
      // character: its previous glyph is the variable itself, which is never drawn, so that
      // character starts a run of its own.
      const TWdGlyph* prev = page ? page->PreviousOnPage(&c) : nullptr;
      const bool continued = prev != nullptr && prev->GetRuby() == ruby &&
                             !(dynamic_cast<TWdVarChar*>(&c) != nullptr && dynamic_cast<const TWdOpeVar*>(prev) != nullptr);
      if (!continued) {
        // The run spans this character and every following glyph on the page with the same ruby
        // text.
        int64_t span = c.width;
        for (const TWdGlyph* n = page ? page->NextOnPage(&c) : nullptr; n != nullptr && n->GetRuby() == ruby;
             n = page->NextOnPage(n)) {
          span += n->width;
        }
        std::vector<uint16_t> codes;
        // The ruby is split into Shift JIS characters, with a two-byte character as high<<8|low,
        // the same coding the glyphs' own codes use.
        for (size_t i = 0; i < ruby.size();) {
          const size_t len = sjis::CharLen(ruby, i);
          codes.push_back(len == 2 ? static_cast<uint16_t>(static_cast<uint8_t>(ruby[i]) << 8 | static_cast<uint8_t>(ruby[i + 1]))
                                   : static_cast<uint8_t>(ruby[i]));
          i += len;
        }
        // Each ruby character is centred at (2k-1)*step. For span 48 and two characters, step is
        // 12, so the centres fall at 12 and 36. With r=12, a double-byte character starts r/2=6 to
        // the left of its centre, a single-byte one r/4=3.
        const double step = static_cast<double>(span) / static_cast<double>(codes.size()) / 2.0;
        for (size_t k = 1; k <= codes.size(); ++k) {
          // The clamp keeps the conversion to int64 defined however large the span is.
          const double at = std::clamp(std::round((2.0 * static_cast<double>(k) - 1.0) * step), -1e9, 1e9);
          const int32_t x = Sat32(int64_t{rx} + static_cast<int64_t>(at) - (codes[k - 1] >= 256 ? r / 2 : r / 4));
          // Only the two lowest style bits are passed to ruby glyphs.
          const TFontPixelRef rg = glyphs.GetGlyph(codes[k - 1], font, static_cast<uint8_t>(style & 3), r);
          TRect touched;
          // Ruby borders and shadows are capped at 1. Each ruby character is its own band, so it
          // both starts and ends it.
          glyphs.PaintGlyph(*rg, surface, mask, touched, shadow, border, color, true, true, std::min(sh, 1),
                            std::min(bw, 1), rects::Make(x, ry, Sat32(int64_t{x} + r), Sat32(int64_t{ry} + r)));
          if (!rects::Empty(touched)) c.drawnRect = rects::Union(c.drawnRect, touched);
        }
      }
    }
    const auto* row = dynamic_cast<const TWdComposite*>(c.parent);
    const int32_t at = row ? row->IndexOfChild(&c) : -1;
    // A band (border, shadow or underline) starts at this character unless its left neighbour in
    // the row has the same band values. It ends here unless its right neighbour does.
    const bool first = !SameBands(row ? row->Child(at - 1) : nullptr, c);
    const bool last = !SameBands(row ? row->Child(at + 1) : nullptr, c);
    const int32_t top = Sat32(int64_t{ry} + r);
    // The main glyph's cell is the glyph cell minus the ruby band at its top.
    const TRect cell = rects::Make(rx, top, Sat32(int64_t{rx} + c.width), Sat32(int64_t{top} + c.height - r));
    const TFontPixelRef glyph = glyphs.GetGlyph(c.GetCharCode(), font, style, size);
    TRect touched;
    glyphs.PaintGlyph(*glyph, surface, mask, touched, shadow, border, color, last, first, sh, bw, cell);
    if (!rects::Empty(touched)) {
      // The drawn rectangle covers both the ruby and the main glyph, so PaintChar copies both.
      c.drawnRect = rects::Empty(c.drawnRect) ? touched : rects::Union(c.drawnRect, touched);
    }
  } catch (...) {
    // No standard font: the character draws nothing.
  }
}

void PaintChar(TWdChar& c) {
  TKoWord& doc = *c.Document();
  if (c.GetAlpha() <= 0 || rects::Empty(c.drawnRect) || doc.target == nullptr) return;
  // This is the offset from surface coordinates to target coordinates. The rectangle drawn in the
  // surface is moved by it, clipped to the document's drawing area, and then moved back to find
  // the source.
  const int64_t dx = int64_t{c.DisplayX()} - c.RenderX(), dy = int64_t{c.DisplayY()} - c.RenderY();
  const TRect area = rects::Make(doc.drawX, doc.drawY, Sat32(int64_t{doc.drawX} + doc.layoutWidth),
                                 Sat32(int64_t{doc.drawY} + doc.layoutHeight));
  const TRect moved = rects::Make(Sat32(c.drawnRect.left + dx), Sat32(c.drawnRect.top + dy),
                                  Sat32(c.drawnRect.right + dx), Sat32(c.drawnRect.bottom + dy));
  const TRect dst = rects::Intersect(moved, area);
  if (rects::Empty(dst)) return;
  const TRect src = rects::Make(Sat32(dst.left - dx), Sat32(dst.top - dy), Sat32(dst.right - dx), Sat32(dst.bottom - dy));
  TCustomDIBX& target = *doc.target;
  const uint32_t alpha = static_cast<uint32_t>(c.GetAlpha());
  // Without a border or shadow, the mask alone is enough: it is filled with the character's
  // colour. Otherwise the text surface is copied through the mask, and blended only while the
  // alpha is below 255.
  if (c.GetBorderWidth() == 0 && c.GetShadow() == 0) {
    target.FillMasked(dst.left, dst.top, alpha, static_cast<uint32_t>(target.ColorToPixel(CharColor(c))), false, false,
                      src, doc.Mask());
  } else if (alpha < 255) {
    target.DrawAlphaBlend(dst.left, dst.top, alpha, doc.Mask(), false, false, src, doc.TextSurface());
  } else {
    target.DrawAlpha(dst.left, dst.top, doc.Mask(), false, false, src, doc.TextSurface());
  }
}

void PaintImage(TWdImg& g) {
  TKoWord& doc = *g.Document();
  if (!g.frames || doc.target == nullptr) return;
  TCustomDIBX* frame = g.frames->Frame();
  if (frame == nullptr || frame->IsEmpty()) return;
  const int64_t a = g.GetAlpha();
  const int64_t docAlpha = doc.alpha;
  // The glyph's alpha is combined with the document's alpha. At 255 the glyph's alpha stands.
  // Below 255 they are multiplied (128 and 128 give 64). Above 255 the excess scales an additive
  // range: a=255 with doc 384 gives (255*128>>8)+256 = 383.
  int64_t b = docAlpha == 255 ? a : docAlpha < 255 ? (a * docAlpha) >> 8 : ((a * (docAlpha - 256)) >> 8) + 256;
  if (b <= 0) return;
  b = std::min<int64_t>(b, 511);
  TCustomDIBX& target = *doc.target;
  TCustomDIBX* mask = g.frames->FrameMask();
  const TRect src = frame->BoundsRect();
  const int32_t x = g.DisplayX(), y = g.DisplayY();
  const uint32_t op = static_cast<uint32_t>(b);
  // Below 255 the frame is blended, at exactly 255 it is drawn, and above 255 it is added with
  // strength b-256, capped at 255.
  if (b < 255) {
    if (mask) target.DrawAlphaBlend(x, y, op, *mask, false, false, src, *frame);
    else target.DrawBlend(x, y, op, false, false, g.frames->UseKey(), src, *frame);
  } else if (b == 255) {
    if (mask) target.DrawAlpha(x, y, *mask, false, false, src, *frame);
    else target.Draw(x, y, false, false, g.frames->UseKey(), src, *frame);
  } else {
    if (mask) target.DrawAlphaAdd(x, y, op - 256, *mask, false, false, src, *frame);
    else target.DrawAdd(x, y, op - 256, false, false, g.frames->UseKey(), src, *frame);
  }
}

}  // namespace

// ---- drawing of glyphs ----

void RenderGlyph(TWdGlyph& g, bool resetAlpha) {
  // Only characters are rendered into the text surface. Images are drawn straight from their
  // frames when painted, so rendering only resets their alpha.
  if (auto* c = dynamic_cast<TWdChar*>(&g)) {
    RenderChar(*c, resetAlpha);
  } else if (resetAlpha && g.Kind() == WK_IMG) {
    g.SetAlpha(0);
  }
}

void PaintGlyph(TWdGlyph& g) {
  // Only characters answer WK_CHAR and only images WK_IMG.
  const uint8_t kind = g.Kind();
  if (kind == WK_CHAR) {
    PaintChar(static_cast<TWdChar&>(g));
  } else if (kind == WK_IMG) {
    PaintImage(static_cast<TWdImg&>(g));
  }
}

void EraseRender(TWdGlyph& g) {
  // The glyph's cell is cleared in both the surface and the mask, so the next PaintChar finds
  // nothing there.
  if (!IsRealGlyph(&g)) return;
  TKoWord& doc = *g.Document();
  const TRect cell = CellOf(g);
  doc.TextSurface().FillRect(cell, 0);
  doc.Mask().FillRect(cell, 0);
}

bool TWdImg::IsAnimated() const { return frames != nullptr && frames->Animated(); }

void TWdImg::TickAnimation() {
  // The glyph is invalidated only when Advance reports a change of frame.
  if (frames && frames->Advance()) Invalidate();
}

// ---- composites ----

int32_t TWdComposite::IndexOfChild(const TWdGlyph* g) const {
  for (size_t i = 0; i < children_.size(); ++i) {
    if (children_[i] == g) return static_cast<int32_t>(i);
  }
  return -1;
}

// An out-of-range index is ignored.
void TWdComposite::DeleteChild(int32_t i) {
  if (i >= 0 && i < ChildCount()) children_.erase(children_.begin() + i);
}

// The composite keeps ownership in owned_. The returned raw pointer is what goes into the child
// list.
TWdGlyph* TWdComposite::Own(std::unique_ptr<TWdGlyph> g) {
  owned_.push_back(std::move(g));
  return owned_.back().get();
}

std::string TWdComposite::Text() const {
  std::string s;
  for (const TWdGlyph* c : children_) s += c->Text();
  return s;
}

std::string TWdComposite::PlainText() const {
  std::string s;
  // Plain text stops at the first child that has not been revealed (alpha 0), so a partly revealed
  // composite yields text only up to the reveal point.
  if (children_.empty() || children_.front()->GetAlpha() <= 0) return s;
  for (const TWdGlyph* c : children_) {
    if (c->GetAlpha() <= 0) break;
    s += c->PlainText();
  }
  return s;
}

void TWdComposite::SetAlphaAll(int32_t a) {
  for (TWdGlyph* c : children_) c->SetAlphaAll(a);
}
void TWdComposite::ResetAlpha() {
  for (TWdGlyph* c : children_) c->ResetAlpha();
}
void TWdComposite::ReleaseDevice() {
  for (TWdGlyph* c : children_) c->ReleaseDevice();
}
void TWdComposite::RestoreDevice() {
  for (TWdGlyph* c : children_) c->RestoreDevice();
}
void TWdComposite::CollectRemembered(std::vector<std::string>& list) const {
  for (const TWdGlyph* c : children_) c->CollectRemembered(list);
}
// Depth-first, this finds the first glyph with char weight 1. LastCounted does the same from the
// back.
TWdGlyph* TWdComposite::FirstCounted() {
  for (TWdGlyph* c : children_) {
    if (TWdGlyph* f = c->FirstCounted()) return f;
  }
  return nullptr;
}
TWdGlyph* TWdComposite::LastCounted() {
  for (size_t i = children_.size(); i-- > 0;) {
    if (TWdGlyph* f = children_[i]->LastCounted()) return f;
  }
  return nullptr;
}

// ---- rows ----

namespace {

// Child lists of freed rows, emptied and kept with their room for the rows made next (a
// message laid out again makes as many rows as it freed). Per thread, reached through a
// plain pointer; once the thread's store is gone lists are simply freed.
struct SpareLists {
  std::vector<std::vector<TWdGlyph*>> lists;
};
// These limits cap how many spare lists are kept and how much room each may keep, so one very long
// row does not keep its memory.
constexpr size_t kMaxSpareLists = 512;
constexpr size_t kMaxSpareRoom = 1024;
thread_local SpareLists* spareLists = nullptr;
// Once set, Spares() returns null for the rest of the thread. Rows freed during thread exit then
// free their lists instead of making a new store.
thread_local bool spareListsGone = false;
struct SpareListsOwner {
  ~SpareListsOwner() {
    delete spareLists;
    spareLists = nullptr;
    spareListsGone = true;
  }
};
thread_local SpareListsOwner spareListsOwner;

SpareLists* Spares() {
  if (spareLists == nullptr && !spareListsGone) {
    // Using the thread_local owner forces its construction, so its destructor frees the store at
    // thread exit.
    static_cast<void>(&spareListsOwner);  // registers the owner's destructor
    spareLists = new SpareLists;
  }
  return spareLists;
}

}  // namespace

TWdRow::~TWdRow() {
  for (TWdGlyph* c : children_) {
    // Children that still point at this row are unhooked, so they keep no pointer to a freed row.
    if (c->parent == this) c->parent = nullptr;
  }
  const size_t room = children_.capacity();
  // A list with no room, or more room than kMaxSpareRoom, is just freed.
  if (room == 0 || room > kMaxSpareRoom) return;
  if (SpareLists* s = Spares(); s != nullptr && s->lists.size() < kMaxSpareLists) {
    children_.clear();
    s->lists.push_back(std::move(children_));
  }
}

void TWdRow::ReserveChildren(size_t n) {
  // A spare list is taken only when the row has no storage yet. The pointer is read directly, not
  // through Spares(), so reserving never creates the store.
  if (children_.capacity() == 0 && spareLists != nullptr && !spareLists->lists.empty()) {
    children_ = std::move(spareLists->lists.back());
    spareLists->lists.pop_back();
    children_.clear();
  }
  children_.reserve(n);
}

bool TWdRow::IsFloat(const TWdGlyph* g) const {
  return !floats_.empty() && std::find(floats_.begin(), floats_.end(), g) != floats_.end();
}

// Only images pass their alignment on; other glyphs size the row with alignment 0.
void TWdRow::AddChild(TWdGlyph* g) { AddSized(g, g->Height(), g->Kind() == WK_IMG ? g->GetAlign() : 0); }

// Floats are listed as children so they are drawn and hit, but Arrange does not move them along
// the row.
void TWdRow::AddFloat(TWdGlyph* g) {
  children_.push_back(g);
  floats_.push_back(g);
  g->parent = this;
}

bool TWdRow::HoldsReal() const {
  return std::any_of(children_.begin(), children_.end(), [](const TWdGlyph* g) { return IsRealGlyph(g); });
}

namespace {
// A glyph's alignment as rows and pages read it: only images and alignment glyphs have one.
uint8_t AlignOf(const TWdGlyph& g, uint8_t kind) { return kind == WK_IMG || kind == WK_ALIGN ? g.GetAlign() : 0; }
}  // namespace

void TWdRow::Arrange() {
  int64_t start = leftLimit;
  // Align 2 puts the content at the right limit and 3 centres it; anything else starts at the left
  // limit. With limits 0 and 100 and content 40, align 2 starts at 60 and align 3 at 30.
  if (align == 2) start = int64_t{rightLimit} - contentWidth;
  if (align == 3) start = leftLimit + (int64_t{rightLimit} - leftLimit - contentWidth) / 2;
  width = Sat32(start + contentWidth);
  int64_t at = start;
  // c is the height of the ordinary content. d is the extra room above it and e the extra room
  // below. The three INT64_MIN values mean that no image of that alignment was seen.
  int64_t c = 0, d = 0, e = 0;
  int64_t centre = INT64_MIN, top = INT64_MIN, bottom = INT64_MIN;
  const bool floats = !floats_.empty();
  // What the second pass needs of each child, asked once.
  struct Child {
    int32_t height;
    uint8_t imageAlign;  // images: their alignment, else 0
    bool reaches;        // an image or alignment glyph with an alignment: may reach below
    bool floating;
  };
  // The per-child facts live in a per-thread buffer, reused so arranging does not allocate every
  // time.
  thread_local std::vector<Child> seen;
  seen.clear();
  seen.reserve(children_.size());
  for (TWdGlyph* g : children_) {
    const uint8_t kind = g->Kind();
    const uint8_t a = AlignOf(*g, kind);
    seen.push_back({g->Height(), kind == WK_IMG ? a : uint8_t{0}, a != 0, floats && IsFloat(g)});
    const Child& k = seen.back();
    if (k.floating) continue;
    g->x = Sat32(at);
    at += g->Width();
    const int64_t h = k.height;
    switch (k.imageAlign) {
      case 3: centre = std::max(centre, h); break;
      case 4: top = std::max(top, h); break;
      case 5: bottom = std::max(bottom, h); break;
      // Images with alignment 3, 4 or 5 are kept apart. Every other glyph, including images with
      // other alignments, counts toward c.
      default: c = std::max(c, h); break;
    }
  }
  // A taller centred image splits its excess evenly above and below. A top-aligned image adds room
  // below the text, and a bottom-aligned one adds room above it. With c=20 and a bottom image of
  // 50, d=30: the height is 50, the image sits at y=0 and the text at y=30.
  if (centre != INT64_MIN) d = e = std::max<int64_t>(0, (centre - c + 1) / 2);
  if (top != INT64_MIN) e = std::max(e, top - c);
  if (bottom != INT64_MIN) d = std::max(d, bottom - c);
  height = Sat32(c + d + e);
  // Reach is the row's bottom in page coordinates. Glyphs with an alignment may push it lower,
  // because floats do not count toward c.
  reach = int64_t{y} + height;
  for (size_t i = 0; i < children_.size(); ++i) {
    TWdGlyph* g = children_[i];
    const Child& k = seen[i];
    const int64_t h = k.height;
    if (k.floating) g->y = 0;
    else if (h == 0) g->y = Sat32(d);
    else if (k.imageAlign == 3) g->y = Sat32(d + (c - h) / 2);
    else if (k.imageAlign == 4) g->y = Sat32(d);
    else g->y = Sat32(int64_t{height} - e - h);
    // Images (floats above all) may reach below the row.
    if (k.reaches) reach = std::max(reach, int64_t{y} + g->y + h);
  }
}

// ---- pages ----

TWdPage::~TWdPage() { children_.clear(); }

// A page is as wide as the document's layout, whatever its rows hold.
int32_t TWdPage::Width() const { return Document()->layoutWidth; }
int32_t TWdPage::DisplayX() const { return Document()->drawX; }
int32_t TWdPage::DisplayY() const {
  const TKoWord& doc = *Document();
  // Without paging, the page scrolls: it moves up by scrollY.
  return doc.paging ? doc.drawY : Sat32(int64_t{doc.drawY} - scrollY);
}

TWdRow* TWdPage::AddRow(std::unique_ptr<TWdRow> row) {
  row->parent = this;
  TWdRow* raw = row.get();
  Own(std::move(row));
  children_.push_back(raw);
  return raw;
}

// The row is removed from the child list and then freed through owned_. The search runs from the
// back, where the last row was appended.
void TWdPage::DropLastRow() {
  if (children_.empty()) return;
  TWdGlyph* row = children_.back();
  children_.pop_back();
  for (size_t i = owned_.size(); i-- > 0;) {
    if (owned_[i].get() == row) {
      owned_.erase(owned_.begin() + static_cast<ptrdiff_t>(i));
      break;
    }
  }
}

// Hover, caret and reveal lists refer to glyphs in the rows being freed, so they are reset along
// with them.
void TWdPage::ClearChildren() {
  children_.clear();
  owned_.clear();
  hover_ = nullptr;
  TKoWord& doc = *Document();
  doc.caretX = doc.caretY = doc.caretHeight = 0;
  ended = false;
  fading_.clear();
  animated_.clear();
}

void TWdPage::Arrange() {
  for (int32_t r = 0; r < ChildCount(); ++r) Row(r)->Arrange();
  FitRows();
}

void TWdPage::FitRows() {
  int64_t h = 0;
  // The page height is the deepest row reach, so images hanging below the last row still count.
  for (int32_t r = 0; r < ChildCount(); ++r) h = std::max(h, Row(r)->reach);
  width = Document()->layoutWidth;
  height = Sat32(h);
}

TWdGlyph* TWdPage::PreviousOnPage(const TWdGlyph* g) const {
  TWdGlyph* p = g ? g->PreviousGlyph() : nullptr;
  // The neighbour in the document list counts only if its row belongs to this page. Across a line
  // break, PreviousGlyph already gives none.
  return p != nullptr && p->parent != nullptr && p->parent->parent == this ? p : nullptr;
}

TWdGlyph* TWdPage::NextOnPage(const TWdGlyph* g) const {
  TWdGlyph* n = g ? g->NextGlyph() : nullptr;
  return n != nullptr && n->parent != nullptr && n->parent->parent == this ? n : nullptr;
}

void TWdPage::Render(bool resetAlpha) {
  TKoWord& doc = *Document();
  // The surface uses the target's depth when it has 15 bits or more, and 32 bits otherwise.
  const int bits = doc.target != nullptr && doc.target->BitCount() >= 15 ? doc.target->BitCount() : 32;
  const int32_t w = std::clamp(doc.layoutWidth, 0, kMaxLayoutSize);
  // Without paging the rows scroll into view: the surfaces cover the whole page.
  const int32_t h = std::clamp(doc.paging ? doc.layoutHeight : std::max(doc.layoutHeight, height), 0, kMaxLayoutSize);
  TCustomDIBX& surface = doc.TextSurface();
  // The surfaces are resized only when the size or depth changes; they are cleared on every
  // render.
  if (surface.Width() != w || surface.Height() != h || surface.BitCount() != bits) {
    surface.SetSize(w, h, bits);
    doc.Mask().SetSize(w, h, 8);
  }
  surface.Clear(0);
  doc.Mask().Clear(0);
  // An empty surface (zero width or height) draws nothing, but the alpha reset is still applied.
  if (surface.IsEmpty()) {
    if (resetAlpha) ResetAlpha();
    return;
  }
  for (TWdGlyph* row : children_) {
    for (int32_t k = 0; k < row->ChildCount(); ++k) RenderGlyph(*row->Child(k), resetAlpha);
  }
}

void TWdPage::Paint() {
  const TKoWord& doc = *Document();
  for (TWdGlyph* row : children_) {
    const int64_t x = row->DisplayX(), y = row->DisplayY();
    // Rows that miss the clip rectangle are skipped. The test uses 64-bit sums so large positions
    // cannot wrap.
    const bool meets = x < doc.clip.right && x + row->Width() > doc.clip.left && y < doc.clip.bottom &&
                       y + row->Height() > doc.clip.top;
    if (!meets) continue;
    for (int32_t k = 0; k < row->ChildCount(); ++k) PaintGlyph(*row->Child(k));
  }
}

TWdTickResult TWdPage::Tick(int32_t elapsed) {
  TWdTickResult result;
  TKoWord& doc = *Document();
  // The end is reported once: the first tick that finds the page complete sets ended.
  if (!ended && IsComplete()) {
    result.ended = true;
    ended = true;
  }
  // The changed rectangles are collected anew on each tick, from the Invalidate calls made during
  // that tick.
  doc.changedRects.clear();
  // After ResetTimers with a positive fade time, one tick is skipped before anything is revealed.
  if (startCountdown > 0) {
    --startCountdown;
    return result;
  }
  int64_t t = std::max(0, elapsed);
  const int32_t rows = ChildCount();
  // Revealing waits while the document is paused and while events are still waiting for their
  // fades to finish.
  if (nextRow < rows && !doc.paused && pendingEvents.empty()) {
    // At the very first glyph, the budget and the fade remainder are reset and no time is charged,
    // so the first glyph shows at once. After an event, elapsed time is ignored likewise.
    if (nextRow == 0 && nextGlyph == 0) {
      budget_ = 0, fadeAccumulator_ = 0, t = 0;
    } else if (eventFlag) {
      eventFlag = false;
      t = 0;
    }
    budget_ = SatBudget(budget_ - t);
    while (nextRow < rows && budget_ <= 0) {
      TWdRow& row = *Row(nextRow);
      // Revealing stops at a row that starts below the visible height, until scrolling brings it
      // into view.
      if (int64_t{doc.layoutHeight} < int64_t{row.y} - scrollY) break;
      TWdGlyph* g = row.Child(nextGlyph);
      // The position moves past g before g is handled, so a break below still leaves the next
      // glyph to reveal.
      if (++nextGlyph >= row.ChildCount()) nextGlyph = 0, ++nextRow;
      if (g == nullptr) continue;
      g->SetAlpha(0);
      const int64_t d = g->GetDelay(), q = doc.textDelayRate;
      // Delays are scaled by textDelayRate/256: a delay of 40 at rate 128 adds 20. A negative
      // delay adds its size unscaled, and only when the rate is not negative.
      if (d >= 0) budget_ = SatBudget(budget_ + d * std::max<int64_t>(0, q) / 256);
      else if (q >= 0) budget_ = SatBudget(budget_ - d);
      fading_.push_back(g);
      if (g->IsAnimated()) animated_.push_back(g);
      // The caret goes just before the glyph that will be revealed next. At the end of the page it
      // goes just after g.
      const TWdGlyph* following = nextRow < rows ? Row(nextRow)->Child(nextGlyph) : nullptr;
      if (following != nullptr) {
        doc.caretX = Sat32(int64_t{following->DisplayX()} - doc.drawX);
        doc.caretY = Sat32(int64_t{Row(nextRow)->DisplayY()} - doc.drawY);
        doc.caretHeight = Row(nextRow)->Height();
      } else {
        doc.caretX = Sat32(int64_t{g->DisplayX()} + g->Width() - doc.drawX);
        doc.caretY = Sat32(int64_t{row.DisplayY()} - doc.drawY);
        doc.caretHeight = row.Height();
      }
      if (auto* ev = dynamic_cast<TWdOpeEvent*>(g); ev != nullptr && doc.notifyEnabled) {
        if (!pendingEvents.empty()) pendingEvents += '\t';
        pendingEvents += ev->GetValue();
        eventFlag = true;
        // Consecutive events are collected together, separated by tabs. Revealing pauses after an
        // end event, or when the next glyph is not an event.
        if (ev->End() || (following != nullptr && following->Kind() != WK_EVENT)) break;
      }
      if (g->Kind() == WK_CHAR) result.text += g->PlainText();
      else if (g->Kind() == WK_IMG) result.text += '*';
    }
  }
  fadeAccumulator_ += t * 256;
  const int64_t f = doc.fadeTime;
  // The fade step is 256 times the elapsed time divided by fadeTime, and the remainder is carried
  // over. With fadeTime 500 and 16 ms, 4096/500 gives a step of 8 with 96 kept. A fade time of 0
  // or less makes every glyph opaque at once.
  const int64_t step = f > 0 ? fadeAccumulator_ / f : 255;
  if (step > 0) {
    fadeAccumulator_ %= std::max<int64_t>(f, 1);
    // The list is walked backwards so that erasing a finished glyph does not skip the next one.
    for (size_t i = fading_.size(); i-- > 0;) {
      TWdGlyph* g = fading_[i];
      g->SetAlpha(static_cast<int32_t>(std::min<int64_t>(255, g->GetAlpha() + step)));
      g->Invalidate();
      if (g->GetAlpha() > 254) fading_.erase(fading_.begin() + static_cast<ptrdiff_t>(i));
    }
  }
  for (TWdGlyph* g : animated_) g->TickAnimation();
  // Events are sent only once every revealed glyph has finished fading. Each tab-separated piece
  // goes to Notify in order, empty pieces included.
  if (!pendingEvents.empty() && fading_.empty()) {
    const std::string events = std::move(pendingEvents);
    // The moved-from string is cleared explicitly, so the page is sure to hold no events.
    pendingEvents.clear();
    size_t from = 0;
    for (;;) {
      const size_t tab = events.find('\t', from);
      doc.Notify(events.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
      if (tab == std::string::npos) break;
      from = tab + 1;
    }
  }
  return result;
}

void TWdPage::RestartReveal() {
  nextRow = 0, nextGlyph = 0;
  ResetTimers();
  ended = false;
  fading_.clear();
  animated_.clear();
}

void TWdPage::ResetTimers() {
  budget_ = 0;
  fadeAccumulator_ = 0;
  // With fading on, the first tick after a reset is skipped.
  startCountdown = Document()->fadeTime > 0 ? 1 : 0;
}

bool TWdPage::IsRevealing() const {
  const TKoWord& doc = *Document();
  // When paging, the reveal goes on while glyphs remain unpaused or any glyph is still fading.
  // Without paging, it goes on only while the next row fits within the visible height.
  if (doc.paging) return (nextRow < ChildCount() && !doc.paused) || !fading_.empty();
  if (!fading_.empty()) return true;
  if (nextRow >= ChildCount()) return false;
  const TWdRow& row = *Row(nextRow);
  return int64_t{doc.layoutHeight} >= int64_t{row.y} + row.Height() - scrollY;
}

TWdGlyph* TWdPage::HitTest(int32_t ax, int32_t ay) const {
  const TKoWord& doc = *Document();
  // The point is turned into layout coordinates. Points outside the layout area hit nothing.
  const int64_t x = int64_t{ax} - doc.drawX, yy = int64_t{ay} - doc.drawY;
  if (x < 0 || x >= doc.layoutWidth || yy < 0 || yy >= doc.layoutHeight) return nullptr;
  const int64_t py = scrollY + yy;
  auto holds = [](const TWdGlyph& g, int64_t gx, int64_t gy, int64_t px, int64_t qy) {
    return px >= gx && px < gx + g.Width() && qy >= gy && qy < gy + g.Height();
  };
  // The first pass looks only at fully revealed glyphs within the row that covers the point, using
  // coordinates relative to the row.
  for (const TWdGlyph* row : children_) {
    if (py < row->y || py >= int64_t{row->y} + row->Height()) continue;
    for (int32_t k = 0; k < row->ChildCount(); ++k) {
      TWdGlyph* c = row->Child(k);
      if (c->GetAlpha() > 254 && holds(*c, c->x, c->y, x - row->x, py - row->y)) return c;
    }
  }
  // The second pass takes any glyph with an alignment, revealed or not and in any row, in page
  // coordinates, because such glyphs can reach beyond their row.
  for (const TWdGlyph* row : children_) {
    for (int32_t k = 0; k < row->ChildCount(); ++k) {
      TWdGlyph* c = row->Child(k);
      if (c->GetAlign() != 0 && holds(*c, c->x, int64_t{c->y} + row->y, x - row->x, py)) return c;
    }
  }
  return nullptr;
}

void TWdPage::RedrawLink(TWdGlyph* first, bool on) {
  const std::string link = first->GetLink();
  // The glyphs just before and just after the run are invalidated too, since their borders and
  // shadows meet it.
  TWdGlyph* prev = PreviousOnPage(first);
  if (prev) prev->Invalidate();
  TWdGlyph* g = first;
  for (; g != nullptr && g->GetLink() == link; g = NextOnPage(g)) {
    g->SetHover(on);
    g->Invalidate();
  }
  if (g) g->Invalidate();
}

void TWdPage::SetHover(int32_t x, int32_t y) {
  TWdGlyph* g = nullptr;
  if (x >= 0 && y >= 0) {
    g = HitTest(x, y);
    if (g != nullptr && g->GetLink().empty()) g = nullptr;
    if (g != nullptr) {
      const std::string link = g->GetLink();
      // Hover always names the first glyph of a link run, so moving within one run does not change
      // hover_.
      for (TWdGlyph* p = PreviousOnPage(g); p != nullptr && p->GetLink() == link; p = PreviousOnPage(p)) g = p;
    }
  }
  if (g == hover_) return;
  if (hover_ != nullptr) RedrawLink(hover_, false);
  hover_ = g;
  if (hover_ != nullptr) RedrawLink(hover_, true);
  // Borders and shadows of neighbours reach into the run: the page is drawn again whole, so
  // that what the surfaces hold equals a fresh render.
  Render(false);
}

std::string TWdPage::LinkText() const {
  std::string s;
  if (hover_ == nullptr) return s;
  const std::string link = hover_->GetLink();
  for (const TWdGlyph* g = hover_; g != nullptr && g->GetLink() == link; g = NextOnPage(g)) s += g->Text();
  return s;
}

void TWdPage::CollectRememberedText() {
  std::vector<std::string> list;
  for (const TWdGlyph* row : children_) row->CollectRemembered(list);
  rememberedText.clear();
  for (size_t i = 0; i < list.size(); ++i) {
    // Remembered lines are joined with CRLF.
    if (i > 0) rememberedText += "\r\n";
    rememberedText += list[i];
  }
}

namespace {
bool Fading(const std::vector<TWdGlyph*>& fading, const TWdGlyph* g) {
  return std::find(fading.begin(), fading.end(), g) != fading.end();
}
}  // namespace

void TWdPage::SaveRevealState(TStream& stream) const {
  RecordWriter w(stream);
  w.I32(scrollY);
  w.I32(nextRow);
  w.I32(nextGlyph);
  w.Bool(ended);
  w.String(pendingEvents);
  for (const TWdGlyph* row : children_) {
    for (int32_t k = 0; k < row->ChildCount(); ++k) {
      const TWdGlyph* g = row->Child(k);
      // Only characters and images, plus one entry per variable, are written; characters inserted
      // by a variable are skipped. LoadRevealState must walk the same glyphs in the same order.
      if (dynamic_cast<const TWdVarChar*>(g) != nullptr) continue;
      if (IsRealGlyph(g)) {
        // Glyphs still fading are saved as opaque, so after loading they show in full rather than
        // restarting their fade.
        w.I32(Fading(fading_, g) ? 255 : g->GetAlpha());
      } else if (auto* v = dynamic_cast<const TWdOpeVar*>(g)) {
        const TWdGlyph* f = v->Inserted().empty() ? nullptr : v->Inserted().front();
        // A variable stores the alpha of its first inserted glyph, or 0 when it has inserted none.
        w.I32(f == nullptr ? 0 : Fading(fading_, f) ? 255 : f->GetAlpha());
      }
    }
  }
}

void TWdPage::LoadRevealState(TStream& stream) {
  RecordReader r(stream);
  const int32_t sy = r.I32(), row = r.I32(), glyph = r.I32();
  const bool end = r.Bool();
  std::string pending = r.String();
  struct Entry {
    TWdGlyph* g;
    int32_t alpha;
  };
  std::vector<Entry> entries;
  for (const TWdGlyph* rw : children_) {
    for (int32_t k = 0; k < rw->ChildCount(); ++k) {
      TWdGlyph* g = rw->Child(k);
      if (dynamic_cast<const TWdVarChar*>(g) != nullptr) continue;
      // Every entry is read before any state changes, in the same order SaveRevealState wrote
      // them.
      if (IsRealGlyph(g) || dynamic_cast<const TWdOpeVar*>(g) != nullptr) entries.push_back({g, r.I32()});
    }
  }
  scrollY = sy;
  // The position within the page, whatever the record says.
  nextRow = std::clamp(row, 0, ChildCount());
  // The glyph position is clamped to the last child of the restored row, and set to 0 past the
  // last row.
  nextGlyph = nextRow < ChildCount() ? std::clamp(glyph, 0, std::max(0, Row(nextRow)->ChildCount() - 1)) : 0;
  ended = end;
  pendingEvents = std::move(pending);
  fading_.clear();
  for (const Entry& e : entries) {
    if (auto* v = dynamic_cast<TWdOpeVar*>(e.g)) {
      // A variable's saved alpha is applied to every glyph it inserted.
      for (TWdGlyph* ins : v->Inserted()) ins->SetAlpha(e.alpha);
    } else {
      e.g->SetAlpha(e.alpha);
    }
  }
  animated_.clear();
  // The animated list is rebuilt from the glyphs that are visible after loading, since the saved
  // record does not hold it.
  for (const TWdGlyph* rw : children_) {
    for (int32_t k = 0; k < rw->ChildCount(); ++k) {
      TWdGlyph* g = rw->Child(k);
      if (g->GetAlpha() > 0 && g->IsAnimated()) animated_.push_back(g);
    }
  }
}

}  // namespace qubo
