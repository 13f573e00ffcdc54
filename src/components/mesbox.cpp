// The message box: text, pages, reveal, events, links, drawing and its record.

#include "components/mesbox.h"

#include <algorithm>

#include "components/image.h"
#include "components/kinds.h"
#include "platform/headless.h"
#include "scene/baselist.h"
#include "scene/readlist.h"
#include "support/errors.h"
#include "support/record.h"
#include "support/recordsync.h"
#include "text/layout.h"

namespace qubo {

namespace {

// The antialias level of the document for PR_ANTIALIAS off and on.
constexpr int32_t kAntialiasLevels[2] = {0, 3};

// The number of opacity entries a page's reveal record holds (one per character, image and
// variable glyph of its rows; expanded characters have none).
int64_t RevealEntries(const TWdPage& page) {
  int64_t n = 0;
  for (int32_t r = 0; r < page.ChildCount(); ++r) {
    const TWdGlyph* row = page.Child(r);
    for (int32_t k = 0; k < row->ChildCount(); ++k) {
      const TWdGlyph* g = row->Child(k);
      if (dynamic_cast<const TWdVarChar*>(g) != nullptr) continue;
      if (g->Kind() == WK_CHAR || g->Kind() == WK_IMG || dynamic_cast<const TWdOpeVar*>(g) != nullptr) ++n;
    }
  }
  return n;
}

// Reads four bytes as a little-endian 32-bit value, whatever the host's byte order; e.g. bytes 01
// 00 00 00 give 1, and FF FF FF FF give -1 through the unsigned-to-signed cast.
int32_t LoadI32(const uint8_t* p) {
  return static_cast<int32_t>(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24);
}

}  // namespace

TQuboObject* MakeMessageBox(TQuboBaseList& scene) { return scene.New<TQuboMes>(); }

namespace {
template <class F>
void ForEachBox(TQuboBaseList& scene, F f) {
  // Walks every object in the scene's registry and calls f only on those the dynamic_cast finds to
  // be TQuboMes, so objects of other kinds are passed over.
  for (TQuboObject* o : scene.Registry().Objects())
    if (auto* box = dynamic_cast<TQuboMes*>(o)) f(*box);
}
}  // namespace

void RestoreMessageBoxesAfterLoad(TQuboBaseList& scene) {
  // Each box restores itself on its own; RestoreAfterLoad catches QuboError, so one box whose text
  // no longer builds stays empty without stopping the rest.
  ForEachBox(scene, [](TQuboMes& b) { b.RestoreAfterLoad(); });
}

TQuboMes::TQuboMes(TQuboBaseList* scene) : TQuboControl(scene), doc_(std::make_unique<TKoWord>()) {
  // Level 3 equals kAntialiasLevels[1], so PR_ANTIALIAS reads true until it is set off.
  doc_->antialias = 3;
  // Without a scene the glyph manager and inline images stay unset.
  if (scene != nullptr) {
    doc_->glyphManager = scene->Services().glyphs;
    doc_->images = scene->Services().textImages;
  }
  // The document keeps its own copy of the delay rate; PR_TEXTDELAY and Sync write both, keeping
  // them equal.
  doc_->textDelayRate = textDelayRate_;
  doc_->layoutWidth = Width();
  doc_->layoutHeight = Height();
  // The callback captures this; doc_ is a unique_ptr member, so the document is destroyed with the
  // box that the callback points to.
  doc_->callback = [this](TKoWord&, const std::string& text) { OnNotify(text); };
}

TQuboMes::~TQuboMes() {
  // The pages refer to the document's glyphs: they go first.
  pages_.clear();
}

TQuboReadList* TQuboMes::ReadList() const { return Scene() != nullptr ? Scene()->Services().readList.get() : nullptr; }

TQuboHistoryFormatManager* TQuboMes::Histories() const {
  return Scene() != nullptr ? Scene()->Services().histories.get() : nullptr;
}

TWdPage* TQuboMes::CurrentPage() const {
  // Null for pageIndex_ -1, for an empty page list and for any out-of-range index.
  return ValidIndex(pageIndex_) ? pages_[static_cast<size_t>(pageIndex_)].get() : nullptr;
}

void TQuboMes::FreePages() {
  // Dropping the pages also clears both reveal flags, so Tick and Paint draw nothing until the
  // next StartReveal or RestoreAfterLoad.
  pages_.clear();
  revealStarted_ = false;
  rendered_ = false;
}

void TQuboMes::SyncLayoutSize() {
  // Clamps each side to [0, kMaxLayoutSize], e.g. a width of -5 lays out at 0; only a change in a
  // clamped value marks the page for rendering again.
  const int32_t w = std::clamp(Width(), 0, kMaxLayoutSize), h = std::clamp(Height(), 0, kMaxLayoutSize);
  if (w == doc_->layoutWidth && h == doc_->layoutHeight) return;
  doc_->layoutWidth = w;
  doc_->layoutHeight = h;
  rendered_ = false;
}

void TQuboMes::SetWidth(int32_t v) {
  // The base setter runs first so SyncLayoutSize reads the new Width().
  TQuboControl::SetWidth(v);
  SyncLayoutSize();
}

void TQuboMes::SetHeight(int32_t v) {
  TQuboControl::SetHeight(v);
  SyncLayoutSize();
}

void TQuboMes::PositionChanged() {
  TQuboControl::PositionChanged();
  SyncLayoutSize();
}

// ---- Text and pages

void TQuboMes::SyncContext() {
  // Without a scene both the expression context and the page source are cleared, not left at old
  // values.
  doc_->context = Scene() != nullptr ? Scene()->Services().exprContext : nullptr;
  messageData_.Cache().SetPageSource(Scene() != nullptr ? Scene()->Services().mesPages : nullptr);
}

void TQuboMes::LayoutFromText(const std::string& text) {
  FreePages();
  // Size and context are synced before parsing, so variables expand against the current scene and
  // the pages break at the current width.
  SyncLayoutSize();
  SyncContext();
  doc_->SetText(SplitMessageLines(text));
  doc_->ExpandVars(0, -1, false);
  Layout(*doc_, pages_, 0, -1);
}

void TQuboMes::SetText(const std::string& text) {
  Invalidate();
  messageData_.Reset();
  // The segments of an earlier history display no longer describe what the box shows.
  messageData_.ClearSegments();
  text_ = text;
  // The history of the text being replaced is committed under the box's name before the new text
  // takes its place.
  if (TQuboHistoryFormatManager* h = Histories()) h->Commit(Name());
  buildOffset_ = 0;
  // The index stays -1 while laying out, and is set to 0 afterwards even with no pages; then
  // ValidIndex(0) fails and CurrentPage returns null.
  pageIndex_ = -1;
  scrollY_ = 0;
  LayoutFromText(text);
  pageIndex_ = 0;
  if (!pages_.empty()) {
    // Both flags make the first eligible Tick call StartReveal(true), so the page starts from zero
    // opacity.
    restartPending_ = startPending_ = true;
    RaisePlayStart();
  }
  Transcribe();
}

std::string TQuboMes::PageText() const {
  const TWdPage* page = CurrentPage();
  return page != nullptr ? page->Text() : std::string();
}

bool TQuboMes::Playing() const {
  const TWdPage* page = CurrentPage();
  // With three pages, page 0 or 1 counts as playing; page 2, the last, only while its reveal runs.
  return page != nullptr && (pageIndex_ < PageCount() - 1 || page->IsRevealing());
}

void TQuboMes::RaisePlayStart() {
  // Without a handler no event is queued and no countdown is set, so the reveal is not delayed.
  if (onPlayStart_.empty() || Scene() == nullptr) return;
  const TQuboReadList* read = ReadList();
  // The single event argument is "1" only when tracking is on, the key is set, a read list exists
  // and it marks this page read; otherwise "0".
  const bool isRead =
      readTracking_ && !readKey_.empty() && read != nullptr && read->IsRead(readKey_, readSub_, pageIndex_);
  Scene()->RaiseEvent(*this, PR_ONPLAYSTART, {isRead ? "1" : "0"}, RC_CABINET);
  // Tick spends one tick on this countdown, then waits while the event is still queued; this is
  // what puts the reveal start on the second tick.
  startCountdown_ = 1;
}

void TQuboMes::RegisterPage(int32_t index) {
  TWdPage* page = ValidIndex(index) ? pages_[static_cast<size_t>(index)].get() : nullptr;
  if (page == nullptr) return;
  if (TQuboHistoryFormatManager* h = Histories()) {
    // The remembered text is collected before registering; a page without counted glyphs registers
    // the range 0 to -1.
    page->CollectRememberedText();
    const TWdGlyph* first = page->FirstCounted();
    const TWdGlyph* last = page->LastCounted();
    const int32_t start = first != nullptr ? doc_->CharPosOfGlyph(first) : 0;
    const int32_t end = last != nullptr ? doc_->CharPosOfGlyph(last) : -1;
    h->Register(*this, readKey_, page->rememberedText, index, start, end, readSub_);
  }
  // The page becomes pending for the read list; Tick's MarkPendingRead turns it into read when the
  // reveal ends.
  if (TQuboReadList* read = ReadList()) read->SetPending(Name(), readKey_, index, readSub_);
}

void TQuboMes::SetIndex(int32_t index) {
  // An out-of-range index, or the page already shown, is ignored; setting the same page again does
  // not restart its reveal.
  if (!ValidIndex(index) || index == pageIndex_) return;
  if (ValidIndex(pageIndex_)) {
    // History is committed only when a valid page was shown before the switch.
    if (TQuboHistoryFormatManager* h = Histories()) h->Commit(Name());
  }
  Invalidate();
  pageIndex_ = index;
  scrollY_ = 0;
  TWdPage* page = CurrentPage();
  // Non-null, since the index was validated above.
  page->scrollY = 0;
  RaisePlayStart();
  // Record mode 2 is a history display, so paging through it registers nothing.
  if (readTracking_ && !readKey_.empty() && recordMode_ != 2) RegisterPage(index);
  page->RestartReveal();
  // The flags make the next eligible Tick call StartReveal(true) for the new page.
  revealStarted_ = false;
  rendered_ = false;
  restartPending_ = startPending_ = true;
  Invalidate();
}

void TQuboMes::SetScrollY(int32_t v) {
  if (v == scrollY_) return;
  Invalidate();
  scrollY_ = v;
  if (TWdPage* page = CurrentPage()) {
    page->scrollY = v;
    page->ResetTimers();
  }
  rendered_ = false;
  Invalidate();
}

void TQuboMes::ShowMessageData(bool raiseStart, int32_t option) {
  Invalidate();
  // Clearing text_ makes RestoreAfterLoad rebuild from the message data rather than from text.
  text_.clear();
  if (TQuboHistoryFormatManager* h = Histories()) h->Commit(Name());
  // The page still shown is registered before the pages are freed; after FreePages no page is left
  // to register.
  if (readTracking_ && !readKey_.empty() && recordMode_ != 2 && ValidIndex(pageIndex_)) RegisterPage(pageIndex_);
  FreePages();
  pageIndex_ = -1;
  SyncLayoutSize();
  SyncContext();
  // The build uses the offset given through SetBuildOffset and the display option from
  // SetDisplayOption.
  messageData_.Build(*doc_, pages_, option != 0, displayOption_, buildOffset_);
  if (!pages_.empty()) {
    // LayoutText passes false: no play-start event is queued, but the pending flags still start
    // the reveal on a later tick.
    if (raiseStart) RaisePlayStart();
    restartPending_ = startPending_ = true;
  }
  Transcribe();
}

void TQuboMes::Transcribe() const {
  platform::RunTranscript* sink = Scene() != nullptr ? Scene()->Services().transcript : nullptr;
  // Nothing is written for a history display, an empty box or a scene without a transcript sink.
  if (recordMode_ == 2 || pages_.empty() || sink == nullptr) return;
  // The text as the box shows it: its document once the variables are expanded.
  platform::TranscriptText(sink, Name(), doc_->ShownText());
}

// ---- Links of the commands

void TQuboMes::SetRecordMark(bool on, const std::string& page, int32_t index) {
  readTracking_ = on;
  // Turned off, the key is emptied and the sub-index zeroed, so RaisePlayStart and RegisterPage
  // skip read tracking.
  readKey_ = on ? page : std::string();
  readSub_ = on ? index : 0;
}

void TQuboMes::ClearHistoryDisplay() {
  // Back to mode 0, so later paging registers pages again.
  recordMode_ = 0;
  displayOption_ = false;
}

void TQuboMes::SetMessageSource(const std::string& page, int32_t index) { messageData_.SetSource(page, index); }

void TQuboMes::ClearMessage() {
  // Tracking goes off first, so the emptying text is not tied to the former read key.
  SetRecordMark(false, {}, 0);
  SetText({});
}

// ---- The frame

void TQuboMes::SyncDocument() {
  doc_->drawX = GetAbsLeft();
  doc_->drawY = GetAbsTop();
  // Without a surface the document keeps its earlier target.
  if (TCustomDIBX* s = GetSurface()) doc_->target = s;
  doc_->notifyEnabled = !onNotify_.empty();
}

void TQuboMes::SetDocPaused() {
  const bool p = paused_ || textPaused_;
  // The timers are reset only when the combined pause state actually changes.
  if (p == doc_->paused) return;
  doc_->paused = p;
  if (TWdPage* page = CurrentPage()) page->ResetTimers();
}

void TQuboMes::Rerender() {
  rendered_ = false;
  Invalidate();
}

void TQuboMes::StartReveal(bool restart) {
  TWdPage* page = CurrentPage();
  if (page == nullptr) return;
  SyncDocument();
  // Only a restart puts the opacities back to zero; without it the reveal keeps its progress and
  // is rendered again.
  if (restart) page->RestartReveal();
  page->Render(restart);
  revealStarted_ = true;
  rendered_ = true;
  Invalidate();
}

void TQuboMes::InvalidateRectOnBase(const TRect& r) {
  TQuboBase* base = GetBase();
  if (base == nullptr) return;
  // Rectangles are clipped to the box's bounds; one lying wholly outside invalidates nothing.
  const TRect clipped = IntersectRect(r, GetBounds());
  if (clipped.IsEmpty()) return;
  InvalidateUp(clipped);
  base->InvalidateRect(clipped);
}

void TQuboMes::InvalidateChanged() {
  if (!GetVisible() || GetBase() == nullptr) return;
  for (const TRect& r : doc_->changedRects) InvalidateRectOnBase(r);
}

void TQuboMes::OnNotify(const std::string& text) {
  if (onNotify_.empty() || Scene() == nullptr) return;
  // The notified text is split into lines, one event argument per line.
  Scene()->RaiseEvent(*this, PR_ONNOTIFY, SplitMessageLines(text), RC_CABINET);
}

bool TQuboMes::Tick() {
  if (startCountdown_ >= 1) {
    // While counting down, the tick does nothing at all, not even invalidation.
    --startCountdown_;
    return false;
  }
  TQuboBaseList* scene = Scene();
  // While a play-start event of this box still waits in the queue, the reveal does not start or
  // advance, so it begins only after the handler has run.
  if (scene != nullptr && scene->Events().FindWaiting(Handle(), PR_ONPLAYSTART) >= 0) return false;
  SyncDocument();
  if (startPending_ && ValidIndex(pageIndex_)) {
    StartReveal(restartPending_);
    startPending_ = restartPending_ = false;
  }
  if (TWdPage* page = CurrentPage(); page != nullptr && revealStarted_) {
    // A setting change (Rerender) left rendered_ false; the page is rendered once here before
    // advancing.
    if (!rendered_) {
      page->Render(false);
      rendered_ = true;
      Invalidate();
    }
    // Without a scene the reveal advances by kDefaultFrameElapsed.
    const TWdTickResult result = page->Tick(scene != nullptr ? scene->FrameElapsed() : kDefaultFrameElapsed);
    if (!result.text.empty() && !onPlaying_.empty() && scene != nullptr)
      scene->RaiseEvent(*this, PR_ONPLAYING, {result.text}, RC_CABINET);
    if (result.ended) {
      // The page marked pending by RegisterPage becomes read when its reveal ends.
      if (TQuboReadList* read = ReadList()) read->MarkPendingRead(Name());
      if (!onPlayEnd_.empty() && scene != nullptr) scene->RaiseEvent(*this, PR_ONPLAYEND, {}, RC_CABINET);
    }
  }
  InvalidateChanged();
  return false;
}

void TQuboMes::Paint(TCustomDIBX& surface) {
  TWdPage* page = CurrentPage();
  // Before the reveal starts nothing of the page is drawn; the children are painted either way.
  if (GetVisible() && GetBase() != nullptr && page != nullptr && revealStarted_) {
    const TRect r = IntersectRect(GetBounds(), surface.ClipRect());
    if (!r.IsEmpty()) {
      // The surface's clip is saved and restored, so painting after the box is not limited to its
      // rectangle.
      const TCustomDIBX::ClipState saved = surface.SaveClip();
      surface.SetClipRect(r);
      doc_->target = &surface;
      doc_->drawX = GetAbsLeft();
      doc_->drawY = GetAbsTop();
      doc_->clip = r;
      // Render is lazy: it runs here only if no render since the last change.
      if (!rendered_) {
        page->Render(false);
        rendered_ = true;
      }
      page->Paint();
      surface.RestoreClip(saved);
    }
  }
  PaintChildren(surface);
}

TQuboControl* TQuboMes::HitTest(int32_t x, int32_t y, uint32_t maskSet) {
  TQuboControl* hit = TQuboControl::HitTest(x, y, maskSet);
  // The base result stands unless it is this box and link capture is on.
  if (hit != this || !captureLink_) return hit;
  // Only a link under the point catches the mouse; elsewhere the box lets it through.
  TWdPage* page = CurrentPage();
  if (page == nullptr || !revealStarted_) return nullptr;
  // The draw origin is refreshed so the page's hit test uses the box's present absolute position.
  doc_->drawX = GetAbsLeft();
  doc_->drawY = GetAbsTop();
  const TWdGlyph* g = page->HitTest(x, y);
  // A point over plain text returns nullptr, so the mouse reaches whatever lies beneath the box.
  return g != nullptr && !g->GetLink().empty() ? this : nullptr;
}

void TQuboMes::MouseMove() {
  TWdPage* page = CurrentPage();
  const TQuboBase* base = GetBase();
  if (GetVisible() && base != nullptr && page != nullptr && revealStarted_) {
    SyncDocument();
    // Cleared first, so only the rectangles this hover change touches are invalidated.
    doc_->changedRects.clear();
    // While paused or still revealing, no glyph is hovered.
    if (paused_ || page->IsRevealing()) page->SetHover(-1, -1);
    else page->SetHover(base->Mouse().x, base->Mouse().y);
    InvalidateChanged();
  }
  TQuboControl::MouseMove();
}

void TQuboMes::MouseOut() {
  if (TWdPage* page = CurrentPage(); page != nullptr && revealStarted_) {
    SyncDocument();
    doc_->changedRects.clear();
    page->SetHover(-1, -1);
    InvalidateChanged();
  }
  TQuboControl::MouseOut();
}

void TQuboMes::LeftDown() {
  const TWdPage* page = CurrentPage();
  TQuboBaseList* scene = Scene();
  // A link event is queued only with a handler, a hovered glyph and no PR_ONLINK of this box
  // already waiting, so several quick clicks queue one event.
  if (!onLink_.empty() && scene != nullptr && page != nullptr && page->HoverGlyph() != nullptr &&
      scene->Events().FindWaiting(Handle(), PR_ONLINK) < 0) {
    // Arguments: the page's link text first, then each line of the hovered glyph's link.
    std::vector<std::string> args{page->LinkText()};
    for (std::string& line : SplitMessageLines(page->HoverGlyph()->GetLink())) args.push_back(std::move(line));
    scene->RaiseEvent(*this, PR_ONLINK, std::move(args), RC_CABINET);
  }
  TQuboControl::LeftDown();
}

void TQuboMes::ReleaseDevice() { doc_->ReleaseDevice(); }

void TQuboMes::RestoreDevice() {
  doc_->RestoreDevice();
  // After the device returns, the current page's reveal starts over from zero on the next eligible
  // tick.
  if (ValidIndex(pageIndex_)) {
    CurrentPage()->RestartReveal();
    restartPending_ = startPending_ = true;
  }
  rendered_ = false;
  Invalidate();
}

// ---- Properties

bool TQuboMes::GetPropValue(TPropId id, TPropValue& out) {
  const TKoWord& d = *doc_;
  switch (id) {
    case PR_ALPHA: out = IntValue(d.alpha); return true;
    case PR_FONTNAME: out = StrValue(d.fontName); return true;
    case PR_FONTHEIGHT: out = IntValue(d.fontSize); return true;
    case PR_LINESPACE: out = IntValue(d.lineSpace); return true;
    case PR_FONTCOLOR: out = IntValue(d.fontColor); return true;
    case PR_FONTLINKCOLOR: out = IntValue(d.linkColor); return true;
    case PR_FONTBORDERCOLOR: out = IntValue(d.borderColor); return true;
    case PR_FONTHOVERCOLOR: out = IntValue(d.hoverColor); return true;
    case PR_FONTSHADOWCOLOR: out = IntValue(d.shadowColor); return true;
    case PR_FONTBORDER: out = IntValue(d.borderWidth); return true;
    case PR_FONTSHADOW: out = IntValue(d.shadowPos); return true;
    case PR_FONTCHANGEABLED: out = BoolValue(d.fontChangeable); return true;
    // Any level above 0 reads as on.
    case PR_ANTIALIAS: out = BoolValue(d.antialias > 0); return true;
    case PR_DELAY: out = IntValue(d.fadeTime); return true;
    case PR_PAUSED: out = BoolValue(paused_); return true;
    case PR_TEXTPAUSED: out = BoolValue(textPaused_); return true;
    case PR_TEXTDELAY: out = IntValue(textDelayRate_); return true;
    case PR_ONPLAYING: out = StrValue(onPlaying_); return true;
    case PR_ONPLAYSTART: out = StrValue(onPlayStart_); return true;
    case PR_ONPLAYEND: out = StrValue(onPlayEnd_); return true;
    case PR_ONLINK: out = StrValue(onLink_); return true;
    case PR_ONNOTIFY: out = StrValue(onNotify_); return true;
    case PR_ONIDLE: out = StrValue(onIdle_); return true;
    case PR_INDEX: out = IntValue(pageIndex_); return true;
    case PR_COUNT: out = IntValue(PageCount()); return true;
    case PR_TEXT: out = StrValue(PageText()); return true;
    case PR_CARETX: out = IntValue(d.caretX); return true;
    case PR_CARETY: out = IntValue(d.caretY); return true;
    case PR_CARETHEIGHT: out = IntValue(d.caretHeight); return true;
    case PR_SCROLLY: out = IntValue(scrollY_); return true;
    case PR_CAPTURELINK: out = BoolValue(captureLink_); return true;
    case PR_PLAYING: out = BoolValue(Playing()); return true;
    default: return TQuboControl::GetPropValue(id, out);
  }
}

bool TQuboMes::SetPropValue(TPropId id, const TPropValue& v) {
  TKoWord& d = *doc_;
  // A setting the drawn characters depend on: stored, then the page is drawn again.
  auto look = [&](int32_t& field, int32_t value) {
    // An unchanged value neither stores nor renders again.
    if (field == value) return;
    field = value;
    Rerender();
  };
  switch (id) {
    case PR_ALPHA: look(d.alpha, v.i); return true;
    case PR_FONTNAME:
      // The font name only changes while font changing is allowed; otherwise the set is ignored
      // yet still reported handled.
      if (d.fontChangeable && d.fontName != v.s) {
        d.fontName = v.s;
        Rerender();
      }
      return true;
    case PR_FONTHEIGHT: look(d.fontSize, v.i); return true;
    // Line spacing is stored without a new render.
    case PR_LINESPACE: d.lineSpace = v.i; return true;
    case PR_FONTCOLOR: look(d.fontColor, v.i); return true;
    case PR_FONTLINKCOLOR: look(d.linkColor, v.i); return true;
    case PR_FONTBORDERCOLOR: look(d.borderColor, v.i); return true;
    case PR_FONTHOVERCOLOR: look(d.hoverColor, v.i); return true;
    case PR_FONTSHADOWCOLOR: look(d.shadowColor, v.i); return true;
    case PR_FONTBORDER: look(d.borderWidth, v.i); return true;
    case PR_FONTSHADOW: look(d.shadowPos, v.i); return true;
    case PR_FONTCHANGEABLED: d.fontChangeable = v.b; return true;
    // Off maps to level 0, on to level 3.
    case PR_ANTIALIAS: look(d.antialias, kAntialiasLevels[v.b ? 1 : 0]); return true;
    // A negative fade time is taken as 0.
    case PR_DELAY: d.SetFadeTime(std::max(0, v.i)); return true;
    case PR_PAUSED:
      paused_ = v.b;
      SetDocPaused();
      return true;
    case PR_TEXTPAUSED:
      textPaused_ = v.b;
      SetDocPaused();
      return true;
    case PR_TEXTDELAY:
      textDelayRate_ = v.i;
      d.textDelayRate = v.i;
      return true;
    case PR_ONPLAYING: onPlaying_ = v.s; return true;
    case PR_ONPLAYSTART: onPlayStart_ = v.s; return true;
    case PR_ONPLAYEND: onPlayEnd_ = v.s; return true;
    case PR_ONLINK: onLink_ = v.s; return true;
    case PR_ONNOTIFY:
      onNotify_ = v.s;
      d.notifyEnabled = !onNotify_.empty();
      return true;
    case PR_ONIDLE: onIdle_ = v.s; return true;
    case PR_INDEX: SetIndex(v.i); return true;
    case PR_TEXT: SetText(v.s); return true;
    case PR_SCROLLY: SetScrollY(v.i); return true;
    case PR_CAPTURELINK: captureLink_ = v.b; return true;
    case PR_COUNT:
    case PR_CARETX:
    case PR_CARETY:
    case PR_CARETHEIGHT:
    // Read-only properties accept the set and change nothing.
    case PR_PLAYING: return true;  // read-only
    default: return TQuboControl::SetPropValue(id, v);
  }
}

// ---- Records

void TQuboMes::UpdateHistoryStrings() {
  // A TextIns text keeps the values its variables showed, so that the rebuild after a load
  // shows them again instead of evaluating the expressions anew.
  TQuboHistData& blocks = messageData_.Blocks();
  // Only a single block with total height 0, with pages laid out, is updated; any other block
  // layout is left as it is.
  if (blocks.Count() != 1 || blocks.TotalHeight() != 0 || pages_.empty()) return;
  std::vector<std::string> list;
  doc_->CollectRemembered(list);
  std::string extra;
  // Remembered values are joined with CRLF; e.g. ["3", "12"] gives "3\r\n12".
  for (size_t i = 0; i < list.size(); ++i) {
    if (i > 0) extra += "\r\n";
    extra += list[i];
  }
  TQuboHistData::Block b = blocks.At(0);
  // An unchanged extra text leaves the blocks untouched.
  if (b.extraText == extra) return;
  b.extraText = std::move(extra);
  // The copied block, with its new extra text, is put back as the only block.
  blocks.Clear();
  blocks.AddRaw(std::move(b));
}

void TQuboMes::Sync(TRecordSync& s) {
  if (s.Writing()) UpdateHistoryStrings();
  TQuboControl::Sync(s);
  // Reading drops the pages first; they are rebuilt only in RestoreAfterLoad.
  if (s.Reading()) FreePages();
  // The document's settings and the message data walk their own records.
  doc_->SyncSettings(s);
  messageData_.Sync(s);
  // Reading and writing walk the same fields in the same order, so a field added to one side must
  // be added at the same place on the other.
  s.Bool(displayOption_);
  s.I32(buildOffset_, After(112));
  s.String(text_);
  s.I32(pageIndex_);
  s.I32(scrollY_);
  s.I32(spare_);
  for (std::string& h : spareHandlers_) s.String(h);
  s.String(onPlaying_), s.String(onPlayStart_), s.String(onPlayEnd_), s.String(onLink_), s.String(onNotify_);
  s.Bool(paused_), s.Bool(textPaused_);
  s.I32(textDelayRate_);
  s.Bool(readTracking_);
  s.String(readKey_);
  s.I32(readSub_);
  s.String(onIdle_, After(103));
  s.Bool(captureLink_, Since(120));
  // The pages' reveal states, a byte count and the bytes; read, they wait for
  // RestoreAfterLoad.
  if (s.Writing()) {
    TKoMemoryStream pages;
    for (const auto& p : pages_) p->SaveRevealState(pages);
    // Written as a byte count followed by the raw reveal bytes of all pages in order.
    s.Count(static_cast<int32_t>(pages.GetSize()), 1);
    s.Writer().Bytes(pages.Memory(), pages.GetSize());
    return;
  }
  // The byte count is checked against what the record still holds.
  const int32_t n = s.Count(0, 1);
  savedPages_.Assign(s.Reader().Bytes(n));
  // State derived from the fields just read is put back, and the callback is bound to this box
  // again.
  doc_->textDelayRate = textDelayRate_;
  doc_->notifyEnabled = !onNotify_.empty();
  doc_->paused = paused_ || textPaused_;
  SyncLayoutSize();
  doc_->callback = [this](TKoWord&, const std::string& text) { OnNotify(text); };
  // No countdown or pending start after reading; RestoreAfterLoad decides how the reveal resumes.
  startCountdown_ = 0;
  restartPending_ = startPending_ = false;
  // The record keeps no record mode: message data other than one TextIns block is a history
  // display, which registers nothing when paged.
  const TQuboHistData& blocks = messageData_.Blocks();
  // E.g. one block with nonzero total height gives mode 2; one block of height 0 and no segments
  // gives mode 0.
  const bool history = !messageData_.Segments().empty() || blocks.Count() > 1 ||
                       (blocks.Count() == 1 && blocks.TotalHeight() != 0);
  recordMode_ = history ? 2 : 0;
}

bool TQuboMes::SavedPagesFit() {
  const int64_t size = savedPages_.GetSize();
  const uint8_t* bytes = savedPages_.Memory();
  int64_t at = 0;
  for (const auto& page : pages_) {
    // scroll y, next row, next glyph, ended, the pending events' count.
    if (size - at < 17) return false;
    // Next row sits at offset 4 and the pending count at 13 of the fixed 17 bytes.
    const int32_t row = LoadI32(bytes + at + 4);
    // A row equal to ChildCount is allowed: every row already revealed.
    if (row < 0 || row > page->ChildCount()) return false;
    const int64_t pending = std::max(0, LoadI32(bytes + at + 13));
    // E.g. pending 2 and 10 reveal entries need 17 + 2 + 40 = 59 bytes; a negative pending count
    // is taken as 0.
    const int64_t need = 17 + pending + 4 * RevealEntries(*page);
    if (size - at < need) return false;
    at += need;
  }
  // Bytes left over after the last page also count as a mismatch.
  return at == size;
}

void TQuboMes::RestoreAfterLoad() {
  // These values are kept aside and written back after the rebuild, so the values read from the
  // record win over what the rebuild leaves.
  const int32_t index = pageIndex_, scroll = scrollY_, sub = readSub_;
  const bool tracking = readTracking_;
  const std::string key = readKey_;
  FreePages();
  try {
    // Text, or no message data at all, lays out from text_; otherwise the message data is rebuilt
    // with option off.
    if (!text_.empty() || messageData_.IsEmpty()) {
      LayoutFromText(text_);
    } else {
      SyncLayoutSize();
      SyncContext();
      messageData_.Build(*doc_, pages_, false, displayOption_, buildOffset_);
    }
  } catch (const QuboError&) {
    // A text that no longer parses or expands: the box stays empty and the game goes on.
    FreePages();
  }
  // The saved index is clamped to the rebuilt pages, e.g. 5 with three pages gives 2; no pages
  // give -1.
  pageIndex_ = pages_.empty() ? -1 : std::clamp(index, -1, PageCount() - 1);
  scrollY_ = scroll;
  readTracking_ = tracking;
  readKey_ = key;
  readSub_ = sub;
  if (TWdPage* page = CurrentPage()) {
    page->scrollY = scroll;
    // The reveal restarts before loading, so a saved state is applied to a fresh page.
    page->RestartReveal();
    SyncDocument();
    if (SavedPagesFit()) {
      // Rewound to the start; each page then reads its own record in order.
      savedPages_.SetPosition(0);
      for (auto& p : pages_) p->LoadRevealState(savedPages_);
    } else {
      // The text was laid out differently from when it was saved: shown whole, its end still
      // to be reported.
      page->SetAlphaAll(255);
      // Past the last row and not ended, so a later tick reports the end and queues PR_ONPLAYEND.
      page->nextRow = page->ChildCount();
      page->nextGlyph = 0;
      page->ended = false;
    }
    // Set again after loading, so the box's saved scroll wins over the one in the page's record.
    page->scrollY = scroll;
    // Marked started, so the page is drawn at once and ticks continue without a StartReveal.
    revealStarted_ = true;
    rendered_ = false;
  }
  savedPages_.Clear();
  // No pending start, so Tick does not restart the restored reveal.
  restartPending_ = startPending_ = false;
  startCountdown_ = 0;
  Invalidate();
}

}  // namespace qubo
