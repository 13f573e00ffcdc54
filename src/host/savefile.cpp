/*
 * Keeps a save archive as a list of index entries over one source: a file path that is read again
 * on demand, or an owned byte buffer. Members put since reading hold their stored bytes in memory
 * instead. Open or FromBytes read the index, and Find and Read look members up by name and decode
 * them. Put and Remove edit the list. IndexBytes lays the members out one after another behind a
 * new index. Build joins everything into bytes, while WriteTo passes platform::ReplaceFile pieces
 * that refer to each unchanged member by source path and offset.
 */
#include "host/savefile.h"

#include <cerrno>
#include <sys/stat.h>

#include "storage/archivewriter.h"
#include "storage/crc32.h"
#include "storage/zlibs.h"
#include "support/errors.h"
#include "support/sjis.h"

namespace qubo::host {

TSaveArchive TSaveArchive::Open(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    // A path that does not exist gives an empty archive; any other stat failure is an error.
    if (errno == ENOENT || errno == ENOTDIR) return TSaveArchive();
    throw StreamError(kStreamReadError);
  }
  TSaveArchive a;
  TFileStream in(path, TFileStream::Mode::OpenRead);
  const int64_t size = in.GetSize();
  // An empty file leaves path_ empty and the member list empty, so the archive behaves as a new
  // one.
  if (size == 0) return a;
  // Unchanged members are read again from this path whenever their bytes are needed, so the file
  // must keep its content while the archive is in use.
  a.path_ = path;
  const ArchiveIndex index = ReadArchiveIndex(in, 0, size);
  a.members_.reserve(index.entries.size());
  for (const ArchiveEntry& e : index.entries) a.members_.push_back({e, {}, false});
  return a;
}

TSaveArchive TSaveArchive::FromBytes(std::vector<uint8_t> bytes) {
  TSaveArchive a;
  // The buffer is owned here because the members' offsets index into file_ for as long as the
  // archive lives.
  a.file_ = std::move(bytes);
  if (a.file_.empty()) return a;
  TKoMemoryStream s(a.file_);
  const ArchiveIndex index = ReadArchiveIndex(s, 0, static_cast<int64_t>(a.file_.size()));
  a.members_.reserve(index.entries.size());
  for (const ArchiveEntry& e : index.entries) a.members_.push_back({e, {}, false});
  return a;
}

int TSaveArchive::Find(std::string_view name) const {
  // The newest member of the name wins, as in the file system's collections.
  for (int i = Count() - 1; i >= 0; --i) {
    if (sjis::EqualsNoCase(members_[static_cast<size_t>(i)].entry.name, name)) return i;
  }
  return -1;
}

// Gives the stored bytes, still compressed when the entry type says so: a fresh member's buffer,
// else a slice of file_, else a read of the file at the entry's offset.
std::vector<uint8_t> TSaveArchive::StoredBytes(const TMember& m) const {
  if (m.isFresh) return m.fresh;
  if (path_.empty()) {
    const auto from = file_.begin() + m.entry.offset;
    return std::vector<uint8_t>(from, from + m.entry.size);
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(m.entry.size));
  TFileStream in(path_, TFileStream::Mode::OpenRead);
  in.SetPosition(m.entry.offset);
  in.ReadBuffer(bytes.data(), m.entry.size);
  return bytes;
}

void TSaveArchive::Read(int i, TKoMemoryStream& dest) const {
  const TMember& m = members_[static_cast<size_t>(i)];
  dest.Assign(StoredBytes(m));
  // The type recorded in the entry decides how the stored bytes are decoded in place; the position
  // goes back to 0 afterwards for the caller.
  DecodeMember(dest, m.entry.type);
  dest.SetPosition(0);
}

void TSaveArchive::Remove(std::string_view name) {
  // Walks backwards so that erasing shifts only entries already visited; every member with the
  // name is removed, not only the newest.
  for (size_t i = members_.size(); i-- > 0;) {
    if (sjis::EqualsNoCase(members_[i].entry.name, name)) members_.erase(members_.begin() + static_cast<ptrdiff_t>(i));
  }
}

void TSaveArchive::Put(const std::string& name, const std::vector<uint8_t>& plain) {
  Remove(name);
  TMember m;
  m.isFresh = true;
  m.entry.name = name;
  // Above kMaxCompressedSize the content is stored plain; otherwise it is compressed at
  // kArchiveCompressionLevel.
  if (static_cast<int64_t>(plain.size()) > kMaxCompressedSize) {
    m.entry.type = kStorePlain;
    m.fresh = plain;
  } else {
    TKoMemoryStream packed(plain);
    Compress(packed, kArchiveCompressionLevel);
    m.entry.type = kStoreCompressed;
    m.fresh = std::move(packed.Bytes());
  }
  // Size and checksum cover the stored (compressed) bytes; the offset stays at its default until
  // IndexBytes assigns one.
  m.entry.size = static_cast<int64_t>(m.fresh.size());
  m.entry.checksum = static_cast<int32_t>(Crc32(m.fresh.data(), m.entry.size));
  members_.push_back(std::move(m));
}

std::vector<uint8_t> TSaveArchive::IndexBytes() const {
  std::vector<ArchiveEntry> entries;
  entries.reserve(members_.size());
  for (const TMember& m : members_) entries.push_back(m.entry);
  // The first member starts right after the index and each next one at the previous offset plus
  // size: an index of 100 bytes with members of 30 and 50 gives offsets 100 and 130 and an end of
  // 180.
  const int64_t indexSize = ArchiveIndexSize(kArchiveVersion, entries);
  int64_t end = indexSize;
  for (ArchiveEntry& e : entries) {
    e.offset = end;
    end += e.size;
  }
  TKoMemoryStream out;
  WriteArchiveIndex(out, kArchiveVersion, entries, 0, end);
  // The offsets above assumed this index length; a different written length would shift every
  // member.
  if (out.GetSize() != indexSize) throw FormatError("archive index size mismatch");
  return std::move(out.Bytes());
}

std::vector<uint8_t> TSaveArchive::Build() const {
  std::vector<uint8_t> bytes = IndexBytes();
  // Members are appended in list order, the same order IndexBytes used to assign offsets.
  for (const TMember& m : members_) {
    const std::vector<uint8_t> stored = StoredBytes(m);
    bytes.insert(bytes.end(), stored.begin(), stored.end());
  }
  return bytes;
}

bool TSaveArchive::WriteTo(platform::SaveFileOps& ops, const std::string& path, std::string& error) const {
  std::vector<uint8_t> index;
  try {
    // An index that cannot be built is reported before the file at path is touched.
    index = IndexBytes();
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
  std::vector<platform::SavePiece> pieces;
  pieces.reserve(members_.size() + 1);
  // The piece points into index, which must stay alive until ReplaceFile returns.
  pieces.push_back({index.data(), {}, 0, index.size()});
  for (const TMember& m : members_) {
    platform::SavePiece p;
    p.size = static_cast<size_t>(m.entry.size);
    if (m.isFresh) {
      p.data = m.fresh.data();
    } else if (path_.empty()) {
      p.data = file_.data() + m.entry.offset;
    } else {
      // Copied from the file read, in the kernel where it can.
      p.sourcePath = path_;
      p.offset = m.entry.offset;
    }
    // Empty members add no bytes, and the offsets already account for them, so no piece is needed.
    if (p.size > 0) pieces.push_back(std::move(p));
  }
  return platform::ReplaceFile(ops, path, pieces, error);
}

}  // namespace qubo::host
