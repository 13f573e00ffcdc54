/*
 * Runs HTTP GETs through libcurl's multi interface, so a waiting transfer can be woken and
 * cancelled. Perform handles one transfer on the calling thread. It trims and checks the URL, sets
 * up an easy handle whose callbacks fill a TSink, and loops until libcurl reports the transfer
 * done, the cancel flag is set or a multi call fails; it then maps the outcome to a THttpStatus.
 * THttpDownload owns a multi handle and a thread that runs Perform and posts to the mailbox.
 * HttpGet runs the same path with a temporary multi handle. THttpMailbox is a mutex-guarded vector
 * filled by workers and emptied by the taker.
 */
#include "platform/httpclient.h"

#include <curl/curl.h>

#include <algorithm>
#include <utility>

namespace qubo::platform {

namespace {

void GlobalInit() {
  // call_once means concurrent first downloads initialise libcurl only once.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Where the body of the current response collects.
struct TSink {
  std::string body;
  int64_t maxBytes = 0;
  bool tooLarge = false;
  const std::atomic<bool>* cancel = nullptr;
};

size_t WriteBody(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<TSink*>(user);
  const size_t n = size * count;
  // Returning a count short of n makes libcurl abort the transfer with a write error; cancel is
  // noticed here mid-transfer.
  if (sink->cancel != nullptr && sink->cancel->load()) return 0;
  // body.size() never exceeds maxBytes, so the subtraction cannot wrap. For example, maxBytes 100
  // with a 90-byte body refuses a 20-byte chunk. With maxBytes 0, any non-empty chunk is refused.
  if (static_cast<uint64_t>(n) > static_cast<uint64_t>(sink->maxBytes) - sink->body.size()) {
    sink->tooLarge = true;
    return 0;  // a short count ends the transfer
  }
  sink->body.append(data, n);
  return n;
}

// A status line starts a new response (after a redirect or an interim answer): its body
// replaces what came before.
size_t HeaderLine(char* data, size_t size, size_t count, void* user) {
  const size_t n = size * count;
  // With redirects followed, an earlier response's body would otherwise end up in front of the
  // final one.
  if (n >= 5 && std::equal(data, data + 5, "HTTP/")) static_cast<TSink*>(user)->body.clear();
  return n;
}

// Surrounding blanks, tabs and line breaks are not part of a URL (a URL read from a
// downloaded text usually ends with a line break).
std::string TrimUrl(const std::string& url) {
  size_t begin = 0, end = url.size();
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (begin < end && blank(url[begin])) ++begin;
  while (end > begin && blank(url[end - 1])) --end;
  return url.substr(begin, end - begin);
}

THttpResponse Fail(THttpStatus status, std::string error) {
  THttpResponse r;
  r.status = status;
  r.error = std::move(error);
  return r;
}

// The GET of url on a multi handle, on the calling thread. pollMs: the longest wait between
// looks at the cancel flag when nobody wakes the multi handle.
THttpResponse Perform(CURLM* multi, const std::string& rawUrl, const THttpOptions& options,
                      const std::atomic<bool>* cancel, int pollMs) {
  const std::string url = TrimUrl(rawUrl);
  // c_str() would cut the string at the NUL, so a different URL would be fetched.
  if (url.find('\0') != std::string::npos) return Fail(THttpStatus::Refused, "NUL byte in the URL");
  if (url.empty()) return Fail(THttpStatus::Failed, "empty URL");
  CURL* easy = curl_easy_init();
  if (easy == nullptr) return Fail(THttpStatus::Failed, "curl_easy_init failed");

  TSink sink;
  // A negative cap is treated as 0.
  sink.maxBytes = std::max<int64_t>(0, options.maxBytes);
  sink.cancel = cancel;
  char errorText[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  // A redirect to any other scheme fails with CURLE_UNSUPPORTED_PROTOCOL, which becomes Refused
  // below.
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // A URL without a scheme is fetched as http.
  curl_easy_setopt(easy, CURLOPT_DEFAULT_PROTOCOL, "http");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, static_cast<long>(options.maxRedirects));
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::max(0, options.connectTimeoutMs)));
  if (options.stallSeconds > 0) {
    // Under 1 byte per second for stallSeconds seconds fails the transfer.
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.stallSeconds));
  }
  // A cap of 0 means no limit to libcurl here; WriteBody still enforces it.
  curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(sink.maxBytes));
  // Transfers run on worker threads, so libcurl must not use signals for its timeouts.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_USERAGENT, "QuboPlayer");
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, WriteBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, HeaderLine);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &sink);
  // A pending name lookup is abandoned, not waited for, when the transfer is cut short.
  curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);

  bool done = false, cancelled = false;
  CURLcode result = CURLE_OK;
  // If adding the handle fails, the loop never runs, done stays false, and the multi error text is
  // reported.
  CURLMcode multiError = curl_multi_add_handle(multi, easy);
  while (multiError == CURLM_OK) {
    // Checked before every perform, so a wake-up from Cancel ends the loop at once.
    if (cancel != nullptr && cancel->load()) {
      cancelled = true;
      break;
    }
    int running = 0;
    multiError = curl_multi_perform(multi, &running);
    if (multiError != CURLM_OK) break;
    int left = 0;
    // Every queued message is drained; only a DONE message for this easy handle ends the transfer.
    while (CURLMsg* m = curl_multi_info_read(multi, &left)) {
      if (m->msg == CURLMSG_DONE && m->easy_handle == easy) {
        result = m->data.result;
        done = true;
      }
    }
    if (done) break;
    // Sleeps up to pollMs, or less when curl_multi_wakeup is called.
    multiError = curl_multi_poll(multi, nullptr, 0, pollMs, nullptr);
  }
  // A cancel that arrives after completion still turns the result into Cancelled.
  if (cancel != nullptr && cancel->load()) cancelled = true;

  long code = 0;
  // Read before cleanup; it stays 0 when no response arrived.
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
  curl_multi_remove_handle(multi, easy);
  curl_easy_cleanup(easy);

  THttpResponse r;
  r.code = static_cast<int32_t>(code);
  if (cancelled) {
    r.status = THttpStatus::Cancelled;
    r.error = "cancelled";
  } else if (!done) {
    r.status = THttpStatus::Failed;
    r.error = curl_multi_strerror(multiError);
  } else if (result == CURLE_OK) {
    r.status = THttpStatus::Ok;
    r.body = std::move(sink.body);
  } else {
    if (result == CURLE_UNSUPPORTED_PROTOCOL) {
      r.status = THttpStatus::Refused;
    } else if (result == CURLE_FILESIZE_EXCEEDED || sink.tooLarge) {
      r.status = THttpStatus::TooLarge;
    } else {
      r.status = THttpStatus::Failed;
    }
    // The error buffer holds libcurl's specific message; the generic code text is used only when
    // it is empty.
    r.error = errorText[0] != '\0' ? errorText : curl_easy_strerror(result);
  }
  return r;
}

}  // namespace

// ---- THttpMailbox

void THttpMailbox::Post(uint64_t tag, THttpResponse response) {
  std::lock_guard lock(mutex_);
  entries_.push_back(TEntry{tag, std::move(response)});
}

std::vector<THttpMailbox::TEntry> THttpMailbox::TakeAll() {
  std::lock_guard lock(mutex_);
  // Swaps in an empty vector, so the lock is held only for the exchange.
  return std::exchange(entries_, {});
}

void THttpMailbox::Drop(uint64_t tag) {
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [tag](const TEntry& e) { return e.tag == tag; });
}

size_t THttpMailbox::Count() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

// ---- THttpDownload

THttpDownload::THttpDownload(std::string url, std::shared_ptr<THttpMailbox> mailbox, uint64_t tag,
                             THttpOptions options)
    : mailbox_(std::move(mailbox)), tag_(tag) {
  GlobalInit();
  multi_ = curl_multi_init();
  // The thread starts last: Run reads multi_, which must already be set.
  thread_ = std::thread(&THttpDownload::Run, this, std::move(url), options);
}

THttpDownload::~THttpDownload() {
  // The worker uses multi_, so the handle is freed only after the thread has joined.
  Cancel();
  Join();
  if (multi_ != nullptr) curl_multi_cleanup(static_cast<CURLM*>(multi_));
}

void THttpDownload::Cancel() {
  cancel_.store(true);
  // Interrupts curl_multi_poll, so the worker sees the flag without waiting out its poll interval.
  if (multi_ != nullptr) curl_multi_wakeup(static_cast<CURLM*>(multi_));
}

void THttpDownload::Join() {
  if (thread_.joinable()) thread_.join();
}

void THttpDownload::Run(std::string url, THttpOptions options) {
  THttpResponse r = multi_ != nullptr
                        ? Perform(static_cast<CURLM*>(multi_), url, options, &cancel_, 1000)
                        : Fail(THttpStatus::Failed, "curl_multi_init failed");
  // A response finished just before a cancel is dropped as well.
  if (r.status == THttpStatus::Cancelled || cancel_.load()) return;
  if (mailbox_) mailbox_->Post(tag_, std::move(r));
}

// ---- Blocking form

THttpResponse HttpGet(const std::string& url, const THttpOptions& options, const std::atomic<bool>* cancel) {
  GlobalInit();
  CURLM* multi = curl_multi_init();
  if (multi == nullptr) return Fail(THttpStatus::Failed, "curl_multi_init failed");
  // With a cancel flag and no one to wake the poll, it polls every 50 ms so the flag is noticed
  // quickly.
  THttpResponse r = Perform(multi, url, options, cancel, cancel != nullptr ? 50 : 1000);
  curl_multi_cleanup(multi);
  return r;
}

}  // namespace qubo::platform
