#pragma once
// The message cache and the message data of a message box.
//
// A message box never keeps the text of a script message itself: it keeps references to
// TextIns commands (page name, command index) and fetches the stored glyph list again through
// a small cache of loaded pages and parsed documents. TQuboNewMesData holds those references:
// the segments of a plain-mode history display and the blocks (TQuboHistData) of a TextIns
// text or a layout-mode history display, and builds a box's pages from them.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "script/page.h"
#include "text/koword.h"
#include "text/wdpage.h"

namespace qubo {

class TStream;
class TRecordSync;

// Where message text comes from: the game's page files and the engine's loaded pages. The
// owner of the game makes one and hands it to the scene's services and the histories; tests
// hand a fake.
class TMesPageSource {
 public:
  virtual ~TMesPageSource() = default;
  // Whether the game has the page file.
  virtual bool PageExists(const std::string& name) = 0;
  // The page read from its file, owned by the caller; null when it cannot be read or parsed.
  virtual TPageRef ReadPage(const std::string& name) = 0;
  // The engine's page of that name: one it has loaded already (found ignoring case; fresh
  // false), else loaded by the engine without becoming current (fresh true). Null when it
  // cannot be loaded. The default reads the page anew.
  virtual TPageRef EnginePage(const std::string& name, bool& fresh) {
    fresh = true;
    return ReadPage(name);
  }
};

class TCallMan;

// The page source of a running game: the engine's page test, its host's page files and its
// page cache (pages it loads for the history do not become current).
class TEngineMesPageSource : public TMesPageSource {
 public:
  explicit TEngineMesPageSource(TCallMan& engine) : engine_(engine) {}
  bool PageExists(const std::string& name) override;
  TPageRef ReadPage(const std::string& name) override;
  // fresh stays false: the history tells a reloaded page by its identity.
  TPageRef EnginePage(const std::string& name, bool& fresh) override;

 private:
  TCallMan& engine_;
};

// Whether command i of page exists and is a TextIns command.
bool IsTextInsCommand(const TPage& page, int32_t index);
// The stored text of a TextIns command (a stored glyph list or markup); empty for any other.
const std::string& TextInsText(const TPage& page, int32_t index);

// One parsed message of a cached page.
class TMesDataCacheWord {
 public:
  TMesDataCacheWord(int32_t commandIndex) : commandIndex_(commandIndex) {}
  int32_t CommandIndex() const { return commandIndex_; }
  TKoWord& Document() { return document_; }

 private:
  int32_t commandIndex_;
  TKoWord document_;
};

// One loaded page with its most recently used documents, most recent first.
class TMesDataCache {
 public:
  static constexpr size_t kMaxDocuments = 16;

  TMesDataCache(std::string name, TPageRef page) : name_(std::move(name)), page_(std::move(page)) {}
  const std::string& Name() const { return name_; }
  const TPageRef& Page() const { return page_; }
  // The document of the TextIns command at index (parsed on first use); null when the index
  // is outside the page, the command is not a TextIns command or its text is damaged.
  TKoWord* GetDocument(int32_t commandIndex);
  size_t DocumentCount() const { return words_.size(); }

 private:
  std::string name_;
  TPageRef page_;
  std::vector<std::unique_ptr<TMesDataCacheWord>> words_;
};

// Most recently used pages, most recent first.
class TMesDataCacheList {
 public:
  static constexpr size_t kMaxPages = 4;

  // The source to read pages from (not owned; null: none, every message is missing).
  void SetPageSource(TMesPageSource* source) { source_ = source; }
  TMesPageSource* PageSource() const { return source_; }

  // The parsed document of the TextIns command (page name ignoring case); null when the page
  // cannot be loaded or the command is not a TextIns command. A hit allocates nothing.
  TKoWord* GetDocument(const std::string& pageName, int32_t commandIndex);
  void Clear() { pages_.clear(); }
  size_t PageCount() const { return pages_.size(); }
  const TMesDataCache& Entry(size_t i) const { return *pages_[i]; }

 private:
  TMesPageSource* source_ = nullptr;
  std::vector<std::unique_ptr<TMesDataCache>> pages_;
};

// A list of message blocks: ranges of messages' text with their laid-out heights.
class TQuboHistData {
 public:
  struct Block {
    std::string pageName;  // empty: the nearest non-empty name before it in this list
    int32_t commandIndex = 0;
    int32_t start = 0;
    int32_t end = -1;  // -1: to the end
    int32_t height = 0;
    std::string extraText;  // remembered lines handed to the document, joined by CR LF
  };

  int32_t Count() const { return static_cast<int32_t>(blocks_.size()); }
  bool Empty() const { return blocks_.empty(); }
  const Block& At(int32_t i) const { return blocks_[static_cast<size_t>(i)]; }
  const std::vector<Block>& Blocks() const { return blocks_; }
  int32_t TotalHeight() const { return totalHeight_; }
  // The page name of block i, an empty one resolved to the nearest non-empty one before it.
  const std::string& ResolvedName(int32_t i) const;

  // Appends a block; its name is stored empty when it equals (ignoring case) the nearest
  // non-empty name before it. The total height grows by the block's height (wrapping).
  void Add(const std::string& pageName, int32_t commandIndex, int32_t start, int32_t end, int32_t height,
           const std::string& extraText);
  // Appends a block exactly as given (its name is not compressed).
  void AddRaw(Block block);
  void Clear();

  void SaveToStream(TStream& stream) const;
  // Raises FormatError for a damaged record (a count beyond the bytes left, an early end);
  // the list is then unchanged.
  void LoadFromStream(TStream& stream, int32_t version);
  // The record: the blocks (their extra texts from version 124 on) and the total height.
  void Sync(TRecordSync& s);

 private:
  std::vector<Block> blocks_;
  int32_t totalHeight_ = 0;
};

// The message data of a message box.
class TQuboNewMesData {
 public:
  struct Segment {
    std::string pageName;
    int32_t commandIndex = 0;
    int32_t pageIndex = 0;
    int32_t width = 0, height = 0;
  };

  // Empties the blocks; the segments stay.
  void Reset() { blocks_.Clear(); }
  void AddSegment(const std::string& page, int32_t commandIndex, int32_t width, int32_t height, int32_t pageIndex);
  void ClearSegments() { segments_.clear(); }
  // The blocks become exactly one: the whole text of that TextIns command.
  void SetSource(const std::string& page, int32_t commandIndex);
  bool IsEmpty() const { return blocks_.Empty() && segments_.empty(); }

  // Builds the box's pages into its document (appended to pages); the document is cleared
  // first, so the caller frees the pages that refer to its glyphs beforehand. Without blocks
  // the segments are built (stackFlag: each below the last row of the one before, else a
  // layout height lower); a TextIns block lays out its whole range; history blocks stack on
  // one page from offsetY. A missing page file ends the build there, a command that is not a
  // TextIns command or a segment page the new layout lacks is skipped: damaged references
  // never raise.
  void Build(TKoWord& document, TWdPageList& pages, bool expandForce, bool stackFlag, int32_t offsetY);

  void SaveToStream(TStream& stream) const;
  // Raises FormatError for a damaged record; the data is then unchanged.
  void LoadFromStream(TStream& stream, int32_t version);
  // The record: the segments, then (from version 113 on) the blocks' record. Reading empties
  // the cache.
  void Sync(TRecordSync& s);

  const std::vector<Segment>& Segments() const { return segments_; }
  TQuboHistData& Blocks() { return blocks_; }
  const TQuboHistData& Blocks() const { return blocks_; }
  TMesDataCacheList& Cache() { return cache_; }

 private:
  void BuildFromSegments(TKoWord& document, TWdPageList& pages, bool stackFlag);
  void BuildBlocks(TKoWord& document, TWdPageList& pages, bool expandForce, int32_t offsetY);

  std::vector<Segment> segments_;
  TQuboHistData blocks_;
  TMesDataCacheList cache_;
};

// Sets the document's remembered lines from an extra text (lines joined by CR LF).
void SetExtraText(TKoWord& document, const std::string& extraText);

}  // namespace qubo
