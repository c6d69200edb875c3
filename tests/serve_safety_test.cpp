// gauge-host serve, the real binary, as other web pages, floods and bad
// bytes would try it over loopback: every attack is refused as stated and
// changes nothing, the page's own requests still work, a normal client is
// answered through slow and held connections and through the attacks an
// audit found (one table), a stop by signal is prompt whatever clients
// hold, the port is its own, and any file name works.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <set>
#include <nlohmann/json.hpp>
#include <thread>

#include "serve/frame_bytes.h"
#include "serve/http_server.h"
#include "host_test_support.h"
#include "served_stand.h"
#include "unread_flood.h"

namespace {

using gauge::serve::ReadWord;
using gauge::test::ConnectFrom;
using gauge::test::Headers;
using gauge::test::HttpReply;
using gauge::test::SendAll;
using gauge::test::ServedStand;
using gauge::test::ShippedModule;
using gauge::test::StandClient;
using gauge::test::UnreadFlood;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

ServedStand Serve(const std::vector<std::string>& args) { return ServedStand(GAUGE_HOST_COMMAND, args); }

json Parsed(const std::optional<HttpReply>& r) { return r ? json::parse(r->body, nullptr, false) : json(); }

int Status(const std::optional<HttpReply>& r) { return r ? r->status : 0; }

// The header fields on every answer, whichever layer gives it: no framing
// by other sites, no reading from their pages, no hold on the page's window
// from one that opened it, no guessing of the type, no referrer, no cache;
// and no cookie.
void ExpectSafeHeaders(const HttpReply& reply) {
  const std::string policy = reply.Header("content-security-policy");
  EXPECT_NE(policy.find("default-src 'none'"), std::string::npos) << policy;
  EXPECT_NE(policy.find("frame-ancestors 'none'"), std::string::npos) << policy;
  EXPECT_EQ(reply.Header("x-frame-options"), "DENY");
  EXPECT_EQ(reply.Header("x-content-type-options"), "nosniff");
  EXPECT_EQ(reply.Header("cross-origin-resource-policy"), "same-origin");
  EXPECT_EQ(reply.Header("cross-origin-opener-policy"), "same-origin");
  EXPECT_EQ(reply.Header("referrer-policy"), "no-referrer");
  EXPECT_EQ(reply.Header("cache-control"), "no-store");
  EXPECT_EQ(reply.Header("set-cookie"), "");
}

// The answer is a refusal: `status`, one line of JSON with an error.
void ExpectRefusal(const std::optional<HttpReply>& reply, int status) {
  ASSERT_TRUE(reply) << "no answer";
  EXPECT_EQ(reply->status, status) << reply->body;
  ExpectSafeHeaders(*reply);
  EXPECT_EQ(reply->Header("content-type"), "application/json");
  EXPECT_EQ(reply->body.find('\n'), std::string::npos);
  const json answer = Parsed(reply);
  ASSERT_TRUE(answer.is_object()) << reply->body;
  EXPECT_TRUE(answer["error"].is_string() && !answer["error"].get<std::string>().empty()) << reply->body;
  EXPECT_EQ(reply->Header("access-control-allow-origin"), "");
}

// True when the server has closed `socket`, or closes it by `deadline`
// (what it sent before is dropped).
bool ClosedByServer(int socket, Clock::time_point deadline) {
  char buffer[4096];
  for (pollfd p{socket, POLLIN, 0};;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (poll(&p, 1, int(std::max<int64_t>(left, 0))) > 0) {
      if (recv(socket, buffer, sizeof buffer, MSG_DONTWAIT) <= 0) return true;
    } else if (left <= 0) {
      return false;
    }
  }
}

// Connections from `source` that each sent part of a request's header and
// send one more byte every `pace`, until `stop`; closed by the destructor.
class SlowClients {
 public:
  SlowClients(const ServedStand& stand, const std::string& source, int count) {
    for (int i = 0; i < count; ++i) {
      const int fd = ConnectFrom(source, stand.host(), stand.port());
      if (fd >= 0 && SendAll(fd, "GET /api/modules HTTP/1.1\r\nHost: 127.0.0.1\r\n")) sockets_.push_back(fd);
    }
  }
  ~SlowClients() {
    for (int fd : sockets_) close(fd);
  }
  size_t size() const { return sockets_.size(); }
  // One more header byte on each connection still open.
  void Dribble() {
    for (int fd : sockets_) SendAll(fd, "X");
  }
  // How many the server has closed within `wait`.
  size_t Closed(std::chrono::milliseconds wait) const {
    const auto deadline = Clock::now() + wait;
    size_t closed = 0;
    for (int fd : sockets_) closed += ClosedByServer(fd, deadline) ? 1 : 0;
    return closed;
  }

 private:
  std::vector<int> sockets_;
};

class ServeSafety : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    stand_ = new ServedStand(GAUGE_HOST_COMMAND, {ShippedModule("Ostrel_Airspeed"), ShippedModule("Tavoran_Landing"),
                                                  ShippedModule("Velkor_Climb"), "--port", "0"});
  }
  static void TearDownTestSuite() {
    delete stand_;
    stand_ = nullptr;
  }
  static std::string Own() { return "127.0.0.1:" + std::to_string(stand_->port()); }
  static ServedStand* stand_;
};
ServedStand* ServeSafety::stand_ = nullptr;

// What another page, a rebinding name, a forged or missing token, a body
// the stand does not take and bytes it cannot read get: the status stated,
// one line of JSON, and every module exactly as it was.
TEST_F(ServeSafety, AttacksAreRefusedAndChangeNothing) {
  ASSERT_GT(stand_->port(), 0) << stand_->line();
  struct Attack {
    const char* what;
    std::string method, target;
    Headers headers;  // beyond the client's own Host, Authorization and Content-Length
    std::string body;
    int status;
    bool token = true;
  };
  const std::string climb = "/api/modules/Velkor_Climb";
  const std::string set = climb + "/variables", change = R"({"65": 1234})";
  const std::string click = "/api/modules/Tavoran_Landing/click", knob = R"({"x": 125, "y": 305})";
  const std::string attacker = "http://attacker.test";
  const Headers json_type = {{"Content-Type", "application/json"}};
  Headers many_fields = json_type;  // 2.5 KB in all
  for (int i = 0; i < 200; ++i) many_fields.emplace_back("X-" + std::to_string(i), "1");
  const std::string port = std::to_string(stand_->port());
  const Attack attacks[] = {
      // Bytes that are not UTF-8 once decoded, in the error text.
      {"a path of a byte that is not UTF-8", "GET", "/%FF", {}, "", 404},
      {"a deletion of it", "DELETE", "/%FF", json_type, "", 404},
      {"an overlong slash in a module's path", "GET", climb + "/%C0%AF", {}, "", 404},
      {"a lone surrogate in a panel's module name", "POST", "/api/frames", json_type, "{\"\\u00ff\\ud800\": {}}", 400},
      {"a broken escape", "GET", "/api/modules/%G1", {}, "", 400},
      {"JSON nested 30,000 deep", "POST", set, json_type, std::string(30000, '[') + std::string(30000, ']'), 400},
      // Other sites: simple requests a page may send without a preflight.
      {"a text/plain post from another site", "POST", set,
       {{"Content-Type", "text/plain"}, {"Origin", attacker}, {"Sec-Fetch-Site", "cross-site"}}, change, 403},
      {"a form post from another site", "POST", set,
       {{"Content-Type", "application/x-www-form-urlencoded"}, {"Origin", attacker}}, change, 403},
      {"a knob click from another site", "POST", click, {{"Content-Type", "text/plain"}, {"Origin", attacker}}, knob, 403},
      {"a post another site's page says it sent", "POST", set, {{"Content-Type", "text/plain"}, {"Sec-Fetch-Site", "cross-site"}},
       change, 403},
      {"a JSON post from another site", "POST", set, {{"Content-Type", "application/json"}, {"Origin", attacker}}, change, 403},
      {"a post from another port of this machine", "POST", set,
       {{"Content-Type", "application/json"}, {"Origin", "http://localhost:1"}}, change, 403},
      {"a post from the same site, not the same origin", "POST", set,
       {{"Content-Type", "application/json"}, {"Sec-Fetch-Site", "same-site"}}, change, 403},
      {"a post from a sandboxed page", "POST", set, {{"Content-Type", "application/json"}, {"Origin", "null"}}, change, 403},
      {"a post over https claiming the stand's origin", "POST", set,
       {{"Content-Type", "application/json"}, {"Origin", "https://" + Own()}}, change, 403},
      {"a preflight", "OPTIONS", set,
       {{"Origin", attacker}, {"Access-Control-Request-Method", "POST"}, {"Access-Control-Request-Headers", "content-type"}},
       "", 403},
      // The stand's own origin, not as JSON.
      {"a text/plain post", "POST", set, {{"Content-Type", "text/plain"}}, change, 415},
      {"a post of no type", "POST", set, {}, change, 415},
      {"a form click", "POST", click, {{"Content-Type", "application/x-www-form-urlencoded"}}, "x=125&y=305", 415},
      // A name that rebinds to this machine, and requests without a name of ours.
      {"another site's name", "GET", "/api/modules", {{"Host", "attacker.test:" + port}}, "", 403},
      {"another site's name for the page", "GET", "/", {{"Host", "attacker.test:" + port}}, "", 403},
      {"another site's name for a change", "POST", set, {{"Host", "attacker.test:" + port}, {"Content-Type", "application/json"}},
       change, 403},
      {"our name at another port", "GET", "/api/modules", {{"Host", "127.0.0.1:1"}}, "", 403},
      {"our name without the port", "GET", "/api/modules", {{"Host", "127.0.0.1"}}, "", 403},
      // No token, or not this run's.
      {"no token", "GET", "/api/modules", {}, "", 401, false},
      {"no token for a change", "POST", set, json_type, change, 401, false},
      {"a wrong token", "GET", "/api/modules", {{"Authorization", "Bearer 0123"}}, "", 401, false},
      {"a wrong token of the right length", "GET", "/api/modules", {{"Authorization", "Bearer " + std::string(48, '0')}},
       "", 401, false},
      {"the token under an unknown scheme", "GET", "/api/modules", {{"Authorization", "Basic " + stand_->token()}}, "", 401,
       false},
      {"the token in a cookie of another port", "GET", "/api/modules", {{"Cookie", "gauge_stand_1=" + stand_->token()}}, "",
       401, false},
      {"the token in the API's query", "GET", "/api/modules?token=" + stand_->token(), {}, "", 401, false},
      {"a wrong token for the page", "GET", "/?token=" + std::string(48, '0'), {}, "", 401, false},
      // Bodies the stand does not take, and headers past its limits.
      {"a chunked body", "POST", set, {{"Content-Type", "application/json"}, {"Transfer-Encoding", "chunked"}, {"Content-Length", ""}},
       "c\r\n{\"65\": 1234}\r\n0\r\n\r\n", 411},
      {"a compressed body", "POST", set, {{"Content-Type", "application/json"}, {"Content-Encoding", "gzip"}}, change, 415},
      {"a body of 300 MB announced", "POST", set, {{"Content-Type", "application/json"}, {"Content-Length", "300000000"}}, "",
       413},
      {"a body over 64 KB", "POST", set, json_type, R"({"65": 1234)" + std::string(70000, ' ') + "}", 413},
      {"200 header fields", "POST", set, many_fields, change, 431},
      {"a header field of 20 KB", "GET", "/api/modules", {{"X-Fill", std::string(20000, 'a')}}, "", 431},
  };
  auto client = stand_->Client();
  const json before = Parsed(client.Get("/api/modules"));
  ASSERT_TRUE(before.contains("modules")) << before;
  for (const Attack& a : attacks) {
    SCOPED_TRACE(a.what);
    StandClient attack(stand_->host(), stand_->port(), a.token ? stand_->token() : "");
    ExpectRefusal(attack.Send(a.method, a.target, a.body, a.headers), a.status);
  }
  // Bytes that are no HTTP request of ours at all.
  struct Raw {
    const char* what;
    std::string bytes;
    int status;
  };
  const Raw raws[] = {
      {"no Host (HTTP/1.0)", "GET /api/modules HTTP/1.0\r\nAuthorization: Bearer " + stand_->token() + "\r\n\r\n", 403},
      {"a name of ours and one of theirs",
       "GET /api/modules HTTP/1.1\r\nHost: " + Own() + "\r\nHost: attacker.test\r\nAuthorization: Bearer " +
           stand_->token() + "\r\n\r\n",
       403},
      {"not HTTP", "HELLO\r\n\r\n", 400},
      {"a target that is no path", "GET http://attacker.test/ HTTP/1.1\r\nHost: " + Own() + "\r\n\r\n", 400},
  };
  for (const Raw& r : raws) {
    SCOPED_TRACE(r.what);
    const int fd = ConnectFrom("127.0.0.1", stand_->host(), stand_->port());
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(SendAll(fd, r.bytes));
    ExpectRefusal(gauge::test::ReadReply(fd, std::chrono::seconds(20)), r.status);
    close(fd);
  }
  // Bytes that are not UTF-8 and control bytes show escaped in the error
  // text, which a NUL does not cut; UTF-8 shows as it is.
  const std::pair<std::string, std::string> shown[] = {
      {"/api/modules/a%00b%FFc", "no module named \"a\\x00b\\xffc\""},
      {"/api/modules/%C0%AF", "no module named \"\\xc0\\xaf\""},                   // an overlong "/"
      {"/api/modules/%ED%A0%80", "no module named \"\\xed\\xa0\\x80\""},           // a surrogate
      {"/api/modules/%F0%9F%9B%A9%0A", "no module named \"\xf0\x9f\x9b\xa9\\x0a\""},  // an aeroplane, a newline
      {"/api/modules/Velkor_Climb/picture?scale=%FF%00", "scale is not a number: \"\\xff\\x00\""},
  };
  for (const auto& [target, error] : shown) EXPECT_EQ(Parsed(client.Get(target))["error"], error) << target;
  EXPECT_EQ(Parsed(client.Get("/api/modules"))["modules"], before["modules"]) << "an attack changed something";
}

// The page's way (the token from the printed address's fragment, sent in
// a header, its own origin, JSON) and a script's (the token in a header, no
// origin) are let through, under each of the stand's names. The address of
// the older form moves to the fragment; no cookie is set, and the one that
// once kept the token is cleared, never taken for it.
TEST_F(ServeSafety, ThePagesOwnRequestsWork) {
  StandClient browser(stand_->host(), stand_->port(), "");
  const std::string old_cookie = "gauge_stand_" + std::to_string(stand_->port());
  const std::string cleared = old_cookie + "=; Path=/; Max-Age=0; HttpOnly; SameSite=Strict";
  const auto moved = browser.Get("/?token=" + stand_->token());
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->status, 303);
  EXPECT_EQ(moved->Header("location"), "/#token=" + stand_->token());
  EXPECT_EQ(moved->Header("set-cookie"), cleared);
  // The page itself needs no token and sets no cookie; the API needs the
  // token, and the old cookie is not it (and is cleared).
  const auto page = browser.Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->Header("set-cookie"), "");
  const auto by_cookie = browser.Send("GET", "/api/modules", "", {{"Cookie", "theme=dark; " + old_cookie + "=" + stand_->token()}});
  ASSERT_TRUE(by_cookie);
  EXPECT_EQ(by_cookie->status, 401);
  EXPECT_EQ(by_cookie->Header("set-cookie"), cleared);

  const std::string own = "http://" + Own();
  const std::string bearer = "Bearer " + stand_->token();
  struct Allowed {
    const char* what;
    std::string method, target;
    Headers headers;
    std::string body;
  };
  const std::string set = "/api/modules/Ostrel_Airspeed/variables";
  const Allowed allowed[] = {
      {"the page's list", "GET", "/api/modules", {{"Authorization", bearer}, {"Sec-Fetch-Site", "same-origin"}}, ""},
      {"the page's change", "POST", set,
       {{"Authorization", bearer}, {"Origin", own}, {"Sec-Fetch-Site", "same-origin"}, {"Content-Type", "application/json"}},
       R"({"61": 111})"},
      {"the page's change with a charset", "POST", set,
       {{"Authorization", bearer}, {"Origin", own}, {"Content-Type", "application/json; charset=utf-8"}}, R"({"61": 112})"},
      {"the page's exchange", "POST", "/api/frames?scale=1",
       {{"Authorization", bearer}, {"Origin", own}, {"Content-Type", "application/json"}}, R"({"Ostrel_Airspeed": {}})"},
      {"the page's knob click", "POST", "/api/modules/Tavoran_Landing/click",
       {{"Authorization", bearer}, {"Origin", own}, {"Content-Type", "application/json"}}, R"({"x": 125, "y": 305})"},
      {"a change typed into the address bar's page", "POST", set,
       {{"Authorization", bearer}, {"Sec-Fetch-Site", "none"}, {"Content-Type", "application/json"}}, R"({"61": 113})"},
      {"a script's change", "POST", set, {{"Authorization", bearer}, {"Content-Type", "application/json"}}, R"({"61": 114})"},
      {"a script's token scheme", "GET", "/api/modules", {{"Authorization", "token " + stand_->token()}}, ""},
      {"the name localhost", "POST", set,
       {{"Host", "LOCALHOST:" + std::to_string(stand_->port())},
        {"Origin", "http://localhost:" + std::to_string(stand_->port())},
        {"Authorization", bearer},
        {"Content-Type", "application/json"}},
       R"({"61": 115})"},
      {"the name [::1]", "GET", "/api/modules", {{"Host", "[::1]:" + std::to_string(stand_->port())}, {"Authorization", bearer}},
       ""},
  };
  for (const Allowed& a : allowed) {
    SCOPED_TRACE(a.what);
    const auto reply = browser.Send(a.method, a.target, a.body, a.headers);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200) << reply->body;
    ExpectSafeHeaders(*reply);
  }
  auto script = stand_->Client();
  EXPECT_EQ(Parsed(script.Get("/api/modules/Ostrel_Airspeed"))["variables"][0]["host_value"], 115.0);
}

// Forty slow clients sending their headers a byte at a time, 48 that hold
// their connections between requests and one address opening 80 at once:
// a normal client is answered throughout; the slow ones are closed by the
// deadline, and the crowd down to one machine's share (every loopback
// address is this machine).
TEST_F(ServeSafety, ANormalClientIsAnsweredThroughSlowAndHeldConnections) {
  SlowClients slow(*stand_, "127.0.0.2", 40);
  std::vector<StandClient> held;
  for (int i = 0; i < 48; ++i) {
    held.push_back(stand_->Client("127.0.0.3"));
    held.back().Get("/api/modules/Velkor_Climb");
  }
  SlowClients crowd(*stand_, "127.0.0.4", 80);
  ASSERT_EQ(slow.size(), 40u);
  ASSERT_EQ(crowd.size(), 80u);
  auto normal = stand_->Client();
  normal.set_timeout(std::chrono::seconds(5));
  int unanswered = 0;
  for (int round = 0; round < 12; ++round) {  // six seconds: past the stand's deadline for a request
    slow.Dribble();
    if (round % 4 == 0)
      for (auto& client : held) client.Get("/api/modules/Velkor_Climb");
    for (const char* target : {"/", "/main.js", "/api/modules"}) {
      const auto reply = normal.Get(target);
      if (!reply || reply->status != 200) ++unanswered;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  EXPECT_EQ(unanswered, 0);
  EXPECT_EQ(slow.Closed(std::chrono::seconds(2)), slow.size()) << "a header never finished must not hold on";
  EXPECT_GE(crowd.Closed(std::chrono::seconds(2)), 80u - 32u) << "one machine keeps at most its share";
}

// A hundred requests at once on kept connections, more than the workers
// and their queue hold: each is answered, the picture or at once 503 with
// Retry-After, and the stand goes on answering.
TEST_F(ServeSafety, RequestsPastTheQueueAreAnsweredBusy) {
  std::vector<int> sockets;
  const std::string request = "GET /api/modules/Tavoran_Landing/picture?scale=3 HTTP/1.1\r\nHost: " + Own() +
                              "\r\nAuthorization: Bearer " + stand_->token() + "\r\n\r\n";
  // Kept connections that have shown the token (a machine's connections
  // without it are fewer), with a request for the page.
  const std::string shown = "GET / HTTP/1.1\r\nHost: " + Own() + "\r\nAuthorization: Bearer " + stand_->token() + "\r\n\r\n";
  for (const char* source : {"127.0.0.5", "127.0.0.6", "127.0.0.7", "127.0.0.8"})
    for (int i = 0; i < 25; ++i)
      if (const int fd = ConnectFrom(source, stand_->host(), stand_->port());
          fd >= 0 && SendAll(fd, shown) && gauge::test::ReadReply(fd, std::chrono::seconds(20)))
        sockets.push_back(fd);
  ASSERT_EQ(sockets.size(), 100u);
  for (const int fd : sockets) ASSERT_TRUE(SendAll(fd, request));
  int pictures = 0, busy = 0, other = 0;
  for (const int fd : sockets) {
    const auto reply = gauge::test::ReadReply(fd, std::chrono::seconds(60));
    if (reply && reply->status == 200 && reply->Header("content-type") == "image/png") {
      ++pictures;
    } else if (reply && reply->status == 503 && reply->Header("retry-after") == "1") {
      ExpectRefusal(reply, 503);
      ++busy;
    } else {
      ++other;
    }
    close(fd);
  }
  EXPECT_EQ(other, 0);
  EXPECT_GT(busy, 0) << "a hundred requests at once fit the queue";
  EXPECT_GE(pictures, 64);
  auto client = stand_->Client();
  EXPECT_EQ(Status(client.Get("/api/modules/Tavoran_Landing/picture?scale=3")), 200);
}

// The answer's status line and header, as far as they have come, read
// without taking any of it from the socket; "" when nothing came in 60 s.
std::string PeekedHead(int fd) {
  pollfd p{fd, POLLIN, 0};
  char head[1024];
  if (poll(&p, 1, 60000) <= 0) return "";
  const ssize_t n = recv(fd, head, sizeof head, MSG_PEEK);
  return n > 0 ? std::string(head, size_t(n)) : "";
}

// Open sockets, closed when it goes.
struct Sockets {
  std::vector<int> fds;
  ~Sockets() {
    for (const int fd : fds) close(fd);
  }
};

// The panel's frames at 3x with the click areas: what the page asks for at its largest.
const std::string kPanelAt3 = "/api/frames?scale=3&areas=1";
const std::string kPanel = R"({"Ostrel_Airspeed": {}, "Tavoran_Landing": {}, "Velkor_Climb": {}})";

// The attacks an audit of the stand found, each made as it was made, and
// what each gets now. While what an attack holds is still held, a client
// with the token is answered, each time on a new connection, asking again
// when a stand past its budget for answers says so (a generous wait: the
// times are the benchmark's).
TEST(ServeAudit, TheAuditsAttacksNoLongerWork) {
  using gauge::test::RequestBytes;
  using Held = std::shared_ptr<void>;
  struct Audited {
    const char* what;  // as the audit found it
    std::function<Held(ServedStand&)> attack;
  };
  const auto flood = [](std::vector<std::string> sources, int count) {
    return [sources, count](ServedStand& stand) -> Held {
      return std::make_shared<UnreadFlood>(stand, sources, count, RequestBytes(stand, "GET", "/api/modules", false), 64);
    };
  };
  const Audited audited[] = {
      {"the token, kept in a cookie, goes to every server of this machine",
       [](ServedStand& stand) -> Held {
         EXPECT_EQ(stand.line(), "serving http://127.0.0.1:" + std::to_string(stand.port()) + "/#token=" + stand.token());
         // The page's files set no cookie; the older address clears the one it once set.
         StandClient browser(stand.host(), stand.port(), "");
         const std::pair<std::string, std::string> pages[] = {
             {"/", ""},
             {"/main.js", ""},
             {"/?token=" + stand.token(), "gauge_stand_" + std::to_string(stand.port()) + "=; Path=/; Max-Age=0; HttpOnly; SameSite=Strict"},
         };
         for (const auto& [target, cookie] : pages) {
           const auto reply = browser.Get(target);
           EXPECT_TRUE(reply && reply->Header("set-cookie") == cookie) << target;
         }
         const std::string cookie = "gauge_stand_" + std::to_string(stand.port()) + "=" + stand.token();
         EXPECT_EQ(Status(browser.Send("GET", "/api/modules", "", {{"Cookie", cookie}})), 401);
         return nullptr;
       }},
      {"32 connections from 127.0.0.1 send requests and never read", flood({"127.0.0.1"}, 32)},
      {"136 such connections from 127.0.0.2 to 127.0.0.6",
       flood({"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5", "127.0.0.6"}, 136)},
      {"a token holder leaves 128 answers of the panel at 3x unread",
       [](ServedStand& stand) -> Held {
         auto held = std::make_shared<Sockets>();
         int refused = 0;
         for (int i = 0; i < 128; ++i) {
           const int fd = ConnectFrom("127.0.0.1", stand.host(), stand.port());
           if (fd < 0) break;
           held->fds.push_back(fd);
           SendAll(fd, RequestBytes(stand, "POST", kPanelAt3, true, kPanel));
           const std::string head = PeekedHead(fd);
           EXPECT_TRUE(head.starts_with("HTTP/1.1 200") || head.starts_with("HTTP/1.1 503")) << head.substr(0, 40);
           if (head.starts_with("HTTP/1.1 503")) {
             ++refused;
             EXPECT_NE(head.find("Retry-After: 1"), std::string::npos);
           }
         }
         EXPECT_EQ(held->fds.size(), 128u);
         EXPECT_GE(refused, 64) << "answers past the budget are refused while the others stay unread";
         return held;
       }},
      {"HEAD is refused 415",
       [](ServedStand& stand) -> Held {
         auto client = stand.Client();
         for (const char* target : {"/", "/main.js", "/api/modules", "/api/modules/Velkor_Climb/picture?scale=2", "/none"}) {
           SCOPED_TRACE(target);
           const auto get = client.Get(target);
           const auto head = client.Send("HEAD", target, "", {});
           EXPECT_TRUE(get && head && head->status == get->status && head->body.empty() &&
                       head->Header("content-type") == get->Header("content-type") &&
                       head->Header("content-length") == std::to_string(get->body.size()));
           if (head) ExpectSafeHeaders(*head);
         }
         return nullptr;
       }},
      {"the HTTP layer's own refusals carry none of the security headers",
        [](ServedStand& stand) -> Held {
         const std::pair<std::string, int> refused[] = {
             {"HELLO\r\n\r\n", 400},
             {"POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n", 411},
             {"POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 99999999\r\n\r\n", 413},
             {"GET / HTTP/1.1\r\nX: " + std::string(20000, 'a') + "\r\n\r\n", 431},
         };
         for (const auto& [bytes, status] : refused) {
           SCOPED_TRACE(status);
           const int fd = ConnectFrom("127.0.0.1", stand.host(), stand.port());
           SendAll(fd, bytes);
           ExpectRefusal(gauge::test::ReadReply(fd, std::chrono::seconds(20)), status);
           close(fd);
         }
         return nullptr;
       }},
      {"a body of 7,705 keys is read in quadratic time",
       [](ServedStand& stand) -> Held {
         // Keys each module answers for, in the order they first come, the
         // last of a repeated key's values counting.
         // Two-letter names, so that 7,705 keys fit the 64 KB a body may take.
         std::string letters;
         for (char c = '#'; c <= '~'; ++c)
           if (c != '\\') letters += c;
         const auto key = [&](int i) { return std::string{letters[size_t(i) / letters.size()], letters[size_t(i) % letters.size()]}; };
         std::string body = R"({"Velkor_Climb":{"values":{"65":1}},)";
         for (int i = 0; i < 7705; ++i) body += "\"" + key(i) + "\":{},";
         body += R"("Ostrel_Airspeed":{},"Velkor_Climb":{"values":{"65":975}}})";
         auto client = stand.Client();
         const auto reply = client.Post("/api/frames", body);
         EXPECT_EQ(Status(reply), 200);
         const std::string answer = reply ? reply->body : "";
         const auto parts = gauge::serve::SplitPanel(answer);
         EXPECT_TRUE(parts && parts->size() == 7707);
         if (!parts || parts->size() != 7707) return nullptr;
         const auto state = [&](size_t i) { return json::parse(gauge::serve::SplitFrame((*parts)[i])->state); };
         EXPECT_EQ(state(0)["name"], "Velkor_Climb");
         EXPECT_EQ(state(0)["variables"][0]["host_value"], 975.0);
         EXPECT_EQ(state(1)["name"], key(0));
         EXPECT_EQ(state(1)["status"], 404);
         EXPECT_EQ(state(7706)["name"], "Ostrel_Airspeed");
         return nullptr;
       }},
  };
  for (const Audited& a : audited) {
    SCOPED_TRACE(a.what);
    ServedStand stand = Serve({ShippedModule("Ostrel_Airspeed"), ShippedModule("Tavoran_Landing"),
                               ShippedModule("Velkor_Climb"), "--port", "0"});
    ASSERT_GT(stand.port(), 0) << stand.line();
    const Held held = a.attack(stand);
    int answered = 0;
    for (int i = 0; i < 10; ++i) {
      auto client = stand.Client();
      client.set_timeout(std::chrono::seconds(5));
      // A stand busy past its budget says when to ask again.
      auto reply = client.Get("/api/modules/Velkor_Climb");
      for (int retry = 0; retry < 3 && Status(reply) == 503; ++retry) {
        std::this_thread::sleep_for(std::chrono::seconds(std::stoi(reply->Header("retry-after"))));
        reply = client.Get("/api/modules/Velkor_Climb");
      }
      answered += Status(reply) == 200 ? 1 : 0;
    }
    EXPECT_EQ(answered, 10);
  }
}

// A local program that opens bare connections as fast as it can replaces
// its own: the page's kept connection, answered and idle, stays, and the
// page's requests on new connections are answered (a generous bound: the
// failure rate is the benchmark's).
TEST(ServeChurn, BareConnectionsReplaceTheirOwnNotThePages) {
  ServedStand stand = Serve({ShippedModule("Velkor_Climb"), "--port", "0"});
  ASSERT_GT(stand.port(), 0) << stand.line();
  const std::string page = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(stand.port()) + "\r\n\r\n";
  const int kept = ConnectFrom("127.0.0.1", stand.host(), stand.port());
  ASSERT_TRUE(SendAll(kept, page));
  ASSERT_EQ(Status(gauge::test::ReadReply(kept, std::chrono::seconds(10))), 200);
  std::atomic<bool> stop = false;
  std::atomic<int> opened = 0;
  std::thread churn([&] {
    std::deque<int> bare;
    while (!stop) {
      if (const int fd = ConnectFrom("127.0.0.1", stand.host(), stand.port()); fd >= 0) bare.push_back(fd), ++opened;
      if (bare.size() > 200) close(bare.front()), bare.pop_front();
    }
    for (const int fd : bare) close(fd);
  });
  // The page asks 100 times at least, and on until the churn has opened
  // many times what one machine may hold (a busy machine may run the page's
  // requests before the churn has started).
  constexpr int kChurned = 10 * gauge::serve::HttpServer::kMaxPerMachine;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int asked = 0, failed = 0;
  for (; (asked < 100 || opened < kChurned) && std::chrono::steady_clock::now() < deadline; ++asked) {
    const int fd = ConnectFrom("127.0.0.1", stand.host(), stand.port());
    if (!SendAll(fd, page) || Status(gauge::test::ReadReply(fd, std::chrono::seconds(10))) != 200) ++failed;
    close(fd);
  }
  EXPECT_TRUE(SendAll(kept, page));
  EXPECT_EQ(Status(gauge::test::ReadReply(kept, std::chrono::seconds(10))), 200) << "the kept connection was closed";
  stop = true;
  churn.join();
  close(kept);
  EXPECT_GE(opened, kChurned) << "the churn was too slow to test anything";
  EXPECT_LE(failed, asked / 20) << "of " << asked;
}

// A flight's upload (a body past 64 KB) is read and worked on one at a
// time: a second one is answered 503 with Retry-After as soon as its header
// is in, and goes once the first is answered. A large answer on the flight
// route does not make small answers of other routes wait.
TEST(ServeUploads, OneAtATimeAndSmallAnswersStillGo) {
  ServedStand stand = Serve({ShippedModule("Velkor_Climb"), "--port", "0"});
  ASSERT_GT(stand.port(), 0) << stand.line();
  // A flight of `rows` rows, its answer about 14 bytes a row.
  const auto flight_of = [](int rows) {
    std::string flight = "time_s,65\n";
    for (int row = 0; row < rows; ++row) flight += std::to_string(row) + "," + std::to_string(row % 2000) + "\n";
    return flight;
  };
  // Under the 1 MB of an unread body the stand drains after refusing it, so that the refusal is read.
  const std::string flight = flight_of(50000);
  const std::string head = "POST /api/flight?file=f.csv HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(stand.port()) +
                           "\r\nAuthorization: Bearer " + stand.token() +
                           "\r\nContent-Type: application/octet-stream\r\nContent-Length: " + std::to_string(flight.size()) +
                           "\r\n\r\n";
  // The first upload's body comes in two halves; the second upload asks in between.
  const int first = ConnectFrom("127.0.0.1", stand.host(), stand.port());
  ASSERT_TRUE(SendAll(first, head + flight.substr(0, flight.size() / 2)));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  StandClient second = stand.Client();
  const auto busy = second.Send("POST", "/api/flight?file=g.csv", flight, {{"Content-Type", "application/octet-stream"}});
  ASSERT_TRUE(busy.has_value());
  EXPECT_EQ(busy->status, 503) << busy->body;
  EXPECT_EQ(busy->Header("retry-after"), "1");
  ASSERT_TRUE(SendAll(first, flight.substr(flight.size() / 2)));
  const auto answered = gauge::test::ReadReply(first, std::chrono::seconds(30));
  close(first);
  ASSERT_EQ(Status(answered), 200) << (answered ? answered->body.substr(0, 200) : "");
  const auto again = second.Send("POST", "/api/flight?file=g.csv", flight, {{"Content-Type", "application/octet-stream"}});
  EXPECT_EQ(Status(again), 200);
  // An answer of more than a third of the budget for answers; then small
  // answers from four clients at once.
  const auto large = second.Send("POST", "/api/flight?file=h.csv", flight_of(1000000),
                                 {{"Content-Type", "application/octet-stream"}});
  ASSERT_EQ(Status(large), 200);
  EXPECT_GT(large->body.size(), gauge::serve::HttpServer::kAnswerBudget / 3);
  std::atomic<int> refused = 0;
  std::vector<std::thread> clients;
  for (int c = 0; c < 4; ++c)
    clients.emplace_back([&] {
      StandClient client = stand.Client();
      for (int i = 0; i < 25; ++i) refused += Status(client.Get("/api/modules")) == 200 ? 0 : 1;
    });
  for (std::thread& t : clients) t.join();
  EXPECT_EQ(refused, 0);
}

// SIGTERM ends the stand promptly however many slow and held connections
// are open (a generous bound: the figure is the benchmark's).
TEST(ServeSignals, SigtermEndsTheStandWhateverClientsHold) {
  ServedStand stand = Serve({ShippedModule("Velkor_Climb"), "--port", "0"});
  ASSERT_GT(stand.port(), 0) << stand.line();
  SlowClients slow(stand, "127.0.0.2", 10);
  std::vector<StandClient> held;
  for (int i = 0; i < 10; ++i) {
    held.push_back(stand.Client());
    ASSERT_TRUE(held.back().Get("/api/modules/Velkor_Climb"));
  }
  slow.Dribble();
  const auto start = Clock::now();
  EXPECT_EQ(stand.Stop(SIGTERM), 0);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
}

TEST(ServePort, ASecondStandOnTheSamePortFails) {
  ServedStand first = Serve({ShippedModule("Velkor_Climb"), "--port", "0"});
  ASSERT_GT(first.port(), 0) << first.line();
  const std::string port = std::to_string(first.port());
  for (const char* host : {"127.0.0.1", "localhost"}) {
    SCOPED_TRACE(host);
    ServedStand second = Serve({ShippedModule("Velkor_Climb"), "--port", port, "--host", host});
    EXPECT_EQ(second.line(), "");
    EXPECT_EQ(second.Wait(), 2);
    EXPECT_EQ(second.Errors(), "gauge-host serve: port " + port + " is in use\n");
  }
  auto client = first.Client();
  for (int i = 0; i < 10; ++i) EXPECT_EQ(Parsed(client.Get("/api/modules/Velkor_Climb"))["name"], "Velkor_Climb");
}

// The machine's own addresses as `hostname -I` lists them (every address
// but loopback and IPv6 link-local ones), IPv6 ones in brackets.
std::set<std::string> HostnameAddresses(bool ipv6) {
  std::set<std::string> addresses;
  FILE* pipe = popen("hostname -I", "r");
  if (!pipe) return addresses;
  char word[128];
  while (std::fscanf(pipe, "%127s", word) == 1) {
    const bool v6 = std::strchr(word, ':') != nullptr;
    if (v6 && ipv6) addresses.insert("[" + std::string(word) + "]");
    if (!v6) addresses.insert(word);
  }
  pclose(pipe);
  return addresses;
}

// Told to listen on every address (0.0.0.0, or :: for IPv6 and IPv4), the
// stand prints where to open it for each of the machine's own addresses,
// loopback first, answers a request whose Host names any of them, still
// refuses another name, and warns that anyone who has the token can drive it.
TEST(ServeEveryAddress, PrintsAndAnswersEachOwnAddress) {
  for (const bool ipv6 : {false, true}) {
    const std::string every = ipv6 ? "::" : "0.0.0.0";
    SCOPED_TRACE(every);
    ServedStand stand = Serve({ShippedModule("Velkor_Climb"), "--port", "0", "--host", every});
    ASSERT_GT(stand.port(), 0) << stand.line();
    const std::string port = std::to_string(stand.port());
    EXPECT_EQ(stand.line(), "serving http://127.0.0.1:" + port + "/#token=" + stand.token());
    std::set<std::string> printed, beyond;
    for (std::string line = stand.line(); !line.empty(); line = stand.NextLine(500)) {
      const std::string head = "serving http://", tail = ":" + port + "/#token=" + stand.token();
      ASSERT_EQ(line.rfind(head, 0), 0u) << line;
      ASSERT_EQ(line.substr(line.size() - tail.size()), tail) << line;
      const std::string address = line.substr(head.size(), line.size() - head.size() - tail.size());
      EXPECT_TRUE(printed.insert(address).second) << address << " twice";
      if (address != "127.0.0.1" && address != "[::1]") beyond.insert(address);
    }
    EXPECT_EQ(printed.count("[::1]"), ipv6 ? 1u : 0u);
    EXPECT_EQ(beyond, HostnameAddresses(ipv6));
    auto client = stand.Client();
    for (const std::string& address : printed) {
      SCOPED_TRACE(address);
      const auto reply = client.Send("GET", "/api/modules", "", {{"Host", address + ":" + port}});
      EXPECT_EQ(Status(reply), 200) << (reply ? reply->body : "no answer");
    }
    ExpectRefusal(client.Send("GET", "/api/modules", "", {{"Host", "198.51.100.77:" + port}}), 403);
    ExpectRefusal(client.Send("GET", "/api/modules", "", {{"Host", "attacker.test:" + port}}), 403);
    EXPECT_EQ(stand.Stop(SIGTERM), 0);
    EXPECT_EQ(stand.Errors(), "warning: listening on " + every + ", beyond this machine: anyone on that network "
                              "who has the token can drive these modules\n");
  }
}

// Module files named with bytes that are not UTF-8, with a name a plain
// JavaScript object would take for its prototype, and with letters beyond
// ASCII: each is listed, shown with its odd bytes escaped, and driven by
// the name shown.
TEST(ServeNames, AnyFileNameWorks) {
  const auto dir = std::filesystem::path(gauge::test::ScratchPath("serve_names"));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  struct Name {
    std::string file, shown, in_path;
  };
  const Name names[] = {
      {"Climb\xff\xfe", "Climb\\xff\\xfe", "Climb%5Cxff%5Cxfe"},
      {"__proto__", "__proto__", "__proto__"},
      {"H\xc3\xb6he", "H\xc3\xb6he", "H%C3%B6he"},
      {"tab\there", "tab\\x09here", "tab%5Cx09here"},
  };
  std::vector<std::string> args;
  for (const Name& n : names) {
    const auto copy = dir / (n.file + ".gau");
    std::filesystem::copy_file(ShippedModule("Velkor_Climb"), copy);
    args.push_back(copy.string());
  }
  args.insert(args.end(), {"--port", "0"});
  ServedStand stand = Serve(args);
  ASSERT_GT(stand.port(), 0) << stand.line();
  auto client = stand.Client();
  const json list = Parsed(client.Get("/api/modules"));
  ASSERT_EQ(list["modules"].size(), std::size(names)) << list;
  json panel = json::object();
  for (size_t i = 0; i < std::size(names); ++i) {
    SCOPED_TRACE(names[i].shown);
    EXPECT_EQ(list["modules"][i]["name"], names[i].shown);
    EXPECT_EQ(Parsed(client.Post("/api/modules/" + names[i].in_path + "/variables", R"({"65": 975})"))["name"],
              names[i].shown);
    panel[names[i].shown] = json::object();
  }
  // A panel's exchange names them all, "__proto__" too, and each answers its frame.
  const auto frames = client.Post("/api/frames", panel.dump());
  ASSERT_TRUE(frames && frames->status == 200);
  size_t answered = 0;
  for (size_t at = 0; at + 8 <= frames->body.size(); ++answered) {
    const json state = json::parse(frames->body.substr(at + 8, ReadWord(frames->body, at + 4)), nullptr, false);
    EXPECT_TRUE(state["picture"].is_object()) << state;
    at += 4 + ReadWord(frames->body, at);
  }
  EXPECT_EQ(answered, std::size(names));
}

}  // namespace
