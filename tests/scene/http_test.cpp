// The HTTP client and component against a small HTTP server on 127.0.0.1 run by the test:
// schemes and redirects, the body cap, cancelling a silent download, the EUC-JP text, "!",
// the event on the tick after the download, late responses, and the component's record.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/httpclient.h"
#include "scene/baselist.h"
#include "scene/httpcomp.h"
#include "scene/propfront.h"
#include "scenekit.h"
#include "support/record.h"
#include "support/sjis.h"
#include "support/stream.h"

namespace qubo {
namespace {

using namespace std::chrono_literals;
using platform::THttpStatus;
using testkit::QueuedEvents;
using Clock = std::chrono::steady_clock;
using Strings = std::vector<std::string>;

// ---- A one-request-per-connection HTTP server on an ephemeral port of 127.0.0.1.

class TLocalServer {
 public:
  // A route writes the whole reply to the connection (closed afterwards).
  using TRoute = std::function<void(int fd)>;

  // Setting no_proxy keeps the client from routing loopback requests through a proxy from the
  // environment. Binding port 0 lets the kernel pick a free port, which getsockname reads back
  // before the accept thread starts, so Url() is valid as soon as the constructor returns.
  TLocalServer() {
    setenv("no_proxy", "127.0.0.1", 1);
    listen_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    listen(listen_, 16);
    thread_ = std::thread([this] { Accept(); });
  }
  // The accept thread is joined first: it is the only one that appends to workers_, so iterating
  // workers_ afterwards cannot race with a push. Every loop that waits (Accept, Answer, Stall
  // routes) checks stop_ between polls of at most 20 ms, so the joins end promptly.
  ~TLocalServer() {
    stop_ = true;
    thread_.join();
    for (auto& t : workers_) t.join();
    close(listen_);
  }

  // A later call for the same path replaces the earlier route. The lock is needed because Answer
  // reads routes_ on worker threads.
  void Route(const std::string& path, TRoute r) {
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(r);
  }
  // A 200 reply with the body (and its length unless chunkless is set: then the body ends
  // with the connection).
  void Serve(const std::string& path, const std::string& body, bool withLength = true) {
    // The body and flag are captured by value, so the route stays valid after the caller's strings
    // are gone. Without a length, the client only sees the end of the body when Answer shuts down
    // the connection.
    Route(path, [body, withLength](int fd) {
      std::string head = "HTTP/1.1 200 OK\r\nConnection: close\r\n";
      if (withLength) head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
      Send(fd, head + "\r\n" + body);
    });
  }
  void Redirect(const std::string& path, const std::string& location) {
    // The body "redirect!" is exactly 9 bytes, matching the Content-Length; the first client test
    // checks that it does not appear in the followed result.
    Route(path, [location](int fd) {
      Send(fd, "HTTP/1.1 302 Found\r\nLocation: " + location +
                   "\r\nContent-Length: 9\r\nConnection: close\r\n\r\nredirect!");
    });
  }
  // Headers and part of the body (or, when mute, nothing at all), then silence until the
  // client hangs up.
  void Stall(const std::string& path, bool mute = false) {
    // The headers promise 1000 bytes but only the 7 of "partial" are sent. The loop keeps the
    // connection open while poll times out (0) or recv reads client bytes (> 0). It ends on
    // hang-up (recv 0), on an error, or on stop_, so the server's destructor never waits on it
    // forever.
    Route(path, [this, mute](int fd) {
      if (!mute) Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\npartial");
      pollfd p{fd, POLLIN, 0};
      char c;
      while (!stop_ && (poll(&p, 1, 20) == 0 || recv(fd, &c, 1, MSG_DONTWAIT) > 0)) {
      }
    });
  }

  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  // operator[] inserts a zero count for a path never requested, so an unknown path reads as 0.
  int Hits(const std::string& path) {
    std::lock_guard lock(mutex_);
    return hits_[path];
  }
  // Polls every 2 ms for at most 5 s; returning false lets a test ASSERT instead of hanging.
  // Answer counts a hit before running the route, so a hit means the request arrived, not that the
  // reply was sent.
  bool WaitForHit(const std::string& path) {
    for (auto end = Clock::now() + 5s; Clock::now() < end; std::this_thread::sleep_for(2ms)) {
      if (Hits(path) > 0) return true;
    }
    return false;
  }

  // send may write only part of the buffer, so the loop resumes at the offset. MSG_NOSIGNAL turns
  // a closed peer into an error return instead of SIGPIPE, and the first error or zero write
  // abandons the rest.
  static void Send(int fd, const std::string& s) {
    for (size_t done = 0; done < s.size();) {
      const ssize_t n = send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }

 private:
  // The 20 ms poll timeout bounds how long stop_ goes unnoticed. Each connection gets its own
  // thread, so a stalled route cannot block later requests.
  void Accept() {
    while (!stop_) {
      pollfd p{listen_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      const int fd = accept(listen_, nullptr, nullptr);
      if (fd < 0) continue;
      workers_.emplace_back([this, fd] { Answer(fd); });
    }
  }
  // Only the header block is read, up to the blank line. Reading also gives up on stop_, after 5 s
  // of silence, or when the client closes.
  void Answer(int fd) {
    std::string request;
    char buf[1024];
    while (request.find("\r\n\r\n") == std::string::npos) {
      pollfd p{fd, POLLIN, 0};
      if (stop_ || poll(&p, 1, 5000) <= 0) break;
      const ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      request.append(buf, static_cast<size_t>(n));
    }
    // The path is the text between the first two spaces of the request line, e.g. "GET /target
    // HTTP/1.1" gives "/target". A request line without two spaces yields an empty path and,
    // normally, the 404 reply.
    const size_t sp1 = request.find(' '), sp2 = request.find(' ', sp1 + 1);
    const std::string path = sp1 != std::string::npos && sp2 != std::string::npos ? request.substr(sp1 + 1, sp2 - sp1 - 1) : "";
    // The route is copied out under the lock and run after releasing it, so a stalling route never
    // blocks Route or Hits. Unrouted paths are counted too.
    TRoute route;
    {
      std::lock_guard lock(mutex_);
      ++hits_[path];
      if (auto it = routes_.find(path); it != routes_.end()) route = it->second;
    }
    if (route) route(fd);
    else Send(fd, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    // Shutting down the write side sends the end of stream, which marks the end of a body sent
    // without Content-Length.
    shutdown(fd, SHUT_WR);
    close(fd);
  }

  int listen_ = -1;
  int port_ = 0;
  // Atomic because the destructor writes it while the accept and worker threads read it.
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::vector<std::thread> workers_;  // only the accept thread adds
  std::mutex mutex_;
  std::map<std::string, TRoute> routes_;
  std::map<std::string, int> hits_;
};

// ---- Client

TEST(HttpClient, OnlyHttpAndHttpsAreFetchedFirstAndByRedirect) {
  // Three redirects lead to http, file and ftp targets; only the http one may be followed.
  TLocalServer server;
  server.Serve("/target", "the target");
  server.Redirect("/to-http", server.Url("/target"));
  server.Redirect("/to-file", "file:///etc/hostname");
  server.Redirect("/to-ftp", "ftp://127.0.0.1/x");

  const platform::THttpResponse followed = platform::HttpGet(server.Url("/to-http"));
  EXPECT_EQ(followed.status, THttpStatus::Ok) << followed.error;
  EXPECT_EQ(followed.body, "the target");  // the redirect's own body is not part of it
  EXPECT_EQ(followed.code, 200);

  struct Case {
    std::string url;
    THttpStatus status;
  };
  // Non-http schemes are Refused whether given directly or reached by redirect, and so is a URL
  // with an embedded NUL. An empty or blank URL is Failed. The NUL case passes an explicit length
  // of 22 (17 characters, the NUL, "file"), because a plain literal would stop at the NUL.
  const Case cases[] = {
      {server.Url("/to-file"), THttpStatus::Refused},
      {server.Url("/to-ftp"), THttpStatus::Refused},
      {"file:///etc/hostname", THttpStatus::Refused},
      {"ftp://127.0.0.1/x", THttpStatus::Refused},
      {"dict://127.0.0.1/x", THttpStatus::Refused},
      {std::string("http://127.0.0.1/\0file", 22), THttpStatus::Refused},
      {"", THttpStatus::Failed},
      {"  \r\n", THttpStatus::Failed},
  };
  for (const Case& c : cases) {
    const platform::THttpResponse r = platform::HttpGet(c.url);
    EXPECT_EQ(r.status, c.status) << c.url << ": " << r.error;
    EXPECT_TRUE(r.body.empty()) << c.url;
  }
  // Surrounding blanks and line breaks are not part of the URL.
  EXPECT_EQ(platform::HttpGet(" " + server.Url("/target") + "\r\n").body, "the target");
}

TEST(HttpClient, BodiesPastTheCapAreRefusedNotTruncated) {
  TLocalServer server;
  // With maxBytes 1024, a body of exactly 1024 bytes must pass with and without Content-Length.
  // 1025 bytes with a length, and 200000 bytes without one, must both give TooLarge and an empty
  // body rather than the first 1024 bytes.
  const std::string exact(1024, 'x'), over(1025, 'y'), big(200000, 'z');
  server.Serve("/exact", exact);
  server.Serve("/over", over);
  server.Serve("/over-unsized", big, false);
  server.Serve("/fine-unsized", exact, false);
  platform::THttpOptions o;
  o.maxBytes = 1024;

  EXPECT_EQ(platform::HttpGet(server.Url("/exact"), o).body, exact);
  EXPECT_EQ(platform::HttpGet(server.Url("/fine-unsized"), o).body, exact);
  for (const char* path : {"/over", "/over-unsized"}) {
    const platform::THttpResponse r = platform::HttpGet(server.Url(path), o);
    EXPECT_EQ(r.status, THttpStatus::TooLarge) << path << ": " << r.error;
    EXPECT_TRUE(r.body.empty()) << path;
  }
  // The default cap is 64 << 20 = 67108864 bytes.
  EXPECT_EQ(platform::THttpOptions{}.maxBytes, int64_t{64} << 20);
}

TEST(HttpClient, DestroyingASilentDownloadCancelsAndPostsNothing) {
  TLocalServer server;
  server.Stall("/slow");
  auto box = std::make_shared<platform::THttpMailbox>();
  // The mailbox is shared: the test keeps its own reference so it can count posts after the
  // download is gone; 7 is the tag the download would post under.
  auto download = std::make_unique<platform::THttpDownload>(server.Url("/slow"), box, 7);
  ASSERT_TRUE(server.WaitForHit("/slow"));
  // After the hit, the route has sent "partial" and 993 promised bytes are still missing.
  std::this_thread::sleep_for(20ms);  // the worker is waiting for the rest of the body
  const auto start = Clock::now();
  download.reset();
  // Destruction must cut the blocked read short (under 100 ms) and must not post a result for the
  // cancelled request.
  EXPECT_LT(Clock::now() - start, 100ms);
  EXPECT_EQ(box->Count(), 0u);
}

TEST(HttpClient, ASilentServerFailsTheDownloadAfterTheStallTime) {
  TLocalServer server;
  // The mute stall sends no headers at all, so only the one-second stall limit can end the
  // request.
  server.Stall("/slow", true);
  platform::THttpOptions o;
  o.stallSeconds = 1;
  const platform::THttpResponse r = platform::HttpGet(server.Url("/slow"), o);
  EXPECT_EQ(r.status, THttpStatus::Failed) << r.error;
  EXPECT_TRUE(r.body.empty());
}

TEST(HttpClient, MailboxDropsByTagAndKeepsOrder) {
  platform::THttpMailbox box;
  // Tags 1, 2, 1, 3 are posted, each with its tag as the body. Drop(1) must remove both tag-1
  // entries, leaving 2 then 3 in posting order. TakeAll must empty the box.
  for (uint64_t tag : {1u, 2u, 1u, 3u}) {
    platform::THttpResponse r;
    r.body = std::to_string(tag);
    box.Post(tag, r);
  }
  box.Drop(1);
  const auto entries = box.TakeAll();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].tag, 2u);
  EXPECT_EQ(entries[1].response.body, "3");
  EXPECT_EQ(box.Count(), 0u);
}

// ---- EUC-JP text

TEST(HttpText, EucJpBecomesCodePage932) {
  struct Case {
    std::string euc, cp932;
  };
  const Case cases[] = {
      {"abc", "abc"},
      {std::string("a\0b", 3), "a b"},                     // byte 0 is a blank
      {"\x01\x7F\x80\xFF", "\x01\x7F\x80\xFF"},           // 1..128 and 255 stay
      {"\xA4\xA2", "\x82\xA0"},                           // hiragana a
      {"\xB4\xC1", "\x8A\xBF"},                           // a kanji of row 20
      {"\xA5\xA2\xA1\xA2\xA1\xBC", "\x83\x41\x81\x41\x81\x5B"},  // katakana a, comma, long vowel
      {"\xF4\xA6", "\xEA\xA4"},                           // the last JIS row in use
      {"\xFE\xFE", "\xEF\xFC"},                           // the last code of the table
      {"\x8E\xB1", "\xB1"},                               // half-width kana a
      {"\x8E\x81", "?"},                                  // would leave a lone lead byte
      {std::string("\x8E\0", 2), " "},
      {"\xA4\x20", "?"},                                  // no JIS X 0208 code
      {"\x81\xA1", "?"},
      {"ab\xA4", "ab"},                                   // a pair cut by the end
      {"ab\x8E", "ab"},
  };
  // PrintToString prints the failing input with escapes, because the raw bytes would not be
  // readable in the message.
  for (const Case& c : cases) EXPECT_EQ(EucJpToCp932(c.euc), c.cp932) << testing::PrintToString(c.euc);
}

TEST(HttpText, EveryJisCodeHasItsOwnValidDoubleByteForm) {
  std::set<std::string> seen;
  for (int j1 = 0x21; j1 <= 0x7E; ++j1) {
    for (int j2 = 0x21; j2 <= 0x7E; ++j2) {
      const std::string euc{static_cast<char>(j1 | 0x80), static_cast<char>(j2 | 0x80)};
      const std::string s = EucJpToCp932(euc);
      ASSERT_EQ(s.size(), 2u) << j1 << "," << j2;
      const auto lead = static_cast<uint8_t>(s[0]), trail = static_cast<uint8_t>(s[1]);
      EXPECT_TRUE(sjis::IsLeadByte(lead)) << j1 << "," << j2;
      EXPECT_TRUE(trail >= 0x40 && trail <= 0xFC && trail != 0x7F) << j1 << "," << j2;
      seen.insert(s);
    }
  }
  EXPECT_EQ(seen.size(), 94u * 94u);
}

TEST(HttpText, LinesJoinWithByteOne) {
  // CRLF, LF and CR each become one byte 1, and the final break leaves nothing at the end. The
  // second case shows that an empty line gives two separators in a row and that the EUC-JP text is
  // converted as well.
  EXPECT_EQ(HttpResultText("a\r\nb\nc\rd\n"), "a\x01" "b\x01" "c\x01" "d");
  EXPECT_EQ(HttpResultText("\xA4\xA2\n\n\xA4\xA2"), "\x82\xA0\x01\x01\x82\xA0");
  EXPECT_EQ(HttpResultText(""), "");
}

// ---- The component

struct Rig {
  // scene is declared after server, so it is destroyed first, ending its downloads while the
  // server is still running.
  TLocalServer server;
  TQuboBaseList scene{nullptr, 64, 64};

  // The handler is stored in PR_ONPLAYEND; the tests then expect each finished download to queue
  // "handler@name", e.g. "done.qsb@web".
  TQuboHttp* Make(const std::string& name, const std::string& handler = "done.qsb") {
    auto* h = dynamic_cast<TQuboHttp*>(scene.CreateKind(LT_HTTP));
    EXPECT_NE(h, nullptr);
    h->SetName(name);
    TPropValue v;
    v.type = PT_STR;
    v.s = handler;
    SetPropValue(*h, PR_ONPLAYEND, v);
    return h;
  }
  static std::string Get(TQuboObject& o, TPropId id) {
    TPropValue v;
    GetPropValue(o, id, v);
    return v.s;
  }
  static void Set(TQuboObject& o, TPropId id, const std::string& s) {
    TPropValue v;
    v.type = PT_STR;
    v.s = s;
    SetPropValue(o, id, v);
  }
  // Waits (without ticking) until a response of the scene's downloads is waiting.
  static bool WaitForResponse(const TQuboHttp& h) {
    // Polls every 2 ms for at most 5 s without calling Tick, so a waiting response is still
    // undelivered when this returns true.
    for (auto end = Clock::now() + 5s; Clock::now() < end; std::this_thread::sleep_for(2ms)) {
      if (h.ResponseWaiting()) return true;
    }
    return false;
  }
};

TEST(HttpComponent, ResultAndEventArriveOnTheTickAfterTheDownload) {
  Rig rig;
  rig.server.Serve("/euc", "\xA4\xA2\xA4\xA4\r\nline 2\n");
  TQuboHttp* h = rig.Make("web");
  Rig::Set(*h, PR_SOURCE, rig.server.Url("/euc"));
  // Setting PR_SOURCE starts the download at once, and PR_SOURCE reads back the same URL.
  EXPECT_TRUE(h->Downloading());
  EXPECT_EQ(Rig::Get(*h, PR_SOURCE), rig.server.Url("/euc"));

  ASSERT_TRUE(Rig::WaitForResponse(*h));
  // Finished on the worker, not yet on the main thread: nothing shows.
  EXPECT_EQ(Rig::Get(*h, PR_TEXT), "");
  EXPECT_TRUE(rig.scene.Events().Entries().empty());
  EXPECT_TRUE(h->Downloading());

  // The first tick delivers: the EUC-JP pair becomes code page 932, the CRLF becomes byte 1, the
  // trailing LF is dropped, and a single PR_ONPLAYEND event is queued.
  rig.scene.Tick();
  EXPECT_FALSE(h->Downloading());
  EXPECT_EQ(QueuedEvents(rig.scene), Strings{"done.qsb@web"});
  EXPECT_EQ(rig.scene.Events().Entries()[0].eventId, PR_ONPLAYEND);
  EXPECT_EQ(Rig::Get(*h, PR_TEXT), "\x82\xA0\x82\xA2\x01line 2");
  rig.scene.Tick();
  EXPECT_EQ(rig.scene.Events().Entries().size(), 1u);  // once per download
}

TEST(HttpComponent, BangTakesAnotherComponentsFinishedResultAsTheUrl) {
  Rig rig;
  rig.server.Serve("/target", "found it");
  // The body of /where is the /target URL plus CRLF; Result() keeps those bytes unconverted.
  rig.server.Serve("/where", rig.server.Url("/target") + "\r\n");
  TQuboHttp* a = rig.Make("a");
  TQuboHttp* b = rig.Make("b");
  TQuboHttp* c = rig.Make("c");
  Rig::Set(*a, PR_SOURCE, rig.server.Url("/where"));
  ASSERT_TRUE(Rig::WaitForResponse(*a));
  // Because a's response has not been delivered by a tick yet, "!a" resolves to no URL; b then
  // ends as Failed with an empty result but still queues its event.
  Rig::Set(*b, PR_SOURCE, "!a");  // a's result is not delivered yet: no URL
  EXPECT_EQ(b->Url(), "");
  rig.scene.Tick();
  ASSERT_EQ(a->Result(), rig.server.Url("/target") + "\r\n");

  Rig::Set(*c, PR_SOURCE, "!a");
  // PR_SOURCE reads back a's raw result with the CRLF. The client drops surrounding blanks, as the
  // first client test shows, so the fetch still reaches /target.
  EXPECT_EQ(Rig::Get(*c, PR_SOURCE), rig.server.Url("/target") + "\r\n");
  // Ticks until neither b nor c is downloading, for at most 5 s.
  for (auto end = Clock::now() + 5s; (b->Downloading() || c->Downloading()) && Clock::now() < end;) {
    std::this_thread::sleep_for(2ms);
    rig.scene.Tick();
  }
  EXPECT_EQ(Rig::Get(*c, PR_TEXT), "found it");
  EXPECT_EQ(b->Result(), "");
  EXPECT_EQ(b->LastStatus(), THttpStatus::Failed);
  Strings events = QueuedEvents(rig.scene);
  std::sort(events.begin(), events.end());  // b and c end in either order
  EXPECT_EQ(events, (Strings{"done.qsb@a", "done.qsb@b", "done.qsb@c"}));

  // A name that matches no component yields no URL.
  Rig::Set(*b, PR_SOURCE, "!nobody");
  EXPECT_EQ(b->Url(), "");
  Rig::Set(*a, PR_SOURCE, "!a");  // its own result is emptied first
  EXPECT_EQ(a->Url(), "");
}

TEST(HttpComponent, DestroyingDuringASlowReplyReturnsAtOnce) {
  Rig rig;
  rig.server.Stall("/slow");
  rig.server.Serve("/fast", "fast");
  TQuboHttp* h = rig.Make("slow");
  Rig::Set(*h, PR_SOURCE, rig.server.Url("/slow"));
  // While a download runs, a new source is ignored: Url() stays /slow and /fast is never
  // requested.
  Rig::Set(*h, PR_SOURCE, rig.server.Url("/fast"));  // ignored while the download runs
  EXPECT_EQ(h->Url(), rig.server.Url("/slow"));
  ASSERT_TRUE(rig.server.WaitForHit("/slow"));
  std::this_thread::sleep_for(20ms);
  const auto start = Clock::now();
  // Destroying the component must cancel the stalled reply in under 100 ms. The tick after it must
  // queue no event.
  rig.scene.Destroy(h);
  EXPECT_LT(Clock::now() - start, 100ms);
  EXPECT_EQ(rig.server.Hits("/fast"), 0);
  rig.scene.Tick();
  EXPECT_TRUE(rig.scene.Events().Entries().empty());
}

TEST(HttpComponent, ResponsesOfScrappedOrDestroyedComponentsAreDropped) {
  Rig rig;
  rig.server.Serve("/text", "text");
  TQuboHttp* keeper = rig.Make("keeper");
  TQuboHttp* gone = rig.Make("gone");
  TQuboHttp* late = rig.Make("late");
  Rig::Set(*keeper, PR_SOURCE, "");  // fails at once, but gives the scene its mailbox
  Rig::Set(*gone, PR_SOURCE, rig.server.Url("/text"));
  Rig::Set(*late, PR_SOURCE, rig.server.Url("/text"));
  // Waits until both /text requests have reached the server, then 50 ms more so their replies can
  // arrive before the components go away.
  for (auto end = Clock::now() + 5s; Clock::now() < end && rig.server.Hits("/text") < 2;) std::this_thread::sleep_for(2ms);
  std::this_thread::sleep_for(50ms);
  gone->Scrap();            // ticked no more; keeper's tick must not deliver to it
  rig.scene.Destroy(late);  // its response leaves with it
  // The successor must not receive late's response, even if it reuses late's slot.
  TQuboHttp* successor = rig.Make("successor");  // may take late's slot, never its handle
  rig.scene.Tick();
  // Of the four components, only keeper's failed download produces an event.
  EXPECT_EQ(QueuedEvents(rig.scene), Strings{"done.qsb@keeper"});
  EXPECT_EQ(successor->Result(), "");
  EXPECT_FALSE(keeper->ResponseWaiting());
  EXPECT_EQ(rig.scene.FindObject("gone"), nullptr);
}

TEST(HttpComponent, AFailedOrOversizedDownloadEndsWithAnEmptyResult) {
  Rig rig;
  rig.server.Serve("/big", std::string(100, 'x'));
  rig.server.Redirect("/to-file", "file:///etc/hostname");
  TQuboHttp* big = rig.Make("big");
  TQuboHttp* file = rig.Make("file");
  platform::THttpOptions o;
  // The 100-byte body exceeds the 16-byte cap of big's own options, while file is refused by the
  // file: redirect.
  o.maxBytes = 16;
  big->SetOptions(o);
  Rig::Set(*big, PR_SOURCE, rig.server.Url("/big"));
  Rig::Set(*file, PR_SOURCE, rig.server.Url("/to-file"));
  for (auto end = Clock::now() + 5s; (big->Downloading() || file->Downloading()) && Clock::now() < end;) {
    std::this_thread::sleep_for(2ms);
    rig.scene.Tick();
  }
  EXPECT_EQ(big->LastStatus(), THttpStatus::TooLarge);
  EXPECT_EQ(file->LastStatus(), THttpStatus::Refused);
  EXPECT_EQ(Rig::Get(*big, PR_TEXT), "");
  EXPECT_EQ(Rig::Get(*file, PR_TEXT), "");
  // Each failed download still queues one event.
  EXPECT_EQ(rig.scene.Events().Entries().size(), 2u);  // the script still learns that it ended
}

TEST(HttpComponent, RecordIsTheObjectRecordAndRoundTripsThroughTheScene) {
  Rig rig;
  rig.server.Serve("/x", "x");
  TQuboHttp* h = rig.Make("web");
  h->SetPriority(5);
  h->SetTag("tag");
  Rig::Set(*h, PR_SOURCE, rig.server.Url("/x"));

  TKoMemoryStream own;
  RecordWriter ow(own);
  h->SaveToStream(ow);
  TKoMemoryStream expected;
  RecordWriter ew(expected);
  // The expected record is name, priority 5, 0, tag: the running download's URL is not written.
  ew.String("web"), ew.I32(5), ew.I32(0), ew.String("tag");
  EXPECT_EQ(own.Bytes(), expected.Bytes());

  TKoMemoryStream saved;
  RecordWriter sw(saved);
  rig.scene.SaveToStream(sw);
  saved.SetPosition(0);
  TQuboBaseList loaded(nullptr, 64, 64);
  RecordReader sr(saved);
  // The loaded component has its priority and tag but no URL and no download. Saving the loaded
  // scene must give the same bytes as the first save.
  loaded.LoadFromStream(sr, 144);
  auto* back = dynamic_cast<TQuboHttp*>(loaded.FindObject("web"));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->Priority(), 5);
  EXPECT_EQ(back->Tag(), "tag");
  EXPECT_EQ(back->Url(), "");
  EXPECT_FALSE(back->Downloading());
  TKoMemoryStream again;
  RecordWriter aw(again);
  loaded.SaveToStream(aw);
  EXPECT_EQ(again.Bytes(), saved.Bytes());
}

}  // namespace
}  // namespace qubo
