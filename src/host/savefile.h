#pragma once
// The save file held in memory: its archive index and the stored bytes of every member, so
// that one member can be replaced and the whole archive written again with the other members'
// stored bytes copied as they are (never inflated and compressed again). The file is written
// through the crash-safe replacement of platform/savefile.h.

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
  // Reads the archive file at path (host path); a missing file gives an empty archive.
  // FormatError for a damaged index, StreamError when the file cannot be read.
  static TSaveArchive Open(const std::string& path);
  // Reads an archive from its bytes.
  static TSaveArchive FromBytes(std::vector<uint8_t> bytes);

  int Count() const { return static_cast<int>(members_.size()); }
  const std::string& Name(int i) const { return members_[static_cast<size_t>(i)].entry.name; }
  // The index of the member of that name (ASCII case ignored), or -1.
  int Find(std::string_view name) const;
  // The plain content of member i into dest (position 0). FormatError for damaged data.
  void Read(int i, TKoMemoryStream& dest) const;

  // Removes the member of that name when there is one.
  void Remove(std::string_view name);
  // Removes the member of that name and appends a new one holding plain (compressed at the
  // archive level, stored as it is above the size limit of compression).
  void Put(const std::string& name, const std::vector<uint8_t>& plain);

  // The archive (version 102) as bytes: the index, then every member.
  std::vector<uint8_t> Build() const;
  // Build, then replace the file at path. False with a reason (UTF-8) when it failed; the
  // file then is as it was.
  bool WriteTo(platform::SaveFileOps& ops, const std::string& path, std::string& error) const;

 private:
  struct TMember {
    ArchiveEntry entry;          // offset: into bytes (a new member: 0)
    std::vector<uint8_t> fresh;  // stored bytes of a member put since reading
    bool isFresh = false;
  };
  const uint8_t* Stored(const TMember& m) const;

  std::vector<uint8_t> file_;  // the archive as read
  std::vector<TMember> members_;
};

}  // namespace qubo::host
