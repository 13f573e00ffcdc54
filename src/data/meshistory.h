#pragma once
// The message histories: named history formats, each with a history that records the pages a
// message box showed with record mode on, either as references to whole pages (plain mode)
// or as laid-out blocks packed into history pages (layout mode), and shows them again in a
// box. The format manager is created with the scene and saved with every game.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "data/mescache.h"
#include "text/koword.h"

namespace qubo {

class TStream;
class TRecordSync;
class TFontPixelManager;
class TWdImageSource;

// What the histories need of a message box; the message box implements it.
class THistoryBox {
 public:
  virtual ~THistoryBox() = default;
  virtual std::string BoxName() const = 0;
  virtual int32_t BoxWidth() const = 0;
  virtual int32_t BoxHeight() const = 0;
  virtual TQuboNewMesData& MessageData() = 0;
  // 2: the box shows a history and registers nothing.
  virtual void SetRecordMode(int32_t mode) = 0;
  // PR_OFFSETY.
  virtual void SetOffsetY(int32_t y) = 0;
  // The y offset the message data builds layout-mode blocks at.
  virtual void SetBuildOffset(int32_t offset) = 0;
  // Rebuilds the pages from the message data (the page index becomes -1).
  virtual void ShowMessageData(bool raiseStart, int32_t option) = 0;
  // Shows page i.
  virtual void SetIndex(int32_t page) = 0;
};

class TQuboHistoryFormat;

class TQuboNewHistory {
 public:
  struct Entry {
    std::string pageName;  // empty: the nearest non-empty name before it
    int32_t commandIndex = 0;
    int32_t pageIndex = 0;
    int32_t width = 0, height = 0;
  };
  struct Pending {
    std::string pageName;  // empty: nothing pending
    int32_t commandIndex = 0;
    int32_t pageIndex = 0;
    int32_t width = 0, height = 0;
    std::string boxName;
    int32_t start = 0, end = 0;
    std::string extraText;
  };

  explicit TQuboNewHistory(TQuboHistoryFormat* format = nullptr);
  ~TQuboNewHistory();
  TQuboNewHistory(const TQuboNewHistory&) = delete;
  TQuboNewHistory& operator=(const TQuboNewHistory&) = delete;

  // Layout mode: the document has a width.
  bool LayoutMode() const { return document_.layoutWidth != 0; }
  // Plain: the number of entries; layout: the total height of all blocks in pixels.
  int32_t Size() const;
  // The number of entries or history pages.
  int32_t Count() const;
  int32_t MaxCount() const { return maxCount_; }
  // Sets the maximum (0: unlimited); the next commit trims to it.
  void SetMaxCount(int32_t n);

  void Register(THistoryBox& box, const std::string& pageName, const std::string& extraText, int32_t pageIndex,
                int32_t start, int32_t end, int32_t commandIndex);
  void Commit(const std::string& boxName);
  // Shows entries [first, first + count) (plain) or the pixel window (layout) in the box.
  void Show(int32_t first, int32_t count, THistoryBox& box);
  // Empties entries, history pages, the pending record and the cached command.
  void Clear();

  void SaveToStream(TStream& stream) const;
  // Raises FormatError for a damaged record; the history is then unchanged.
  void LoadFromStream(TStream& stream, int32_t version);
  // The record: the entries (before version 113 in an old form, column by column, after a
  // leading string), the pending record, and from 113 on the maximum count, the document's
  // six settings and the history pages (the pending extra text from 124 on). Reading clears
  // the document and forgets the cached command.
  void Sync(TRecordSync& s);

  // The blocks covering the pixel window [first, first + count) and the offset (<= 0) of the
  // first of them. Names are resolved within their own history page. Never indexes past the
  // lists: a window no page reaches gives no blocks.
  TQuboHistData BlocksInWindow(int32_t first, int32_t count, int32_t& offset) const;

  const std::vector<Entry>& Entries() const { return entries_; }
  const std::vector<TQuboHistData>& Pages() const { return pages_; }
  const Pending& PendingRecord() const { return pending_; }
  TKoWord& Document() { return document_; }
  const TKoWord& Document() const { return document_; }
  void SetFormat(TQuboHistoryFormat* format) { format_ = format; }
  // Where a layout-mode history reads the text of the messages it records (not owned;
  // null: it records nothing).
  void SetPageSource(TMesPageSource* source) { pageSource_ = source; }
  // Takes the six document settings from the format.
  void ApplyFormat();

 private:
  void CommitPlain();
  void CommitLayout();
  void Trim();

  TQuboHistoryFormat* format_;
  TMesPageSource* pageSource_ = nullptr;
  std::vector<Entry> entries_;
  std::vector<TQuboHistData> pages_;
  TKoWord document_;
  int32_t maxCount_ = 0;
  Pending pending_;
  // The TextIns command whose glyphs are in the document: page name and command index, and
  // the page it was read from (a page freed or loaded again never passes for it).
  bool cached_ = false;
  std::string cachedPage_;
  int32_t cachedIndex_ = 0;
  std::weak_ptr<TPage> cachedFrom_;
};

class TQuboHistoryFormat {
 public:
  explicit TQuboHistoryFormat(std::string name);
  TQuboHistoryFormat(const TQuboHistoryFormat&) = delete;
  TQuboHistoryFormat& operator=(const TQuboHistoryFormat&) = delete;

  const std::string& Name() const { return name_; }
  TQuboNewHistory& History() { return *history_; }
  const TQuboNewHistory& History() const { return *history_; }
  // The six settings back to 0.
  void ResetSettings();

  int32_t fontHeight = 0;
  int32_t fontBorder = 0;
  int32_t fontShadow = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t lineSpace = 0;

 private:
  std::string name_;
  std::unique_ptr<TQuboNewHistory> history_;
};

class TQuboHistoryFormatManager {
 public:
  // Starts with the default format (the empty name).
  TQuboHistoryFormatManager();
  ~TQuboHistoryFormatManager();
  TQuboHistoryFormatManager(const TQuboHistoryFormatManager&) = delete;
  TQuboHistoryFormatManager& operator=(const TQuboHistoryFormatManager&) = delete;

  // Exact, case-sensitive; null when none.
  TQuboHistoryFormat* Find(const std::string& name) const;
  TQuboHistoryFormat& FindOrAdd(const std::string& name);
  // Frees every format and adds the default one.
  void Reset();
  void Register(THistoryBox& box, const std::string& pageName, const std::string& extraText, int32_t pageIndex,
                int32_t start, int32_t end, int32_t commandIndex);
  void Commit(const std::string& boxName);
  // Empties every history.
  void ClearAll();

  int32_t Count() const { return static_cast<int32_t>(formats_.size()); }
  TQuboHistoryFormat& Format(int32_t i) const { return *formats_[static_cast<size_t>(i)]; }
  // The default format's history (added when missing).
  TQuboNewHistory& DefaultHistory();

  // The measuring services of the histories' documents (not owned; null: square cells).
  void SetTextServices(TFontPixelManager* glyphs, TWdImageSource* images);
  // What the variables of recorded messages show (not owned; null: they show nothing).
  void SetExprContext(TExprContext* context);
  // Where the histories read the messages they record (not owned; null: layout-mode
  // histories record nothing).
  void SetPageSource(TMesPageSource* source);

  void SaveToStream(TStream& stream) const;
  // Replaces every format by the stored list (adding the default format when the list lacks
  // it). Raises FormatError for a damaged record; the formats are then unchanged.
  void LoadFromStream(TStream& stream, int32_t version);
  // The history part of a saved game: below version 135 the default format alone, its
  // history in the old single form; from 135 on the manager's record.
  void LoadGameRecord(TStream& stream, int32_t version);
  // The manager's record: each format's name, six settings and history.
  void Sync(TRecordSync& s);
  // The game record (written, always the manager's record).
  void SyncGameRecord(TRecordSync& s);
  // The default format's six settings as saved games of versions 113 to 134 keep them with
  // the variables (font height, border, shadow, width, height, line spacing).
  void SetDefaultFormatSettings(const std::array<int32_t, 6>& settings);

  // The script's view (a format by name, the empty name the default one): the history's size
  // (entries, or pixels in layout mode) and maximum count, -1 without such a format; setting
  // the maximum answers false without one.
  int32_t HistorySize(const std::string& format) const;
  int32_t HistoryMaxCount(const std::string& format) const;
  bool SetHistoryMaxCount(const std::string& format, int32_t n);

 private:
  void ApplyServices(TQuboHistoryFormat& format) const;

  std::vector<std::unique_ptr<TQuboHistoryFormat>> formats_;
  TFontPixelManager* glyphs_ = nullptr;
  TWdImageSource* images_ = nullptr;
  TExprContext* context_ = nullptr;
  TMesPageSource* pageSource_ = nullptr;
};

}  // namespace qubo
