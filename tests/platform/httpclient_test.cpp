// The HTTP client against a small HTTP server on 127.0.0.1 run by the test: schemes and
// redirects, the body cap, cancelling a silent download, the stall time, the mailbox.

#include "platform/httpclient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "testkit/localserver.h"

namespace qubo {
namespace {

using namespace std::chrono_literals;
using platform::THttpStatus;
using testkit::TLocalServer;
using Clock = std::chrono::steady_clock;

TEST(HttpClient, OnlyHttpAndHttpsAreFetchedFirstAndByRedirect) {
  TLocalServer server;
  server.Serve("/target", "the target");
  // One redirect stays on http and the others point at file and ftp URLs, so a redirect must pass
  // the same scheme check as a first request.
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
  // Redirects into other schemes and the same URLs fetched directly must all be Refused, while
  // empty and blank-only input is Failed. The explicit length of 22 keeps the NUL and the trailing
  // "file" in the string.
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
    // No failed or refused fetch may return any body.
    EXPECT_TRUE(r.body.empty()) << c.url;
  }
  // Surrounding blanks and line breaks are not part of the URL.
  EXPECT_EQ(platform::HttpGet(" " + server.Url("/target") + "\r\n").body, "the target");
}

TEST(HttpClient, BodiesPastTheCapAreRefusedNotTruncated) {
  TLocalServer server;
  // exact sits at the cap of 1024 and over is one byte past it. The paths ending in -unsized pass
  // false as Serve's third argument.
  const std::string exact(1024, 'x'), over(1025, 'y'), big(200000, 'z');
  server.Serve("/exact", exact);
  server.Serve("/over", over);
  server.Serve("/over-unsized", big, false);
  server.Serve("/fine-unsized", exact, false);
  platform::THttpOptions o;
  o.maxBytes = 1024;

  // The cap is inclusive: 1024 bytes pass, and 1025 give TooLarge with an empty body instead of a
  // truncated one.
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
  // Tag 7 is the key this download would post under in the mailbox.
  auto download = std::make_unique<platform::THttpDownload>(server.Url("/slow"), box, 7);
  // Waiting for the hit makes the reset below happen mid-transfer rather than before the request.
  ASSERT_TRUE(server.WaitForHit("/slow"));
  std::this_thread::sleep_for(20ms);  // the worker is waiting for the rest of the body
  const auto start = Clock::now();
  download.reset();
  // Destruction must not wait for the silent server, and the cancelled download must post nothing.
  EXPECT_LT(Clock::now() - start, 100ms);
  EXPECT_EQ(box->Count(), 0u);
}

TEST(HttpClient, ASilentServerFailsTheDownloadAfterTheStallTime) {
  TLocalServer server;
  server.Stall("/slow", true);
  platform::THttpOptions o;
  // A one-second stall time keeps the test short; the silent server must then give Failed and no
  // body.
  o.stallSeconds = 1;
  const platform::THttpResponse r = platform::HttpGet(server.Url("/slow"), o);
  EXPECT_EQ(r.status, THttpStatus::Failed) << r.error;
  EXPECT_TRUE(r.body.empty());
}

TEST(HttpClient, MailboxDropsByTagAndKeepsOrder) {
  platform::THttpMailbox box;
  // Each response's body is its tag, so entries can be told apart after Drop.
  for (uint64_t tag : {1u, 2u, 1u, 3u}) {
    platform::THttpResponse r;
    r.body = std::to_string(tag);
    box.Post(tag, r);
  }
  // Drop(1) removes both tag-1 entries; 2 and 3 stay in the order they were posted.
  box.Drop(1);
  const auto entries = box.TakeAll();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].tag, 2u);
  EXPECT_EQ(entries[1].response.body, "3");
  // TakeAll leaves the mailbox empty.
  EXPECT_EQ(box.Count(), 0u);
}

}  // namespace
}  // namespace qubo
