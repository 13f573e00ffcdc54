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
    if (errno == ENOENT || errno == ENOTDIR) return TSaveArchive();
    throw StreamError(kStreamReadError);
  }
  TKoMemoryStream s;
  s.LoadFromFile(path);
  return FromBytes(std::move(s.Bytes()));
}

TSaveArchive TSaveArchive::FromBytes(std::vector<uint8_t> bytes) {
  TSaveArchive a;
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

const uint8_t* TSaveArchive::Stored(const TMember& m) const {
  if (m.isFresh) return m.fresh.data();
  return file_.data() + m.entry.offset;
}

void TSaveArchive::Read(int i, TKoMemoryStream& dest) const {
  const TMember& m = members_[static_cast<size_t>(i)];
  const uint8_t* p = Stored(m);
  dest.Assign(std::vector<uint8_t>(p, p + m.entry.size));
  DecodeMember(dest, m.entry.type);
  dest.SetPosition(0);
}

void TSaveArchive::Remove(std::string_view name) {
  for (size_t i = members_.size(); i-- > 0;) {
    if (sjis::EqualsNoCase(members_[i].entry.name, name)) members_.erase(members_.begin() + static_cast<ptrdiff_t>(i));
  }
}

void TSaveArchive::Put(const std::string& name, const std::vector<uint8_t>& plain) {
  Remove(name);
  TMember m;
  m.isFresh = true;
  m.entry.name = name;
  if (static_cast<int64_t>(plain.size()) > kMaxCompressedSize) {
    m.entry.type = kStorePlain;
    m.fresh = plain;
  } else {
    TKoMemoryStream packed(plain);
    Compress(packed, kArchiveCompressionLevel);
    m.entry.type = kStoreCompressed;
    m.fresh = std::move(packed.Bytes());
  }
  m.entry.size = static_cast<int64_t>(m.fresh.size());
  m.entry.checksum = static_cast<int32_t>(Crc32(m.fresh.data(), m.entry.size));
  members_.push_back(std::move(m));
}

std::vector<uint8_t> TSaveArchive::Build() const {
  std::vector<ArchiveEntry> entries;
  entries.reserve(members_.size());
  for (const TMember& m : members_) entries.push_back(m.entry);
  const int64_t indexSize = ArchiveIndexSize(kArchiveVersion, entries);
  int64_t end = indexSize;
  for (ArchiveEntry& e : entries) {
    e.offset = end;
    end += e.size;
  }
  TKoMemoryStream out;
  out.Bytes().reserve(static_cast<size_t>(end));
  WriteArchiveIndex(out, kArchiveVersion, entries, 0, end);
  if (out.GetSize() != indexSize) throw FormatError("archive index size mismatch");
  std::vector<uint8_t>& bytes = out.Bytes();
  for (const TMember& m : members_) {
    const uint8_t* p = Stored(m);
    bytes.insert(bytes.end(), p, p + m.entry.size);
  }
  return std::move(bytes);
}

bool TSaveArchive::WriteTo(platform::SaveFileOps& ops, const std::string& path, std::string& error) const {
  std::vector<uint8_t> bytes;
  try {
    bytes = Build();
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
  return platform::ReplaceFile(ops, path, bytes.data(), bytes.size(), error);
}

}  // namespace qubo::host
