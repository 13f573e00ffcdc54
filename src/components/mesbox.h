#pragma once
// The message box (kind LT_MES): rich text shown page by page with a character-by-character
// reveal, links, embedded events and read-state tracking. It owns a document (TKoWord), the
// pages laid out from it and the message data it rebuilds them from (a TextIns message by
// page name and command index, or a history display). The commands reach it through
// TMessageBoxLink, the histories through THistoryBox. The document measures and draws with
// the glyphs and inline images of the scene's services as they were when the box was made
// (none: square cells, no characters drawn, images measure 0 x 0).
//
// Timeline of a shown page: the play-start event is queued first; the reveal starts on the
// second tick after it and only once no play-start event of the box is left in the queue;
// then every tick advances it, queueing PR_ONPLAYING with each revealed text and, at the end,
// marking the page read and queueing PR_ONPLAYEND.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "components/scenecommandlinks.h"
#include "data/meshistory.h"
#include "scene/object.h"
#include "support/stream.h"
#include "text/koword.h"
#include "text/wdpage.h"

namespace qubo {

class TQuboReadList;

// Every message box of the scene: rebuilt after a saved game was loaded (RestoreAfterLoad).
void RestoreMessageBoxesAfterLoad(TQuboBaseList& scene);

class TQuboMes : public TQuboControl, public TMessageBoxLink, public THistoryBox {
 public:
  explicit TQuboMes(TQuboBaseList* scene);
  ~TQuboMes() override;
  uint8_t GetKind() const override { return LT_MES; }

  bool GetPropValue(TPropId id, TPropValue& out) override;
  bool SetPropValue(TPropId id, const TPropValue& value) override;
  // A PR_TEXT set through the property front: the text no longer belongs to a tracked message.
  void ClearPendingText() override { readTracking_ = false; }
  void SetWidth(int32_t v) override;
  void SetHeight(int32_t v) override;
  void PositionChanged() override;
  bool IsPaused() const override { return paused_; }

  // ---- Text and pages
  // Lays the text out anew (see the file comment for what follows).
  void SetText(const std::string& text);
  const std::string& StoredText() const { return text_; }
  // The current page's text; empty without a valid page.
  std::string PageText() const;
  int32_t PageIndex() const { return pageIndex_; }
  int32_t PageCount() const { return static_cast<int32_t>(pages_.size()); }
  TWdPage* CurrentPage() const;
  void SetIndex(int32_t page) override;
  int32_t TextScrollY() const { return scrollY_; }
  void SetScrollY(int32_t v);
  // A valid page that is not the last one or is still being revealed.
  bool Playing() const;
  void ShowMessageData(bool raiseStart, int32_t option) override;
  // After a saved game is loaded: rebuilds the pages and puts the saved reveal back where it
  // still fits them; a page whose record no longer fits is shown whole.
  void RestoreAfterLoad();
  TKoWord& Document() { return *doc_; }
  bool ReadTracking() const { return readTracking_; }
  const std::string& ReadKey() const { return readKey_; }
  int32_t ReadSub() const { return readSub_; }
  int32_t RecordMode() const { return recordMode_; }

  // ---- The frame
  bool Tick() override;
  void Paint(TCustomDIBX& surface) override;
  TQuboControl* HitTest(int32_t x, int32_t y, uint32_t maskSet) override;
  void MouseMove() override;
  void MouseOut() override;
  void LeftDown() override;
  void ReleaseDevice() override;
  void RestoreDevice() override;

  // ---- Records
  void Sync(TRecordSync& s) override;

  // ---- TMessageBoxLink
  void SetRecordMark(bool on, const std::string& page, int32_t index) override;
  void ClearHistoryDisplay() override;
  void SetMessageSource(const std::string& page, int32_t index) override;
  void LayoutText() override { ShowMessageData(false, 0); }
  int32_t TextPageCount() const override { return PageCount(); }
  void ShowTextPage(int32_t page) override { SetIndex(page); }
  void ClearMessage() override;
  void SetDisplayOption(bool on) override { displayOption_ = on; }

  // ---- THistoryBox
  std::string BoxName() const override { return Name(); }
  int32_t BoxWidth() const override { return Width(); }
  int32_t BoxHeight() const override { return Height(); }
  TQuboNewMesData& MessageData() override { return messageData_; }
  void SetRecordMode(int32_t mode) override { recordMode_ = mode; }
  void SetOffsetY(int32_t y) override { TQuboControl::SetOffsetY(y); }
  void SetBuildOffset(int32_t offset) override { buildOffset_ = offset; }

 private:
  TQuboReadList* ReadList() const;
  TQuboHistoryFormatManager* Histories() const;
  bool ValidIndex(int32_t i) const { return i >= 0 && i < PageCount(); }
  void FreePages();
  // The layout area takes the control's size.
  void SyncLayoutSize();
  // The document's variables run against the scene's expression context.
  void SyncContext();
  // Parses and lays out the text (no events, no history).
  void LayoutFromText(const std::string& text);
  void RaisePlayStart();
  // The run transcript's line of the message the box now holds, all its pages.
  void Transcribe() const;
  void RegisterPage(int32_t page);
  // Renders the current page (opacities to 0 when restarting) and lets Paint show it.
  void StartReveal(bool restart);
  // The document's origin, target and pause state as the box stands now.
  void SyncDocument();
  void InvalidateChanged();
  void InvalidateRectOnBase(const TRect& r);
  void SetDocPaused();
  void Rerender();
  // Whether the saved reveal records fit the pages exactly, record by record.
  bool SavedPagesFit();
  void OnNotify(const std::string& text);
  // The remembered values of the shown message go into a TextIns block before it is saved.
  void UpdateHistoryStrings();

  std::unique_ptr<TKoWord> doc_;
  TWdPageList pages_;
  int32_t pageIndex_ = -1;
  int32_t scrollY_ = 0;
  int32_t spare_ = 0;
  std::string spareHandlers_[3];
  std::string onPlaying_, onPlayStart_, onPlayEnd_, onLink_, onNotify_;
  bool paused_ = false, textPaused_ = false;
  int32_t textDelayRate_ = 256;
  bool readTracking_ = false;
  std::string readKey_;
  int32_t readSub_ = 0;
  TQuboNewMesData messageData_;
  std::string text_;
  int32_t startCountdown_ = 0;
  std::string onIdle_;
  // Build options: the display option (stacking history segments), the record mode (2: a
  // history display, registers nothing) and the y offset of layout-mode blocks.
  bool displayOption_ = false;
  int32_t recordMode_ = 0;
  int32_t buildOffset_ = 0;
  bool restartPending_ = false, startPending_ = false;
  bool captureLink_ = false;
  TKoMemoryStream savedPages_;
  // The shown page has started its reveal (before that nothing of it is drawn); its render
  // in the text surfaces is current.
  bool revealStarted_ = false;
  bool rendered_ = false;
};

}  // namespace qubo
