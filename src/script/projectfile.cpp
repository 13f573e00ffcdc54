/*
 * Reads and writes the qubo.qpb record through TRecordSync, which serves both directions, so each
 * field is listed once in Sync. Fields marked Since exist only from that project version on and
 * get defaults before reading. ReadProjectFile reads the version first, refuses versions above
 * kProjectVersionMax, then syncs the rest with the folder-to-disc list at the end. TFolderDiskList
 * maps a path to the disc of its nearest listed folder.
 */
#include "script/projectfile.h"

#include "script/projectmessages.h"
#include "support/errors.h"
#include "support/recordsync.h"
#include "support/sjis.h"

namespace qubo {
namespace {

// The smallest stored forms: a folder-disk entry (empty string, disc), an initial variable
// (type, empty name, no value).
constexpr int64_t kMinFolderDisk = 8;
constexpr int64_t kMinInitialVar = 5;

// The position of the last backslash that is a character of its own, or npos.
size_t LastBackslash(std::string_view s) {
  size_t last = std::string_view::npos;
  // Steps by Shift JIS characters so a trail byte equal to a backslash is not counted.
  for (size_t i = 0; i < s.size(); i = sjis::Next(s, i)) {
    if (s[i] == '\\') last = i;
  }
  return last;
}

std::string WithBackslash(std::string_view s) {
  std::string out(s);
  // "BGM" becomes "BGM\", "BGM\" stays as it is, and "" becomes "\".
  if (out.empty() || LastBackslash(out) + 1 != out.size()) out += '\\';
  return out;
}

}  // namespace

int32_t TFolderDiskList::DiskOf(std::string_view name) const {
  // For "BGM\A\X.WAV" it tries "BGM\A\X.WAV\", then "BGM\A\", then "BGM\"; the first listed folder
  // equal to a key, case-blind and in list order, gives the disc, and 0 means no match.
  std::string text = sjis::AsciiUpper(name);
  while (!text.empty()) {
    const std::string key = WithBackslash(text);
    for (const Entry& e : entries_) {
      if (sjis::EqualsNoCase(WithBackslash(e.folder), key)) return e.disk;
    }
    const size_t cut = LastBackslash(text);
    text.resize(cut == std::string::npos ? 0 : cut);
  }
  return 0;
}

void TFolderDiskList::Sync(TRecordSync& s) {
  // Reading starts from an empty list; writing syncs the stored entries, while reading builds and
  // appends the entries one by one.
  if (s.Reading()) entries_.clear();
  const int32_t n = s.Count(static_cast<int32_t>(entries_.size()), kMinFolderDisk);
  if (s.Writing()) {
    for (Entry& e : entries_) SyncEntry(s, e);
    return;
  }
  if (s.Reading()) entries_.reserve(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    Entry e;
    SyncEntry(s, e);
    if (s.Reading()) entries_.push_back(std::move(e));
  }
}

void TFolderDiskList::SyncEntry(TRecordSync& s, Entry& e) {
  s.String(e.folder);
  s.I32(e.disk);
}

void TFolderDiskList::Load(RecordReader& r) {
  TRecordSync s(r, TRecordSync::kUnversioned);
  Sync(s);
}

void TFolderDiskList::Save(RecordWriter& w) const {
  TRecordSync s(w);
  // Writing reads the entries only.
  const_cast<TFolderDiskList*>(this)->Sync(s);
}

void TProjectFile::Sync(TRecordSync& s) {
  // Fields that an older version does not store keep these defaults after reading.
  if (s.Reading()) {
    exitPage.clear();
    writeStatus = 0;
    idleSleep = 0;
    mediaExtensions = kDefaultMediaExtensions;
    pauseWhenInactive = 0;
    multiDisc = 0;
    toolbarVisible = 1;
  }
  s.String(title);
  s.I32s({}, screenWidth, screenHeight, fullScreenWidth, fullScreenHeight);
  s.String(startPage);
  s.String(exitPage, Since(kProjectExitPageSince));
  s.String(registryKey);
  s.I32(identification);
  s.U8(writeStatus, Since(kProjectWriteStatusSince));
  s.U8(idleSleep, Since(kProjectIdleSleepSince));
  s.String(mediaExtensions, Since(kProjectMediaExtSince));
  s.U8(pauseWhenInactive, Since(kProjectPauseSince));
  s.U8(multiDisc, Since(kProjectMultiDiscSince));
  s.U8(toolbarVisible, Since(kProjectToolbarSince));
  s.String(diskMessage);
  s.String(quitMessage);
  const int32_t n = s.Count(static_cast<int32_t>(initialVars.size()), kMinInitialVar);
  if (s.Reading()) {
    initialVars.clear();
    initialVars.reserve(static_cast<size_t>(n));
  }
  for (int32_t i = 0; i < n; ++i) {
    TInitialVar read;
    // Writing syncs the stored element in place; reading fills a fresh one that is appended
    // afterwards.
    TInitialVar& var = s.Writing() ? initialVars[static_cast<size_t>(i)] : read;
    s.U8(var.type);
    s.String(var.name);
    // The value depends on the type code; any other code stores only the type and name.
    switch (var.type) {
      case PT_INT: s.I32(var.intValue); break;
      case PT_FLOAT: s.Bytes(var.realValue.data(), static_cast<int64_t>(var.realValue.size())); break;
      case PT_BOOL: s.U8(var.flagValue); break;
      case PT_STR: s.String(var.strValue); break;
      default: break;
    }
    if (s.Reading()) initialVars.push_back(std::move(read));
  }
  folderDisks.Sync(s);
}

TProjectFile ReadProjectFile(TStream& stream) {
  RecordReader r(stream, RecordReader::Truncation::Raise, msg::kMsgDamagedProject);
  TProjectFile p;
  // The version is read before the TRecordSync is made so that every Since check compares against
  // it.
  p.version = r.I32();
  if (p.version > kProjectVersionMax) throw FormatError(msg::kMsgUnsupportedVersion);
  TRecordSync s(r, p.version);
  p.Sync(s);
  return p;
}

TProjectFile ReadProjectFile(const std::vector<uint8_t>& bytes) {
  TKoMemoryStream s(bytes);
  return ReadProjectFile(s);
}

}  // namespace qubo
