// The HTTP component against a small HTTP server on 127.0.0.1 run by the test: the EUC-JP
// text, "!", the event on the tick after the download, late responses, and the component's
// record.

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

#include "components/httpcomp.h"
#include "components/kinds.h"
#include "platform/httpclient.h"
#include "scene/baselist.h"
#include "scene/propfront.h"
#include "scene/scenekit.h"
#include "support/record.h"
#include "support/sjis.h"
#include "support/stream.h"
#include "testkit/localserver.h"

namespace qubo {
namespace {

using namespace std::chrono_literals;
using platform::THttpStatus;
using testkit::QueuedEvents;
using testkit::TLocalServer;
using Clock = std::chrono::steady_clock;
using Strings = std::vector<std::string>;

// ---- EUC-JP text

TEST(HttpText, EucJpBecomesCodePage932) {
  // Each case pairs an EUC-JP input with the code page 932 bytes that EucJpToCp932 must return for
  // it.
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
  // PrintToString labels a failing case by its input bytes, because many inputs are unprintable.
  for (const Case& c : cases) EXPECT_EQ(EucJpToCp932(c.euc), c.cp932) << testing::PrintToString(c.euc);
}

TEST(HttpText, EveryJisCodeHasItsOwnValidDoubleByteForm) {
  std::set<std::string> seen;
  // All 94 x 94 JIS codes are tried, with each byte running over 0x21..0x7E.
  for (int j1 = 0x21; j1 <= 0x7E; ++j1) {
    for (int j2 = 0x21; j2 <= 0x7E; ++j2) {
      // OR-ing 0x80 moves a JIS byte into the EUC-JP range 0xA1..0xFE; for example 0x24, 0x22
      // becomes 0xA4, 0xA2.
      const std::string euc{static_cast<char>(j1 | 0x80), static_cast<char>(j2 | 0x80)};
      const std::string s = EucJpToCp932(euc);
      ASSERT_EQ(s.size(), 2u) << j1 << "," << j2;
      const auto lead = static_cast<uint8_t>(s[0]), trail = static_cast<uint8_t>(s[1]);
      EXPECT_TRUE(sjis::IsLeadByte(lead)) << j1 << "," << j2;
      // A double-byte trail must lie in 0x40..0xFC and must not be 0x7F.
      EXPECT_TRUE(trail >= 0x40 && trail <= 0xFC && trail != 0x7F) << j1 << "," << j2;
      seen.insert(s);
    }
  }
  // Every output goes into the set, so a size of 94 * 94 = 8836 shows that no two JIS codes share
  // a result.
  EXPECT_EQ(seen.size(), 94u * 94u);
}

TEST(HttpText, LinesJoinWithByteOne) {
  // CRLF, LF and CR each become one 0x01, and the trailing break adds nothing. The literal is
  // split after each \x01 because a hex escape would otherwise swallow the following b, c or d.
  EXPECT_EQ(HttpResultText("a\r\nb\nc\rd\n"), "a\x01" "b\x01" "c\x01" "d");
  // The empty line between two LFs keeps both separators, and the text is converted from EUC-JP as
  // well.
  EXPECT_EQ(HttpResultText("\xA4\xA2\n\n\xA4\xA2"), "\x82\xA0\x01\x01\x82\xA0");
  EXPECT_EQ(HttpResultText(""), "");
}

// ---- The component

struct Rig {
  TLocalServer server;
  TComponentScene scene{nullptr, 64, 64};

  // The component is made through the kind factory, and the dynamic_cast gives null if the factory
  // returns another type. Its name and PR_ONPLAYEND handler make up the queued event string, such
  // as "done.qsb@web".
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
  // Only the string field is returned, so this helper suits string properties only.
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
    // It polls every 2 ms for up to 5 s and never ticks, so a response that has arrived stays
    // undelivered. Callers assert on a false result, which means a timeout.
    for (auto end = Clock::now() + 5s; Clock::now() < end; std::this_thread::sleep_for(2ms)) {
      if (h.ResponseWaiting()) return true;
    }
    return false;
  }
};

TEST(HttpComponent, ResultAndEventArriveOnTheTickAfterTheDownload) {
  Rig rig;
  // The EUC-JP body with a CRLF and a trailing LF exercises conversion and line joining together.
  rig.server.Serve("/euc", "\xA4\xA2\xA4\xA4\r\nline 2\n");
  TQuboHttp* h = rig.Make("web");
  Rig::Set(*h, PR_SOURCE, rig.server.Url("/euc"));
  // Setting the source starts the download at once, without a tick.
  EXPECT_TRUE(h->Downloading());
  EXPECT_EQ(Rig::Get(*h, PR_SOURCE), rig.server.Url("/euc"));

  ASSERT_TRUE(Rig::WaitForResponse(*h));
  // Finished on the worker, not yet on the main thread: nothing shows.
  EXPECT_EQ(Rig::Get(*h, PR_TEXT), "");
  EXPECT_TRUE(rig.scene.Events().Entries().empty());
  EXPECT_TRUE(h->Downloading());

  // The first tick on the main thread delivers the result: Downloading turns false, the text is
  // set and the event is queued.
  rig.scene.Tick();
  EXPECT_FALSE(h->Downloading());
  EXPECT_EQ(QueuedEvents(rig.scene), Strings{"done.qsb@web"});
  EXPECT_EQ(rig.scene.Events().Entries()[0].eventId, PR_ONPLAYEND);
  // Two EUC-JP characters become four CP932 bytes, the CRLF becomes 0x01 and the trailing LF
  // leaves nothing.
  EXPECT_EQ(Rig::Get(*h, PR_TEXT), "\x82\xA0\x82\xA2\x01line 2");
  rig.scene.Tick();
  EXPECT_EQ(rig.scene.Events().Entries().size(), 1u);  // once per download
}

TEST(HttpComponent, BangTakesAnotherComponentsFinishedResultAsTheUrl) {
  Rig rig;
  rig.server.Serve("/target", "found it");
  // The /where body is the /target URL followed by a CRLF, so "!" must accept a result that ends
  // in a line break.
  rig.server.Serve("/where", rig.server.Url("/target") + "\r\n");
  TQuboHttp* a = rig.Make("a");
  TQuboHttp* b = rig.Make("b");
  TQuboHttp* c = rig.Make("c");
  Rig::Set(*a, PR_SOURCE, rig.server.Url("/where"));
  ASSERT_TRUE(Rig::WaitForResponse(*a));
  // Component b ends with Failed and still queues its event, as checked below.
  Rig::Set(*b, PR_SOURCE, "!a");  // a's result is not delivered yet: no URL
  EXPECT_EQ(b->Url(), "");
  rig.scene.Tick();
  // Result keeps the raw body, CRLF included, unlike PR_TEXT.
  ASSERT_EQ(a->Result(), rig.server.Url("/target") + "\r\n");

  Rig::Set(*c, PR_SOURCE, "!a");
  // Reading PR_SOURCE gives the URL that "!a" resolved to, not the "!a" text.
  EXPECT_EQ(Rig::Get(*c, PR_SOURCE), rig.server.Url("/target") + "\r\n");
  // Results arrive only on ticks, so the loop ticks until both downloads end or 5 s pass.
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

  // A name that matches no component also leaves the URL empty.
  Rig::Set(*b, PR_SOURCE, "!nobody");
  EXPECT_EQ(b->Url(), "");
  Rig::Set(*a, PR_SOURCE, "!a");  // its own result is emptied first
  EXPECT_EQ(a->Url(), "");
}

TEST(HttpComponent, DestroyingDuringASlowReplyReturnsAtOnce) {
  Rig rig;
  // Stall keeps /slow from answering, so the download is still running when the component is
  // destroyed.
  rig.server.Stall("/slow");
  rig.server.Serve("/fast", "fast");
  TQuboHttp* h = rig.Make("slow");
  Rig::Set(*h, PR_SOURCE, rig.server.Url("/slow"));
  Rig::Set(*h, PR_SOURCE, rig.server.Url("/fast"));  // ignored while the download runs
  EXPECT_EQ(h->Url(), rig.server.Url("/slow"));
  // The wait for the hit plus 20 ms puts the request in flight before the destroy.
  ASSERT_TRUE(rig.server.WaitForHit("/slow"));
  std::this_thread::sleep_for(20ms);
  const auto start = Clock::now();
  rig.scene.Destroy(h);
  // Destroy must not wait for the stalled reply.
  EXPECT_LT(Clock::now() - start, 100ms);
  // Zero hits on /fast show that the second Set never started a download.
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
  // The loop waits until both downloads reach the server, and the extra 50 ms gives their
  // responses time to come back before the tick.
  for (auto end = Clock::now() + 5s; Clock::now() < end && rig.server.Hits("/text") < 2;) std::this_thread::sleep_for(2ms);
  std::this_thread::sleep_for(50ms);
  gone->Scrap();            // ticked no more; keeper's tick must not deliver to it
  rig.scene.Destroy(late);  // its response leaves with it
  TQuboHttp* successor = rig.Make("successor");  // may take late's slot, never its handle
  rig.scene.Tick();
  // Only keeper's event is queued, because the responses for gone and late are dropped.
  EXPECT_EQ(QueuedEvents(rig.scene), Strings{"done.qsb@keeper"});
  EXPECT_EQ(successor->Result(), "");
  // The tick leaves no response waiting, dropped ones included.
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
  // With a 16-byte limit the 100-byte body ends as TooLarge.
  o.maxBytes = 16;
  big->SetOptions(o);
  Rig::Set(*big, PR_SOURCE, rig.server.Url("/big"));
  Rig::Set(*file, PR_SOURCE, rig.server.Url("/to-file"));
  for (auto end = Clock::now() + 5s; (big->Downloading() || file->Downloading()) && Clock::now() < end;) {
    std::this_thread::sleep_for(2ms);
    rig.scene.Tick();
  }
  EXPECT_EQ(big->LastStatus(), THttpStatus::TooLarge);
  // Following the redirect to a file URL ends as Refused.
  EXPECT_EQ(file->LastStatus(), THttpStatus::Refused);
  EXPECT_EQ(Rig::Get(*big, PR_TEXT), "");
  EXPECT_EQ(Rig::Get(*file, PR_TEXT), "");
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
  // The comma operator runs the writes left to right: name, priority 5, a zero 32-bit field and
  // tag. The record holds no URL or download state.
  ew.String("web"), ew.I32(5), ew.I32(0), ew.String("tag");
  EXPECT_EQ(own.Bytes(), expected.Bytes());

  TKoMemoryStream saved;
  RecordWriter sw(saved);
  rig.scene.SaveToStream(sw);
  // The stream is rewound so the reader starts at the first byte.
  saved.SetPosition(0);
  TComponentScene loaded(nullptr, 64, 64);
  RecordReader sr(saved);
  // The scene is read back as record version 144.
  loaded.LoadFromStream(sr, 144);
  auto* back = dynamic_cast<TQuboHttp*>(loaded.FindObject("web"));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->Priority(), 5);
  EXPECT_EQ(back->Tag(), "tag");
  // Neither the URL nor the running download is restored, because the record holds neither.
  EXPECT_EQ(back->Url(), "");
  EXPECT_FALSE(back->Downloading());
  TKoMemoryStream again;
  RecordWriter aw(again);
  loaded.SaveToStream(aw);
  // Saving the loaded scene must give the same bytes, so a load and save round trip loses nothing.
  EXPECT_EQ(again.Bytes(), saved.Bytes());
}

}  // namespace
}  // namespace qubo
