// What becomes of requests when the network or the server does not do its part.

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <doctest/doctest.h>
#include <unistd.h>

#include "dovi/fixture.h"

using kesu_test::CountOf;
using kesu_test::Endpoint;
using kesu_test::Exchange;
using kesu_test::HeldLookups;
using kesu_test::IterateUntil;
using kesu_test::kOk;
using kesu_test::ScopedSettings;
using kesu_test::ScriptedReply;
using kesu_test::ScriptedServer;
using kesu_test::Settle;
using kesu_test::TextOf;
using namespace std::string_literals;

namespace {

constexpr auto kKeepOpen = ScriptedReply::Then::kKeepOpen;
constexpr auto kClose = ScriptedReply::Then::kClose;
constexpr auto kReset = ScriptedReply::Then::kReset;

/// Room for the largest body, its copy and what holds it while it grows.
constexpr long kMostMegabytes = 32;
constexpr std::size_t kEndless = static_cast<std::size_t>(-1);

const std::string kChunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
const std::string kHeldHost = "http://"s + HeldLookups::kName;

std::string Head(const std::string& content_length) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + content_length + "\r\n\r\n";
}

std::string Repeated(const std::string& text, int count) {
  std::string all;
  for (int i = 0; i < count; ++i) all += text;
  return all;
}

long ResidentMegabytes() {
  long size = 0;
  long resident = 0;
  std::ifstream("/proc/self/statm") >> size >> resident;
  return resident * sysconf(_SC_PAGESIZE) / (1 << 20);
}

/// Exchanges of one factory, all started.
class Crowd {
 public:
  Crowd(DoviHttpRequestFactory* factory, int count) {
    for (int i = 0; i < count; ++i) {
      exchanges_.push_back(std::make_unique<Exchange>(factory, "request"));
      REQUIRE(exchanges_.back()->Start() == 0);
    }
  }
  /// How many have ended so; waits for all to end.
  long Count(const std::string& outcome) {
    const auto has_ended = [](const auto& exchange) { return exchange->HasEnded(); };
    const auto is_so = [&](const auto& exchange) { return exchange->Outcome() == outcome; };
    REQUIRE(IterateUntil([&] { return std::ranges::all_of(exchanges_, has_ended); }));
    return std::ranges::count_if(exchanges_, is_so);
  }

 private:
  std::vector<std::unique_ptr<Exchange>> exchanges_;
};

}  // namespace

TEST_CASE("what a response leads to, in bounded memory") {
  // 64 KiB in which each byte differs from its neighbours.
  std::string pattern(1 << 16, ' ');
  for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<char>(i % 251);
  const struct {
    ScriptedReply reply;
    std::string outcome;
  } cases[] = {
      {{Head("5") + "he\0lo"s}, "completed 200 he\0lo"s},
      {{Head("1") + "x"}, "completed 200 x"},
      // Chunks, and a body up to the end of the connection, are not delivered.
      {{kChunked + "2\r\nhi\r\n0\r\n\r\n"}, "completed 200 "},
      {{"HTTP/1.0 200 OK\r\n\r\nhello", kClose}, "completed 200 "},
      {{"HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok", kClose}, "completed 200 ok"},
      {{"HTTP/1.1 201 Created\r\nContent-Length: 2\r\n\r\nok"}, "failed 201 ok"},
      {{"HTTP/1.1 500 Oops\r\nContent-Length: 3\r\n\r\nbad"}, "failed 500 bad"},
      // Shorter and longer than announced. An int holds neither 2^32 + 2 nor 2^31.
      {{Head("10") + "hello", kClose}, "completed 200 hello (closed-early)"},
      {{Head("4294967298") + "hello", kClose}, "completed 200 hello (closed-early)"},
      {{Head("2147483648") + "hello", kClose}, "completed 200 hello (closed-early)"},
      {{Head("2") + "hello"}, "completed 200 he"},
      // No number, or not one.
      {{Head("-1") + "hello", kClose}, "completed 200  (other)"},
      {{Head("9223372036854775808") + "hello", kClose}, "completed 200 "},
      {{Head("5\r\nContent-Length: 2") + "hello", kClose}, "completed 200 he"},
      // No HTTP, or an old one.
      {{"", kClose}, "failed 0  (closed-early)"},
      {{"", kReset}, "failed 0  (closed-early)"},
      {{"220 mail.invalid ESMTP\r\n", kClose}, "failed 0  (other)"},
      {{"<html>hello</html>", kClose}, "failed 0  (other)"},
      {{"\0\xff\0\xff\r\n\r\n"s, kClose}, "failed 0  (other)"},
      // Without end: a body, a header, headers, chunks, interim responses.
      {{Head("8388608"), kKeepOpen, 0, pattern, 128}, "completed 200 " + Repeated(pattern, 128)},
      {{Head("8388609") + "x", kKeepOpen, 0, pattern, 128}, "failed 200  (too-large)"},
      {{kChunked, kClose, 0, "10000\r\n" + pattern + "\r\n", 1024}, "failed 200  (too-large)"},
      {{"HTTP/1.1 200 OK\r\nX: ", kKeepOpen, 0, pattern.substr(32, 64), kEndless},
       "failed 200  (too-large)"},
      {{"HTTP/1.1 200 OK\r\n", kKeepOpen, 0, Repeated("X: y\r\n", 999), kEndless},
       "failed 200  (too-large)"},
      {{"", kKeepOpen, 0, Repeated("HTTP/1.1 100 Continue\r\n\r\n", 999), kEndless},
       "failed 100  (too-large)"},
  };
  ScriptedServer server;
  const ScopedSettings settings(server.host());
  for (const auto& c : cases) {
    for (const std::size_t piece_size : {0u, 1u, 7u}) {
      if (piece_size > 0 && c.reply.tail_count > 0) continue;
      CAPTURE(c.reply.bytes);
      CAPTURE(piece_size);
      ScriptedReply reply = c.reply;
      reply.piece_size = piece_size;
      server.Reply(reply);
      // Each with connections of its own: some replies leave theirs unusable.
      DoviHttpRequestFactory factory;
      Exchange exchange(&factory, "request");
      const long before = ResidentMegabytes();
      long peak = before;
      REQUIRE(exchange.Start() == 0);
      REQUIRE(IterateUntil([&] {
        peak = std::max(peak, ResidentMegabytes());
        return exchange.HasEnded();
      }));
      CHECK(peak - before < kMostMegabytes);
      CHECK(exchange.Outcome() == c.outcome);
    }
  }
}

TEST_CASE("an exchange that is stuck ends with its cancellation, its time-out or its connection") {
  enum Peer { kServer, kHeldName, kDeaf };
  const struct {
    std::string place;
    Peer peer;
    std::string answer;
    std::string outcome;
  } cases[] = {
      {"looking up the name", kHeldName, "", "failed 0 "},
      {"sending", kDeaf, "", "failed 0 "},
      {"connecting, behind that one", kDeaf, "", "failed 0 "},
      {"waiting", kServer, "", "failed 0 "},
      {"in the status line", kServer, "HTTP/1.1 20", "failed 0 "},
      {"in the headers", kServer, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nX", "completed 200 "},
      {"behind the headers", kServer, Head("5"), "completed 200 "},
      {"in the body", kServer, Head("5") + "he", "completed 200 he"},
      {"in a chunk", kServer, kChunked + "5\r\nhe", "completed 200 "},
  };
  enum class End { kCancel, kTimeOut, kClose, kReset };
  for (const End end : {End::kCancel, End::kTimeOut, End::kClose, End::kReset}) {
    const HeldLookups held;
    Endpoint endpoint;
    // Cancelled before or behind its start, a request is never heard of.
    Exchange idle(&endpoint.factory, "idle");
    if (end == End::kCancel) REQUIRE(idle.Start() == 0);
    idle.Cancel();
    auto deaf = std::make_unique<ScriptedServer>(ScriptedServer::kDeaf);
    const std::string hosts[] = {endpoint.server.host(), kHeldHost, deaf->host()};
    const auto then = end == End::kClose ? kClose : end == End::kReset ? kReset : kKeepOpen;
    std::vector<std::unique_ptr<Exchange>> exchanges;
    std::size_t arrived = 0;
    for (const auto& c : cases) {
      const ScopedSettings settings(hosts[c.peer], "", 0, end == End::kTimeOut ? 2000 : 0);
      const std::string body(c.peer == kDeaf ? 8 << 20 : 1, 'x');
      exchanges.push_back(std::make_unique<Exchange>(&endpoint.factory, body));
      // Without an interim response curl would wait before it sends a large body.
      exchanges.back()->request->SetHttpRequestHeader(kesu_test::ViewOf("Expect"), {});
      if (c.peer == kServer) endpoint.server.Reply({c.answer, then});
      REQUIRE(exchanges.back()->Start() == 0);
      arrived += c.peer == kServer;
      REQUIRE(IterateUntil([&] { return endpoint.server.requests().size() == arrived; }));
    }
    Settle();
    if (end == End::kReset) deaf.reset();
    for (std::size_t i = 0; i < exchanges.size(); ++i) {
      CAPTURE(static_cast<int>(end));
      CAPTURE(cases[i].place);
      const Peer peer = cases[i].peer;
      if (end == End::kCancel) {
        CHECK(exchanges[i]->Outcome() == "");
        exchanges[i]->Cancel();
        endpoint.RunAnotherExchange();
      } else if (end == End::kTimeOut || peer == kServer || (end == End::kReset && peer == kDeaf)) {
        REQUIRE(IterateUntil([&] { return exchanges[i]->HasEnded(); }));
        // When it is reset, nobody listens any more to the one that is not yet connected.
        const bool is_refused = end == End::kReset && i == 2;
        const std::string error = end == End::kTimeOut ? " (timed-out)"
                                  : is_refused         ? " (connection-refused)"
                                                       : " (closed-early)";
        CHECK(exchanges[i]->Outcome() == cases[i].outcome + error);
      }
    }
    CHECK_FALSE(idle.HasEnded());
    // The loop has not waited for the name server.
    CHECK(CountOf("task") == 2);
  }
}

TEST_CASE("a connection that does not come about") {
  const HeldLookups held;
  const ScriptedServer deaf(ScriptedServer::kDeaf);
  const std::string refusing_host = kesu_test::RefusingHost();
  const struct {
    std::string host;
    std::string proxy;
    std::string kind;
    std::string text;
  } cases[] = {
      {refusing_host, "", "connection-refused", ": Connection refused"},
      {deaf.host(), "", "timed-out", ": Failed to connect to 127.0.0.1 port "},
      {kHeldHost, "", "timed-out", ":80: Resolving timed out after "},
      {"http://-bad-.invalid:99", "", "cannot-resolve", ": Could not resolve host: -bad-.invalid"},
      {"https" + refusing_host.substr(4), "", "connection-refused", ": Connection refused"},
      {"http://a.invalid", "http://me:secret@" + refusing_host.substr(7), "connection-refused",
       ":80 through " + refusing_host.substr(7) + ": Connection refused"},
      {"http://a.invalid", "http://me:secret@-bad-.invalid:1", "cannot-resolve",
       ":80 through -bad-.invalid:1: Could not resolve proxy: -bad-.invalid"},
  };
  for (const auto& [host, proxy, kind, text] : cases) {
    CAPTURE(host);
    Endpoint endpoint;
    const ScopedSettings settings(host, proxy, 50);
    // The first may be the one whose connection stands.
    Exchange first(&endpoint.factory, "first");
    REQUIRE(first.Start() == 0);
    Settle();
    Exchange exchange(&endpoint.factory, "request");
    exchange.Run();
    CHECK(exchange.Outcome() == "failed 0  (" + kind + ")");
    const std::string told = TextOf(exchange.request->last_transport_error().text);
    CAPTURE(told);
    CHECK(told.starts_with(host.substr(host.find("//") + 2) + text));
  }
}

TEST_CASE("connections that are kept for the next POST") {
  const std::string moved = "HTTP/1.1 307 Moved\r\nContent-Length: 0\r\nLocation: /x\r\n\r\n";
  const ScriptedReply closed = {"", kClose};
  const ScriptedReply stale = {kOk, kKeepOpen, 0, "HTTP/1.1 408 No\r\nContent-Length: 0\r\n\r\n",
                               1};
  const ScriptedReply unsolicited = {kOk, kKeepOpen, 0, Head("3") + "bad", 1};
  enum Between { kNothing, kNetworkChange, kTimeOut };
  const struct {
    std::string what;
    /// So many at once before it, each on its connection.
    int kept;
    ScriptedReply to_kept;
    Between between;
    std::vector<ScriptedReply> replies;
    std::string outcome;
    int new_connections;
  } cases[] = {
      {"used again", 1, {kOk}, kNothing, {{kOk}}, "completed 200 ok", 0},
      {"closed before", 1, {kOk, kClose}, kNothing, {{kOk}}, "completed 200 ok", 1},
      {"reset before", 1, {kOk, kReset}, kNothing, {{kOk}}, "completed 200 ok", 1},
      // When a connection that was used before ends without a whole status line, the POST is sent
      // once more, on a new connection: the service may see it twice.
      {"closed under it", 1, {kOk}, kNothing, {closed, {kOk}}, "completed 200 ok", 1},
      {"reset under it", 1, {kOk}, kNothing, {{"", kReset}, {kOk}}, "completed 200 ok", 1},
      {"both closed under it", 1, {kOk}, kNothing, {closed, closed}, "failed 0  (closed-early)", 1},
      {"in the status line",
       1,
       {kOk},
       kNothing,
       {{"HTTP/1.1 2", kClose}, {kOk}},
       "completed 200 ok",
       1},
      {"behind it", 1, {kOk}, kNothing, {{"HTTP/1.1 500 Oops\r\n", kClose}}, "failed 500 ", 0},
      {"seven to choose from", 7, {kOk}, kNothing, {closed, closed}, "failed 0  (closed-early)", 1},
      {"behind a redirect",
       7,
       {kOk},
       kNothing,
       {{moved}, closed, closed},
       "failed 307  (closed-early)",
       0},
      // What waits there is no answer to what is asked next.
      {"408 waits", 1, stale, kNothing, {{kOk}}, "completed 200 ok", 1},
      {"408 waits on each", 7, stale, kNothing, {{kOk}}, "completed 200 ok", 1},
      {"200 waits", 1, unsolicited, kNothing, {{kOk}}, "completed 200 ok", 1},
      {"other network", 7, {kOk}, kNetworkChange, {{kOk}}, "completed 200 ok", 1},
      // A time-out of one speaks against all.
      {"time-out", 7, {kOk}, kTimeOut, {{kOk}}, "completed 200 ok", 1},
  };
  for (const auto& c : cases) {
    CAPTURE(c.what);
    Endpoint endpoint;
    ScriptedServer& server = endpoint.server;
    Crowd kept(&endpoint.factory, c.kept);
    const auto count = static_cast<std::size_t>(c.kept);
    REQUIRE(IterateUntil([&] { return server.requests().size() == count; }));
    for (int i = 0; i < c.kept; ++i) server.Reply(c.to_kept);
    CHECK(kept.Count("completed 200 ok") == c.kept);
    Settle();
    if (c.between == kNetworkChange) endpoint.factory.NetworkHasChanged();
    if (c.between == kTimeOut) {
      const ScriptedServer deaf(ScriptedServer::kDeaf);
      const ScopedSettings settings(deaf.host(), "", 0, 50);
      Exchange late(&endpoint.factory, "late");
      late.Run();
    }
    for (const ScriptedReply& reply : c.replies) server.Reply(reply);
    Exchange exchange(&endpoint.factory, "second");
    exchange.Run();
    CHECK(exchange.Outcome() == c.outcome);
    CHECK(server.requests().size() == count + c.replies.size());
    CHECK(server.connection_count() == c.kept + c.new_connections);
    endpoint.RunAnotherExchange();
  }
}

TEST_CASE("64 exchanges at once, and 300 behind them") {
  for (const bool is_answered : {true, false}) {
    Endpoint endpoint;
    const ScopedSettings settings(endpoint.server.host(), "", 0, is_answered ? 0 : 500);
    Crowd crowd(&endpoint.factory, 364);
    if (is_answered) {
      REQUIRE(IterateUntil([&] { return endpoint.server.requests().size() == 64; }));
      Settle();
      for (int i = 0; i < 364; ++i) endpoint.server.Reply({kOk});
    }
    CHECK(crowd.Count(is_answered ? "completed 200 ok" : "failed 0  (timed-out)") == 364);
    if (is_answered) CHECK(endpoint.server.connection_count() == 64);
    endpoint.RunAnotherExchange();
  }
}

TEST_CASE("look-ups that a silent name server leaves behind are bounded") {
  auto held = std::make_unique<HeldLookups>();
  Endpoint endpoint;
  const ScopedSettings settings(kHeldHost + ":" + std::to_string(endpoint.server.port()), "", 30);
  const auto before = CountOf("fd");
  CHECK(Crowd(&endpoint.factory, 60).Count("failed 0  (timed-out)") == 60);
  CHECK(Crowd(&endpoint.factory, 60).Count("failed 0  (cannot-resolve)") == 56);
  Exchange refused(&endpoint.factory, "refused");
  refused.Run();
  CHECK(TextOf(refused.request->last_transport_error().text)
            .ends_with(": too many look-ups of names are without an answer"));
  CHECK(CountOf("task") == 1 + 64);
  CHECK(CountOf("fd") <= before + 2 * 64);
  // An address needs none.
  endpoint.RunAnotherExchange();
  held.reset();
  endpoint.server.Reply({kOk});
  Exchange answered(&endpoint.factory, "answered");
  answered.Run();
  CHECK(answered.Outcome() == "completed 200 ok");
}
