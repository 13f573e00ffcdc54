#include "platform/savefile.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qubo::platform {
namespace {

class PosixOps : public SaveFileOps {
 public:
  int Open(const std::string& path, int& handle) override {
    handle = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    return handle < 0 ? errno : 0;
  }
  int Write(int handle, const uint8_t* data, size_t size) override {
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
  void Remove(const std::string& path) override { ::unlink(path.c_str()); }
};

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string Reason(const char* step, const std::string& path, int err) {
  return std::string(step) + " " + path + ": " + std::strerror(err);
}

}  // namespace

SaveFileOps& PosixSaveFileOps() {
  static PosixOps ops;
  return ops;
}

bool ReplaceFile(SaveFileOps& ops, const std::string& path, const uint8_t* data, size_t size, std::string& error) {
  const std::string temp = path + ".new";
  const std::string old = path + ".old";
  const std::string folder = FolderOf(path);
  int handle = -1;
  if (int err = ops.Open(temp, handle)) {
    error = Reason("cannot create", temp, err);
    return false;
  }
  auto abandon = [&](const char* step, int err) {
    if (handle >= 0) ops.Close(handle);
    ops.Remove(temp);
    error = Reason(step, temp, err);
    return false;
  };
  for (size_t done = 0; done < size;) {
    const size_t n = size - done < kSaveWriteChunk ? size - done : kSaveWriteChunk;
    if (int err = ops.Write(handle, data + done, n)) return abandon("cannot write", err);
    done += n;
  }
  if (int err = ops.Sync(handle)) return abandon("cannot sync", err);
  const int closeErr = ops.Close(handle);
  handle = -1;
  if (closeErr != 0) return abandon("cannot close", closeErr);

  // The old file stays reachable under a second name until the new one is durable. A file
  // system without links keeps no copy: a failure after the rename then cannot be undone.
  ops.Remove(old);
  const int linkErr = ops.Link(path, old);
  const bool haveOld = linkErr == 0;
  const bool hadNone = linkErr == ENOENT;
  if (!haveOld && !hadNone && linkErr != EPERM && linkErr != ENOTSUP && linkErr != EXDEV)
    return abandon("cannot keep the old file", linkErr);
  if (int err = ops.Rename(temp, path)) {
    if (haveOld) ops.Remove(old);
    return abandon("cannot rename to", err);
  }
  if (int err = ops.SyncFolder(folder)) {
    // The rename may not be on disk: put the old file back (or take the new one away when
    // there was none), so the caller's report of a failed save matches the file.
    if (haveOld) {
      ops.Rename(old, path);
    } else if (hadNone) {
      ops.Remove(path);
    }
    error = Reason("cannot sync the folder", folder, err);
    return false;
  }
  if (haveOld) ops.Remove(old);
  return true;
}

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
int FaultySaveFileOps::Sync(int handle) { return Fails("sync") ? errno_ : inner_.Sync(handle); }
int FaultySaveFileOps::Close(int handle) {
  // A failing close still releases the handle.
  if (Fails("close")) {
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
