// What becomes of requests when the network, the server or the process's descriptors do not do
// their part.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include "dovi/fixture.h"

using namespace kesu_test;
using namespace std::string_literals;

namespace {

constexpr auto kKeepOpen = ScriptedReply::Then::kKeepOpen;
constexpr auto kClose = ScriptedReply::Then::kClose;
constexpr auto kReset = ScriptedReply::Then::kReset;

const std::string kChunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
const std::string kHeldHost = "http://"s + HeldLookups::kName;

std::string Head(const std::string& content_length) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + content_length + "\r\n\r\n";
}

/// Exchanges of one factory, all started.
class Crowd {
 public:
  Crowd(DoviHttpRequestFactory* factory, int count) {
    for (int i = 0; i < count; ++i) {
      exchanges_.push_back(std::make_unique<Exchange>(factory));
      REQUIRE(exchanges_.back()->Start() == 0);
    }
  }
  /// How many end so.
  long Count(const std::string& outcome) const {
    return std::ranges::count(exchanges_, outcome, [](const auto& one) { return one->Outcome(); });
  }

 private:
  std::vector<std::unique_ptr<Exchange>> exchanges_;
};

}  // namespace

TEST_CASE("what a response leads to") {
  // Each byte differs from its neighbours.
  std::string pattern, headers, full;
  for (int i = 0; i < 1 << 16; ++i) pattern += static_cast<char>(i % 251);
  for (int i = 0; i < 9999; ++i) headers += "X: y\r\n";
  for (int i = 0; i < 128; ++i) full += pattern;
  const struct {
    ScriptedReply reply;
    std::string outcome;
  } cases[] = {
      {{Head("5") + "he\0lo"s}, "completed 200 he\0lo"s},
      {{Head("1") + "x"}, "completed 200 x"},
      // Chunks, and a body up to the end of the connection, are not delivered.
      {{kChunked + "2\r\nhi\r\n0\r\n\r\n"}, "completed 200 "},
      {{"HTTP/1.0 200 OK\r\n\r\nhello", kClose}, "completed 200 "},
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
      {{"\0\xff\0\xff\r\n\r\n"s, kClose}, "failed 0  (other)"},
      // The longest body, and one byte more. Without end: chunks, a header, headers.
      {{Head("8388608"), kKeepOpen, 0, pattern, 128}, "completed 200 " + full},
      {{Head("8388609") + "x", kKeepOpen, 0, pattern, 128}, "failed 200  (too-large)"},
      {{kChunked, kClose, 0, "10000\r\n" + pattern + "\r\n", 999}, "failed 200  (too-large)"},
      {{"HTTP/1.1 200 OK\r\nX: ", kKeepOpen, 0, pattern.substr(32, 64), 99999},
       "failed 200  (too-large)"},
      {{"HTTP/1.1 200 OK\r\n", kKeepOpen, 0, headers, 999}, "failed 200  (too-large)"},
  };
  ScriptedServer server;
  const ScopedSettings settings(server.host());
  for (const auto& c : cases) {
    for (const std::size_t piece_size : {0u, 1u, 7u}) {
      if (piece_size > 0 && c.reply.tail_count > 0) continue;
      CAPTURE(c.reply.bytes);
      ScriptedReply reply = c.reply;
      reply.piece_size = piece_size;
      server.Reply(reply);
      // Each with connections of its own: some replies leave theirs unusable.
      DoviHttpRequestFactory factory;
      CHECK(Exchange(&factory).Run() == c.outcome);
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
    /// When the peer goes away.
    std::string error = "closed-early";
  } cases[] = {
      {"looking up the name", kHeldName, "", "failed 0 ", ""},
      {"sending", kDeaf, "", "failed 0 "},
      {"connecting", kDeaf, "", "failed 0 ", "connection-refused"},
      {"waiting", kServer, "", "failed 0 "},
      {"in the status line", kServer, "HTTP/1.1 20", "failed 0 "},
      {"in the headers", kServer, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nX", "completed 200 "},
      {"in the body", kServer, Head("5") + "he", "completed 200 he"},
      {"in a chunk", kServer, kChunked + "5\r\nhe", "completed 200 "},
  };
  enum class End { kCancel, kTimeOut, kReset };
  for (const End end : {End::kCancel, End::kTimeOut, End::kReset}) {
    const HeldLookups held;
    Endpoint endpoint;
    // Cancelled before or behind its start, a request is never heard of.
    Exchange idle(&endpoint.factory);
    if (end == End::kCancel) REQUIRE(idle.Start() == 0);
    idle.Cancel();
    auto deaf = std::make_unique<ScriptedServer>(ScriptedServer::kDeaf);
    const std::string hosts[] = {endpoint.server.host(), kHeldHost, deaf->host()};
    std::vector<std::unique_ptr<Exchange>> exchanges;
    std::size_t arrived = 0;
    for (const auto& c : cases) {
      const ScopedSettings settings(hosts[c.peer], "", 0, end == End::kTimeOut ? 2000 : 0);
      const std::string body(c.peer == kDeaf ? 8 << 20 : 1, 'x');
      exchanges.push_back(std::make_unique<Exchange>(&endpoint.factory, body));
      // Without an interim response curl would wait before it sends a large body.
      exchanges.back()->request->SetHttpRequestHeader(ViewOf("Expect"), {});
      if (c.peer == kServer)
        endpoint.server.Reply({c.answer, end == End::kReset ? kReset : kKeepOpen});
      REQUIRE(exchanges.back()->Start() == 0);
      endpoint.AwaitRequests(arrived += c.peer == kServer);
    }
    Settle();
    if (end == End::kReset) deaf.reset();
    for (std::size_t i = 0; i < exchanges.size(); ++i) {
      CAPTURE(static_cast<int>(end));
      CAPTURE(cases[i].place);
      const std::string error = end == End::kTimeOut ? "timed-out" : cases[i].error;
      if (end == End::kCancel) {
        CHECK_FALSE(exchanges[i]->HasEnded());
        exchanges[i]->Cancel();
        endpoint.RunAnotherExchange();
      } else if (!error.empty()) {
        CHECK(exchanges[i]->Outcome() == cases[i].outcome + " (" + error + ")");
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
  const std::string refusing = RefusingHost().substr(7);
  const struct {
    std::string host;
    std::string kind;
    std::string text;
    std::string proxy = {};
  } cases[] = {
      {"http://" + refusing, "connection-refused", ": Connection refused"},
      {deaf.host(), "timed-out", ": Failed to connect to 127.0.0.1 port "},
      {kHeldHost, "timed-out", ":80: Resolving timed out after "},
      {"http://-bad-.invalid:99", "cannot-resolve", ": Could not resolve host: -bad-.invalid"},
      {"http://a.invalid", "connection-refused", ":80 through " + refusing + ": Connection refused",
       "http://me:secret@" + refusing},
      {"http://a.invalid", "cannot-resolve", ":80 through -bad-.invalid:1: Could not resolve proxy",
       "http://me:secret@-bad-.invalid:1"},
  };
  for (const auto& c : cases) {
    CAPTURE(c.host);
    const auto& [host, kind, text, proxy] = c;
    Endpoint endpoint;
    const ScopedSettings settings(host, proxy, 50);
    // The first may be the one whose connection stands.
    const Crowd first(&endpoint.factory, 1);
    Settle();
    Exchange exchange(&endpoint.factory);
    CHECK(exchange.Run() == "failed 0  (" + kind + ")");
    CHECK(exchange.ErrorText().starts_with(host.substr(7) + text));
  }
}

TEST_CASE("connections that are kept for the next POST") {
  const std::string moved = "HTTP/1.1 307 Moved\r\nContent-Length: 0\r\nLocation: /x\r\n\r\n";
  const ScriptedReply ok = {kOk};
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
    std::vector<ScriptedReply> replies;
    std::string outcome;
    int new_connections;
    Between between = kNothing;
  } cases[] = {
      {"used again", 1, ok, {ok}, "completed 200 ok", 0},
      {"closed before", 1, {kOk, kClose}, {ok}, "completed 200 ok", 1},
      {"reset before", 1, {kOk, kReset}, {ok}, "completed 200 ok", 1},
      // When a connection that was used before ends without a whole status line, the POST is sent
      // once more, on a new connection: the service may see it twice.
      {"closed under it", 1, ok, {closed, ok}, "completed 200 ok", 1},
      {"reset under it", 1, ok, {{"", kReset}, ok}, "completed 200 ok", 1},
      {"both closed under it", 1, ok, {closed, closed}, "failed 0  (closed-early)", 1},
      {"in the status line", 1, ok, {{"HTTP/1.1 2", kClose}, ok}, "completed 200 ok", 1},
      {"behind it", 1, ok, {{"HTTP/1.1 500 Oops\r\n", kClose}}, "failed 500 ", 0},
      {"seven to choose from", 7, ok, {closed, closed}, "failed 0  (closed-early)", 1},
      {"behind a redirect", 7, ok, {{moved}, closed, closed}, "failed 307  (closed-early)", 0},
      // What waits there is no answer to what is asked next.
      {"408 waits on each", 7, stale, {ok}, "completed 200 ok", 1},
      {"200 waits", 1, unsolicited, {ok}, "completed 200 ok", 1},
      {"other network", 7, ok, {ok}, "completed 200 ok", 1, kNetworkChange},
      // A time-out of one speaks against all.
      {"time-out", 7, ok, {ok}, "completed 200 ok", 1, kTimeOut},
  };
  for (const auto& c : cases) {
    CAPTURE(c.what);
    Endpoint endpoint;
    ScriptedServer& server = endpoint.server;
    const Crowd kept(&endpoint.factory, c.kept);
    const auto count = static_cast<std::size_t>(c.kept);
    endpoint.AwaitRequests(count);
    for (int i = 0; i < c.kept; ++i) server.Reply(c.to_kept);
    CHECK(kept.Count("completed 200 ok") == c.kept);
    Settle();
    if (c.between == kNetworkChange) endpoint.factory.NetworkHasChanged();
    if (c.between == kTimeOut) {
      const ScriptedServer deaf(ScriptedServer::kDeaf);
      const ScopedSettings settings(deaf.host(), "", 0, 50);
      Exchange(&endpoint.factory).Run();
    }
    for (const ScriptedReply& reply : c.replies) server.Reply(reply);
    CHECK(Exchange(&endpoint.factory).Run() == c.outcome);
    CHECK(server.requests().size() == count + c.replies.size());
    CHECK(server.connection_count() == c.kept + c.new_connections);
    endpoint.RunAnotherExchange();
  }
}

TEST_CASE("64 exchanges at once, and 300 behind them") {
  for (const bool is_answered : {true, false}) {
    Endpoint endpoint;
    const ScopedSettings settings(endpoint.server.host(), "", 0, is_answered ? 0 : 500);
    const Crowd crowd(&endpoint.factory, 364);
    endpoint.AwaitRequests(64);
    Settle();
    for (int i = 0; is_answered && i < 364; ++i) endpoint.server.Reply({kOk});
    CHECK(crowd.Count(is_answered ? "completed 200 ok" : "failed 0  (timed-out)") == 364);
    if (is_answered) CHECK(endpoint.server.connection_count() == 64);
    endpoint.RunAnotherExchange();
  }
}

TEST_CASE("look-ups that a silent name server leaves behind are bounded") {
  auto held = std::make_unique<HeldLookups>();
  Endpoint endpoint;
  const std::string host = kHeldHost + ":" + std::to_string(endpoint.server.port());
  const ScopedSettings impatient(host, "", 300);
  CHECK(Crowd(&endpoint.factory, 60).Count("failed 0  (timed-out)") == 60);
  CHECK(Crowd(&endpoint.factory, 60).Count("failed 0  (cannot-resolve)") == 56);
  Exchange refused(&endpoint.factory);
  refused.Run();
  CHECK(refused.ErrorText().ends_with(": too many look-ups of names are without an answer"));
  CHECK(CountOf("task") == 1 + 64);
  // An address needs none.
  endpoint.RunAnotherExchange();
  held.reset();
  const ScopedSettings patient(host);
  endpoint.server.Reply({kOk});
  CHECK(Exchange(&endpoint.factory).Run() == "completed 200 ok");
}

TEST_CASE("requests use the descriptors up to 1023, fail beyond, and leave none open") {
  const auto open_before = CountOf("fd");
  rlimit old_limit{};
  REQUIRE(getrlimit(RLIMIT_NOFILE, &old_limit) == 0);
  const auto set_limit = [&](rlim_t limit) {
    const rlimit wanted{limit, old_limit.rlim_max};
    REQUIRE(setrlimit(RLIMIT_NOFILE, &wanted) == 0);
  };
  const struct {
    int first_free;
    rlim_t limit;
    long completed;
  } cases[] = {{1018, 4096, 6}, {1021, 4096, 3}, {1024, 4096, 0}, {900, 900, 0}};
  for (const auto& c : cases) {
    CAPTURE(c.first_free);
    Endpoint endpoint;
    const Crowd started_before(&endpoint.factory, 1);
    endpoint.AwaitRequests(1);
    // It is slow: the others do not wait for each other.
    Settle();
    {
      ScriptedServer server;
      const ScopedSettings settings(server.host());
      std::vector<int> taken = {dup(STDERR_FILENO)};
      set_limit(4096);
      while (taken.back() < c.first_free) taken.push_back(dup(STDERR_FILENO));
      close(taken.back());
      taken.pop_back();
      set_limit(c.limit);
      const Crowd crowd(&endpoint.factory, 6);
      REQUIRE(IterateUntil([&] { return std::ssize(server.requests()) == c.completed; }));
      // Programs that are executed meanwhile do not inherit the connection.
      if (c.completed > 0) CHECK(fcntl(c.first_free, F_GETFD) == FD_CLOEXEC);
      for (int i = 0; i < c.completed; ++i) server.Reply({kOk});
      CHECK(crowd.Count("completed 200 ok") == c.completed);
      CHECK(crowd.Count("failed 0  (other)") == 6 - c.completed);
      for (const int fd : taken) close(fd);
      set_limit(old_limit.rlim_cur);
    }
    endpoint.server.Reply({kOk});
    CHECK(started_before.Count("completed 200 ok") == 1);
    endpoint.RunAnotherExchange();
  }
  CHECK(CountOf("fd") <= open_before + 1);
}
