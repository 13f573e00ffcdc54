#pragma once
// HTTP GET through libcurl on a worker thread. A download never touches the caller's state:
// when it ends it posts its response, under the caller's tag, to a mailbox that the main
// thread empties when it is ready for it.
//
// Only http and https are fetched, for the first request and for every redirect. A body is
// capped (THttpOptions::maxBytes); a larger one is refused, never truncated. Destroying a
// download cancels it and joins its thread; that returns within milliseconds even while the
// server is silent, because the worker waits on libcurl's wake-up-able poll.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qubo::platform {

enum class THttpStatus : uint8_t {
  Ok,         // the body of the last response (of any HTTP status code)
  Failed,     // no answer: name lookup, connection, protocol, too many redirects, a stall
  Refused,    // a scheme other than http or https, first or by redirect; a NUL in the URL
  TooLarge,   // the body would pass the cap
  Cancelled,  // cancelled before the end
};

struct THttpResponse {
  THttpStatus status = THttpStatus::Failed;
  int32_t code = 0;   // HTTP status code of the last response, 0 without one
  std::string body;   // empty unless status is Ok
  std::string error;  // what went wrong (ASCII), empty when Ok
};

struct THttpOptions {
  static constexpr int64_t kDefaultMaxBytes = int64_t{64} << 20;
  int64_t maxBytes = kDefaultMaxBytes;
  int32_t maxRedirects = 10;
  int32_t connectTimeoutMs = 30000;
  // A transfer that receives nothing for this long fails (0: waits for ever).
  int32_t stallSeconds = 60;
};

// Responses waiting for the main thread. Any thread may post; the main thread takes.
class THttpMailbox {
 public:
  struct TEntry {
    uint64_t tag = 0;
    THttpResponse response;
  };
  void Post(uint64_t tag, THttpResponse response);
  // Every waiting entry, in posting order; the mailbox is empty afterwards.
  std::vector<TEntry> TakeAll();
  // Forgets the waiting entries of a tag.
  void Drop(uint64_t tag);
  size_t Count() const;

 private:
  mutable std::mutex mutex_;
  std::vector<TEntry> entries_;
};

// One GET on its own thread. Unless cancelled, the response is posted to the mailbox under
// the tag as the thread's last act.
class THttpDownload {
 public:
  THttpDownload(std::string url, std::shared_ptr<THttpMailbox> mailbox, uint64_t tag, THttpOptions options = {});
  // Cancels and joins.
  ~THttpDownload();
  THttpDownload(const THttpDownload&) = delete;
  THttpDownload& operator=(const THttpDownload&) = delete;

  // Asks the worker to stop; returns at once. A worker that sees the cancel posts nothing (one
  // that had finished already may have posted).
  void Cancel();
  // Waits for the worker to end.
  void Join();

 private:
  void Run(std::string url, THttpOptions options);

  std::shared_ptr<THttpMailbox> mailbox_;
  uint64_t tag_;
  std::atomic<bool> cancel_{false};
  void* multi_ = nullptr;  // the libcurl multi handle, alive as long as this object
  std::thread thread_;
};

// The same GET on the calling thread (tools, tests). cancel, when given, is polled.
THttpResponse HttpGet(const std::string& url, const THttpOptions& options = {},
                      const std::atomic<bool>* cancel = nullptr);

}  // namespace qubo::platform
