#pragma once
// Replacing a file so that a crash, a kill or a failing disk at any moment leaves either the
// old file or the new one, never a mixture: the bytes go to a temporary file beside the
// target, are synced, the old file is kept under a second name, the temporary is renamed over
// the target and the folder is synced; a failure after the rename puts the old file back.
//
// The file operations go through SaveFileOps, so tests can fail each one in turn.

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace qubo::platform {

class SaveFileOps {
 public:
  virtual ~SaveFileOps() = default;
  // Each answers 0 on success, else an errno value. Open creates or truncates path for
  // writing and gives its handle; Write writes all of size bytes or fails.
  virtual int Open(const std::string& path, int& handle) = 0;
  virtual int Write(int handle, const uint8_t* data, size_t size) = 0;
  // Opens an existing file for reading (the source of copied pieces).
  virtual int OpenRead(const std::string& path, int& handle) = 0;
  // Appends size bytes of the file from at offset to the file to (in the kernel where it
  // can); a source shorter than that is an error (EIO).
  virtual int Copy(int to, int from, int64_t offset, size_t size) = 0;
  virtual int Sync(int handle) = 0;
  virtual int Close(int handle) = 0;
  // A second name for an existing file (a hard link); ENOENT when from does not exist.
  virtual int Link(const std::string& from, const std::string& to) = 0;
  virtual int Rename(const std::string& from, const std::string& to) = 0;
  virtual int SyncFolder(const std::string& folder) = 0;
  // Best effort: failures are not reported.
  virtual void Remove(const std::string& path) = 0;
};

// The operating system's calls.
SaveFileOps& PosixSaveFileOps();

// Writes at most this many bytes a call, so a large file is several writes.
inline constexpr size_t kSaveWriteChunk = size_t{1} << 20;

// One piece of the new file: bytes in memory, or a range of an existing file.
struct SavePiece {
  const uint8_t* data = nullptr;  // memory bytes, when sourcePath is empty
  std::string sourcePath;         // else the file the bytes are copied from
  int64_t offset = 0;
  size_t size = 0;
};

// Replaces the file at path (created when missing) with the pieces one after another (a
// source file may be path itself: it is read before the rename). False with a reason in
// error (UTF-8, for people) when it failed; the file at path then holds what it held before.
// The temporary file is path + ".new", the kept old file path + ".old"; both are gone after
// the call, whatever its outcome, unless the process dies in it.
bool ReplaceFile(SaveFileOps& ops, const std::string& path, const std::vector<SavePiece>& pieces, std::string& error);
bool ReplaceFile(SaveFileOps& ops, const std::string& path, const uint8_t* data, size_t size, std::string& error);

// A new empty folder, readable only by the user, under the system's temporary folder: prefix
// and six random characters. Empty when none can be made.
std::string MakePrivateTempFolder(const std::string& prefix);
// Creates an empty file at path unless something of that name exists (nothing is replaced).
// False when no file was made.
bool CreateEmptyFileIfMissing(const std::string& path);

// Passes every call to an inner SaveFileOps, counting the calls that can fail (all but
// Remove and the closing of files opened for reading); the call numbered failAt (0 first)
// fails with failErrno instead of running.
class FaultySaveFileOps : public SaveFileOps {
 public:
  explicit FaultySaveFileOps(SaveFileOps& inner, int failAt = -1, int failErrno = 5 /* EIO */)
      : inner_(inner), failAt_(failAt), errno_(failErrno) {}
  void FailAt(int call) {
    failAt_ = call;
    calls_ = 0;
    log_.clear();
  }
  int Calls() const { return calls_; }
  // The kind of each call counted, in order ("open", "write", "openread", "copy", "sync",
  // "close", "link", "rename", "syncfolder").
  const std::string& Log() const { return log_; }

  int Open(const std::string& path, int& handle) override;
  int Write(int handle, const uint8_t* data, size_t size) override;
  int OpenRead(const std::string& path, int& handle) override;
  int Copy(int to, int from, int64_t offset, size_t size) override;
  int Sync(int handle) override;
  int Close(int handle) override;
  int Link(const std::string& from, const std::string& to) override;
  int Rename(const std::string& from, const std::string& to) override;
  int SyncFolder(const std::string& folder) override;
  void Remove(const std::string& path) override { inner_.Remove(path); }

 private:
  bool Fails(const char* kind);
  SaveFileOps& inner_;
  int failAt_;
  int errno_;
  int calls_ = 0;
  std::string log_;
  std::set<int> readHandles_;
};

}  // namespace qubo::platform
