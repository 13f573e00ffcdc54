/*
 * Builds a new file's bytes beside the target and swaps them in, one step after another: open
 * every source file, create path + ".new", write or copy each piece in chunks, sync and close it,
 * link the current file to path + ".old", rename the temporary over path, sync the folder, then
 * drop ".old". Every step goes through a SaveFileOps, so the same sequence runs on PosixOps, which
 * maps each step onto one or two POSIX calls and answers an errno value, or on FaultySaveFileOps,
 * which counts and logs the calls and makes a chosen one fail. The last two free functions make a
 * private temporary folder and create a file only when none exists.
 */
#include "platform/savefile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qubo::platform {
namespace {

// Holds no state, so the one static instance from PosixSaveFileOps serves every caller.
class PosixOps : public SaveFileOps {
 public:
  int Open(const std::string& path, int& handle) override {
    // O_TRUNC empties a ".new" left behind by an earlier save that died before finishing.
    handle = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    return handle < 0 ? errno : 0;
  }
  int Write(int handle, const uint8_t* data, size_t size) override {
    // write may take fewer bytes than asked, so the loop advances data until everything is
    // written; EINTR retries, and a zero return is taken as EIO so the loop cannot spin forever.
    while (size > 0) {
      const ssize_t n = ::write(handle, data, size);
      if (n < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      if (n == 0) return EIO;
      data += n;
      size -= static_cast<size_t>(n);
    }
    return 0;
  }
  int OpenRead(const std::string& path, int& handle) override {
    handle = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    return handle < 0 ? errno : 0;
  }
  int Copy(int to, int from, int64_t offset, size_t size) override {
    // copy_file_range advances in through its pointer, and the pread fallback advances it by hand;
    // the destination passes nullptr, so bytes land at to's own position, after earlier writes.
    off_t in = static_cast<off_t>(offset);
    bool kernel = true;
    std::vector<uint8_t> buffer;
    while (size > 0) {
      if (kernel) {
        const ssize_t n = ::copy_file_range(from, &in, to, nullptr, size, 0);
        if (n > 0) {
          size -= static_cast<size_t>(n);
          continue;
        }
        if (n == 0) return EIO;  // the source ended early
        if (errno == EINTR) continue;
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
        // Once the fallback is chosen it stays for the rest of this call; the kernel path is not
        // tried again.
        kernel = false;  // across file systems, or not supported: through a buffer
      }
      // Allocated once, no larger than one chunk: with 300 bytes left the buffer holds 300 bytes,
      // with 3 MiB left it holds kSaveWriteChunk.
      if (buffer.empty()) buffer.resize(size < kSaveWriteChunk ? size : kSaveWriteChunk);
      const size_t want = size < buffer.size() ? size : buffer.size();
      // pread takes an explicit offset and leaves from's own file position untouched, so several
      // pieces can share one source descriptor.
      const ssize_t n = ::pread(from, buffer.data(), want, in);
      if (n < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      if (n == 0) return EIO;
      if (int err = Write(to, buffer.data(), static_cast<size_t>(n))) return err;
      in += n;
      size -= static_cast<size_t>(n);
    }
    return 0;
  }
  int Sync(int handle) override { return ::fsync(handle) != 0 ? errno : 0; }
  int Close(int handle) override { return ::close(handle) != 0 ? errno : 0; }
  int Link(const std::string& from, const std::string& to) override {
    return ::link(from.c_str(), to.c_str()) != 0 ? errno : 0;
  }
  int Rename(const std::string& from, const std::string& to) override {
    return ::rename(from.c_str(), to.c_str()) != 0 ? errno : 0;
  }
  int SyncFolder(const std::string& folder) override {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    int err = ::fsync(fd) != 0 ? errno : 0;
    // Some file systems cannot sync a folder; that is no failure of the save.
    if (err == EINVAL || err == ENOTSUP) err = 0;
    ::close(fd);
    return err;
  }
  // Errors are dropped, such as ENOENT when ReplaceFile removes a ".old" that does not exist.
  void Remove(const std::string& path) override { ::unlink(path.c_str()); }
};

// "save.dat" gives ".", "/save.dat" gives "/", and "a/b/c" gives "a/b".
std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Reason("cannot create", "x.new", ENOSPC) gives "cannot create x.new: " followed by strerror's
// message for ENOSPC.
std::string Reason(const char* step, const std::string& path, int err) {
  return std::string(step) + " " + path + ": " + std::strerror(err);
}

}  // namespace

SaveFileOps& PosixSaveFileOps() {
  static PosixOps ops;
  return ops;
}

bool ReplaceFile(SaveFileOps& ops, const std::string& path, const uint8_t* data, size_t size, std::string& error) {
  SavePiece piece;
  piece.data = data;
  piece.size = size;
  return ReplaceFile(ops, path, std::vector<SavePiece>{piece}, error);
}

bool ReplaceFile(SaveFileOps& ops, const std::string& path, const std::vector<SavePiece>& pieces, std::string& error) {
  // Both names sit in the target's folder, so the rename stays within one file system.
  const std::string temp = path + ".new";
  const std::string old = path + ".old";
  const std::string folder = FolderOf(path);
  // Sources are opened before the temporary exists, so none of them can be it.
  std::map<std::string, int> sources;
  auto closeSources = [&] {
    for (const auto& [name, fd] : sources) ops.Close(fd);
    sources.clear();
  };
  // The map is keyed by path, so pieces from the same file share one descriptor; every read uses
  // an explicit offset, so sharing is harmless.
  for (const SavePiece& p : pieces) {
    if (p.sourcePath.empty() || sources.count(p.sourcePath)) continue;
    int fd = -1;
    if (int err = ops.OpenRead(p.sourcePath, fd)) {
      closeSources();
      error = Reason("cannot read", p.sourcePath, err);
      return false;
    }
    sources[p.sourcePath] = fd;
  }
  // -1 marks "no open handle"; abandon closes only a handle that is at least 0.
  int handle = -1;
  if (int err = ops.Open(temp, handle)) {
    closeSources();
    error = Reason("cannot create", temp, err);
    return false;
  }
  // Closes whatever is open, removes the temporary and names the temporary in the error; it
  // returns false so each failure can end with return abandon(...).
  auto abandon = [&](const char* step, int err) {
    if (handle >= 0) ops.Close(handle);
    closeSources();
    ops.Remove(temp);
    error = Reason(step, temp, err);
    return false;
  };
  for (const SavePiece& p : pieces) {
    for (size_t done = 0; done < p.size;) {
      // With kSaveWriteChunk at 1 MiB, a 2.5 MiB piece goes out as 1 MiB, 1 MiB and 0.5 MiB; a
      // piece of size 0 writes nothing.
      const size_t n = p.size - done < kSaveWriteChunk ? p.size - done : kSaveWriteChunk;
      if (p.sourcePath.empty()) {
        if (int err = ops.Write(handle, p.data + done, n)) return abandon("cannot write", err);
      } else {
        // The chunk's place in the source is the piece's offset plus the bytes of the piece
        // already copied.
        const int64_t at = p.offset + static_cast<int64_t>(done);
        if (int err = ops.Copy(handle, sources[p.sourcePath], at, n)) return abandon("cannot copy into", err);
      }
      done += n;
    }
  }
  closeSources();
  // The contents must be on disk before the rename makes them visible under path.
  if (int err = ops.Sync(handle)) return abandon("cannot sync", err);
  const int closeErr = ops.Close(handle);
  // Cleared before the check, so abandon does not close a handle whose close already failed.
  handle = -1;
  if (closeErr != 0) return abandon("cannot close", closeErr);

  // The old file stays reachable under a second name until the new one is durable. A file
  // system without links keeps no copy: a failure after the rename then cannot be undone.
  ops.Remove(old);
  // ENOENT means there was no file at path; EPERM, ENOTSUP and EXDEV mean the file system makes no
  // links, so the save goes on without a kept copy; any other error stops the save while path is
  // still untouched.
  const int linkErr = ops.Link(path, old);
  const bool haveOld = linkErr == 0;
  const bool hadNone = linkErr == ENOENT;
  if (!haveOld && !hadNone && linkErr != EPERM && linkErr != ENOTSUP && linkErr != EXDEV)
    return abandon("cannot keep the old file", linkErr);
  // The kept link is removed on failure; path still holds the old contents.
  if (int err = ops.Rename(temp, path)) {
    if (haveOld) ops.Remove(old);
    return abandon("cannot rename to", err);
  }
  if (int err = ops.SyncFolder(folder)) {
    // The rename may not be on disk: put the old file back (or take the new one away when
    // there was none), so the caller's report of a failed save matches the file.
    if (haveOld) {
      // The rename puts the old contents back under path, replacing the new file in one step.
      ops.Rename(old, path);
    } else if (hadNone) {
      ops.Remove(path);
    }
    error = Reason("cannot sync the folder", folder, err);
    return false;
  }
  // Success: only the ".old" link is dropped, and path holds the new contents.
  if (haveOld) ops.Remove(old);
  return true;
}

std::string MakePrivateTempFolder(const std::string& prefix) {
  std::error_code ec;
  const std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
  if (ec) return {};
  std::string folder = (temp / (prefix + "XXXXXX")).string();
  // mkdtemp replaces the XXXXXX in place and creates the folder with mode 0700; an empty string
  // signals failure.
  return ::mkdtemp(folder.data()) != nullptr ? folder : std::string();
}

bool CreateEmptyFileIfMissing(const std::string& path) {
  // O_EXCL with O_CREAT fails when any entry of that name exists, a symbolic link included, so
  // nothing existing is ever opened or truncated.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// The post-increment numbers calls from 0, so failAt 0 fails the first counted call; a negative
// failAt never matches.
bool FaultySaveFileOps::Fails(const char* kind) {
  if (!log_.empty()) log_ += ' ';
  log_ += kind;
  return calls_++ == failAt_;
}

int FaultySaveFileOps::Open(const std::string& path, int& handle) {
  handle = -1;
  return Fails("open") ? errno_ : inner_.Open(path, handle);
}
int FaultySaveFileOps::Write(int handle, const uint8_t* data, size_t size) {
  return Fails("write") ? errno_ : inner_.Write(handle, data, size);
}
int FaultySaveFileOps::OpenRead(const std::string& path, int& handle) {
  handle = -1;
  if (Fails("openread")) return errno_;
  const int err = inner_.OpenRead(path, handle);
  // Remembered so that Close can tell a read handle apart and never count it.
  if (err == 0) readHandles_.insert(handle);
  return err;
}
int FaultySaveFileOps::Copy(int to, int from, int64_t offset, size_t size) {
  return Fails("copy") ? errno_ : inner_.Copy(to, from, offset, size);
}
int FaultySaveFileOps::Sync(int handle) { return Fails("sync") ? errno_ : inner_.Sync(handle); }
int FaultySaveFileOps::Close(int handle) {
  // Closing a file that was only read cannot lose anything: it is not a call that fails.
  if (readHandles_.erase(handle) != 0) return inner_.Close(handle);
  // A failing close still releases the handle.
  if (Fails("close")) {
    // The inner close still runs, so an injected failure leaks no descriptor.
    inner_.Close(handle);
    return errno_;
  }
  return inner_.Close(handle);
}
int FaultySaveFileOps::Link(const std::string& from, const std::string& to) {
  return Fails("link") ? errno_ : inner_.Link(from, to);
}
int FaultySaveFileOps::Rename(const std::string& from, const std::string& to) {
  return Fails("rename") ? errno_ : inner_.Rename(from, to);
}
int FaultySaveFileOps::SyncFolder(const std::string& folder) {
  return Fails("syncfolder") ? errno_ : inner_.SyncFolder(folder);
}

}  // namespace qubo::platform
