#pragma once
// The save file as an archive index over its file: one member can be replaced and the whole
// archive written again, the new index and members from memory, the other members' stored
// bytes copied from the old file as they are (never inflated and compressed again, nor held
// in memory). The file is written through the crash-safe replacement of platform/savefile.h.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/savefile.h"
#include "storage/archive.h"
#include "support/stream.h"

namespace qubo::host {

class TSaveArchive {
 public:
  // An empty archive.
  TSaveArchive() = default;
  // Reads the index of the archive file at path (host path); a missing file gives an empty
  // archive. FormatError for a damaged index, StreamError when the file cannot be read.
  static TSaveArchive Open(const std::string& path);
  // Reads an archive from its bytes.
  static TSaveArchive FromBytes(std::vector<uint8_t> bytes);

  int Count() const { return static_cast<int>(members_.size()); }
  const std::string& Name(int i) const { return members_[static_cast<size_t>(i)].entry.name; }
  // The index of the member of that name (ASCII case ignored), or -1.
  int Find(std::string_view name) const;
  // The plain content of member i into dest (position 0). FormatError for damaged data,
  // StreamError when the file changed under the archive.
  void Read(int i, TKoMemoryStream& dest) const;

  // Removes the member of that name when there is one.
  void Remove(std::string_view name);
  // Removes the member of that name and appends a new one holding plain (compressed at the
  // archive level, stored as it is above the size limit of compression).
  void Put(const std::string& name, const std::vector<uint8_t>& plain);

  // The archive (version 102) as bytes: the index, then every member.
  std::vector<uint8_t> Build() const;
  // Replaces the file at path with the archive. False with a reason (UTF-8) when it failed;
  // the file then is as it was.
  bool WriteTo(platform::SaveFileOps& ops, const std::string& path, std::string& error) const;

 private:
  struct TMember {
    ArchiveEntry entry;          // offset: into the source (a new member: 0)
    std::vector<uint8_t> fresh;  // stored bytes of a member put since reading
    bool isFresh = false;
  };
  // The index of the archive as it will be written, and the pieces that follow it.
  std::vector<uint8_t> IndexBytes() const;
  std::vector<uint8_t> StoredBytes(const TMember& m) const;

  std::string path_;           // the file read, when read from a file
  std::vector<uint8_t> file_;  // else the archive's bytes
  std::vector<TMember> members_;
};

}  // namespace qubo::host
