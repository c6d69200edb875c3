// gauge-host serve --live, the real binary over loopback: the feed's count
// of updates moves only once the modules hold the update's values, so that
// a page that asks for pictures when it sees the count move draws what
// came, never the value before (it would then hold the old picture until
// the feed moved again).
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>

#include "host_test_support.h"
#include "loopback.h"
#include "served_stand.h"

namespace {

using namespace gauge::test;
using nlohmann::json;

std::optional<json> Answer(StandClient& client, const std::string& path) {
  const auto reply = client.Get(path);
  if (!reply || reply->status != 200) return std::nullopt;
  return json::parse(reply->body);
}

TEST(ServeLive, AnUpdateCountedIsInTheModules) {
  const int feed = FreeUdpPort();
  ServedStand stand(GAUGE_HOST_COMMAND,
                    {ShippedModule("Tavoran_Landing"), "--port", "0", "--live", "kv+udp://:" + std::to_string(feed),
                     "--column", "alt=74"});
  ASSERT_GT(stand.port(), 0) << stand.line();
  ASSERT_TRUE(WaitUdpBound(feed));
  const UdpSender sender(feed);
  StandClient client = stand.Client();
  const auto updates = [&]() -> int64_t {
    const auto state = Answer(client, "/api/live");
    return state ? state->at("updates").get<int64_t>() : -1;
  };
  int64_t seen = updates();
  ASSERT_GE(seen, 0);
  int stale = 0;
  for (int metres = 300; metres < 400; ++metres) {
    SCOPED_TRACE(std::to_string(metres) + " m");
    sender.Send("alt=" + std::to_string(metres) + "\n");
    // As the page does, but without its pause: the count, again and again.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int64_t now = seen;
    while ((now = updates()) <= seen && std::chrono::steady_clock::now() < deadline) {
    }
    ASSERT_GT(now, seen) << "no update came";
    seen = now;
    const auto module = Answer(client, "/api/modules/Tavoran_Landing");
    ASSERT_TRUE(module);
    for (const json& v : module->at("variables"))
      if (v.at("id") == 74) stale += v.at("host_value") != metres ? 1 : 0;
  }
  EXPECT_EQ(stale, 0) << "updates counted before the module held their values";
}

}  // namespace
