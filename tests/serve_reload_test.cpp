// gauge-host serve --watch, the real binary over loopback: a module file
// replaced by a new build is loaded in place (same server, same token, the
// values set kept, the other cards untouched, the build's number and time
// in its state); a file half written or a build that faults at start is not
// swapped in (the state names the load error, the last good build goes on);
// and a module that faulted is started again by POST .../restart with the
// last values it took without fault.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "host_test_support.h"
#include "serve/frame_bytes.h"
#include "served_stand.h"

namespace {

namespace fs = std::filesystem;
using gauge::test::FixtureModule;
using gauge::test::ShippedModule;
using gauge::test::StandClient;
using nlohmann::json;

class Served : public gauge::test::ServedStand {
 public:
  explicit Served(const std::vector<std::string>& args) : ServedStand(GAUGE_HOST_COMMAND, args) {}
};

json Get(StandClient& client, const std::string& path) {
  auto r = client.Get(path);
  EXPECT_TRUE(r && r->status == 200) << path << (r ? ": " + r->body : "");
  return r ? json::parse(r->body, nullptr, false) : json();
}

json Post(StandClient& client, const std::string& path, const json& body, int status = 200) {
  auto r = client.Post(path, body.is_null() ? "" : body.dump(), "application/json");
  EXPECT_TRUE(r && r->status == status) << path << (r ? ": " + r->body : "");
  return r ? json::parse(r->body, nullptr, false) : json();
}

// Puts a new build in place as a build tool does: written beside, renamed over.
void Replace(const fs::path& target, const std::string& build) {
  const fs::path beside = target.string() + ".new";
  fs::copy_file(build, beside, fs::copy_options::overwrite_existing);
  fs::rename(beside, target);
}

// The module's state once `done` holds for it (the watch looks every 100
// ms; a generous limit, as the machine may be busy: speed is bench's).
json AwaitState(StandClient& client, const std::string& module, const std::function<bool(const json&)>& done) {
  json state;
  for (int i = 0; i < 300; ++i) {
    state = Get(client, "/api/modules/" + module);
    if (done(state)) return state;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ADD_FAILURE() << "no change came: " << state.dump();
  return state;
}

double HostValue(const json& state, int id) {
  for (const json& v : state["variables"])
    if (v["id"] == id) return v["host_value"].get<double>();
  ADD_FAILURE() << "no variable " << id << " in " << state.dump();
  return 0;
}

fs::path Scratch(const std::string& name) {
  const fs::path dir = gauge::test::ScratchPath(name);
  fs::create_directories(dir);
  return dir;
}

TEST(ServeWatch, ARebuiltModuleIsLoadedInPlaceKeepingTokenValuesAndTheOtherCards) {
  const fs::path module = Scratch("reload_in_place") / "Gmeter.gau";
  fs::copy_file(FixtureModule("NanFixture"), module);
  Served served({module.string(), ShippedModule("Ostrel_Airspeed"), "--watch", "--port", "0"});
  ASSERT_GT(served.port(), 0) << served.line();
  auto client = served.Client();
  json first = Post(client, "/api/modules/Gmeter/variables", {{"59", 1.5}});
  EXPECT_EQ(first["build"], json({{"number", 1}}));
  Post(client, "/api/modules/Ostrel_Airspeed/variables", {{"61", 120}});

  // Another module under the same name: its own records, the values kept.
  Replace(module, FixtureModule("DivideFixture"));
  const json reloaded = AwaitState(client, "Gmeter", [](const json& s) { return s["build"]["number"] == 2; });
  EXPECT_EQ(reloaded["build"]["how"], "reloaded");
  const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch()).count();
  EXPECT_LE(reloaded["build"]["at_ms"].get<int64_t>(), now);
  EXPECT_GT(reloaded["build"]["at_ms"].get<int64_t>(), now - 60'000);
  EXPECT_FALSE(reloaded.contains("error")) << reloaded;
  EXPECT_EQ(HostValue(reloaded, 59), 1.5);
  // 360 / 1 degrees: the divide fixture's own function, at the value kept.
  EXPECT_EQ(reloaded["elements"][1]["results"][0]["value"], 360.0);

  // The other card and the token are untouched.
  const json other = Get(client, "/api/modules/Ostrel_Airspeed");
  EXPECT_EQ(other["build"], json({{"number", 1}}));
  EXPECT_EQ(HostValue(other, 61), 120);
  EXPECT_EQ(served.token(), client.token());
  EXPECT_EQ(Post(client, "/api/modules/Gmeter/variables", {{"59", 4}})["elements"][1]["results"][0]["value"], 90.0);
  EXPECT_EQ(served.Stop(SIGTERM), 0);
}

TEST(ServeWatch, AFileBeingWrittenOrABuildThatFaultsIsNotSwappedIn) {
  const fs::path module = Scratch("reload_refused") / "Gmeter.gau";
  fs::copy_file(FixtureModule("NanFixture"), module);
  Served served({module.string(), "--watch", "--port", "0"});
  ASSERT_GT(served.port(), 0) << served.line();
  auto client = served.Client();
  Post(client, "/api/modules/Gmeter/variables", {{"59", 0.5}});
  const std::vector<uint8_t> whole = gauge::test::ReadBytes(FixtureModule("LoopFixture"));

  struct Step {
    const char* what;
    std::function<void()> write;
    const char* load_error;  // in the state's build, while the last good build runs
  };
  const Step steps[] = {
      {"half written in place",
       [&] { gauge::test::WriteBytes(module.string(), std::vector<uint8_t>(whole.begin(), whole.begin() + whole.size() / 2)); },
       "truncated file"},
      {"a build that faults as it starts (0 / 0 at 0.5)", [&] { Replace(module, FixtureModule("DivideFixture")); },
       "integer divide by zero at FaultNeedleValue+0x"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.write();
    const json state = AwaitState(client, "Gmeter", [&](const json& s) {
      return s["build"].value("load_error", "").find(step.load_error) != std::string::npos;
    });
    EXPECT_EQ(state["build"]["number"], 1);
    EXPECT_FALSE(state.contains("error")) << state;
    // The last good build answers: the NaN fixture's 45 degrees a g.
    EXPECT_EQ(Post(client, "/api/modules/Gmeter/variables", {{"59", 1}})["elements"][1]["results"][0]["value"], 45.0);
    Post(client, "/api/modules/Gmeter/variables", {{"59", 0.5}});
  }
  // The whole build, at last: in place, the error gone.
  Replace(module, FixtureModule("LoopFixture"));
  const json state = AwaitState(client, "Gmeter", [](const json& s) { return s["build"]["number"] == 2; });
  EXPECT_FALSE(state["build"].contains("load_error")) << state;
  EXPECT_EQ(HostValue(state, 59), 0.5);
  EXPECT_EQ(served.Stop(SIGTERM), 0);
}

TEST(ServeWatch, AModuleThatDoesNotLoadAtTheStartIsServedAndLoadsOnceRebuilt) {
  const fs::path module = Scratch("reload_late") / "Gmeter.gau";
  fs::copy_file(FixtureModule("UnendedFixture"), module);
  Served served({module.string(), "--watch", "--port", "0"});
  ASSERT_GT(served.port(), 0) << served.line();
  auto client = served.Client();
  const json stopped = Get(client, "/api/modules/Gmeter");
  EXPECT_NE(stopped["error"].get<std::string>().find("is not ended"), std::string::npos) << stopped;
  EXPECT_EQ(stopped["build"]["number"], 0);
  Replace(module, FixtureModule("NanFixture"));
  const json state = AwaitState(client, "Gmeter", [](const json& s) { return s["build"]["number"] == 1; });
  EXPECT_FALSE(state.contains("error")) << state;
  EXPECT_EQ(served.Stop(SIGTERM), 0);
}

TEST(ServeRestart, AFaultedModuleStartsAgainWithTheLastValuesItTook) {
  Served served({FixtureModule("LoopFixture"), ShippedModule("Velkor_Climb"), "--port", "0"});
  ASSERT_GT(served.port(), 0) << served.line();
  auto client = served.Client();
  Post(client, "/api/modules/LoopFixture/variables", {{"59", 0.5}});
  const json fault = Post(client, "/api/modules/LoopFixture/variables", {{"59", 3}}, 409);
  EXPECT_NE(fault["error"].get<std::string>().find("ran away"), std::string::npos) << fault;
  EXPECT_NE(fault["error"].get<std::string>().find("variable 59 = 3"), std::string::npos) << fault;

  const json restarted = Post(client, "/api/modules/LoopFixture/restart", json());
  EXPECT_FALSE(restarted.contains("error")) << restarted;
  EXPECT_EQ(restarted["build"]["number"], 2);
  EXPECT_EQ(restarted["build"]["how"], "restarted");
  EXPECT_EQ(HostValue(restarted, 59), 0.5);
  EXPECT_EQ(Post(client, "/api/modules/LoopFixture/variables", {{"59", 0.75}})["elements"][1]["results"][0]["value"],
            33.75);
  // A running module restarts as well; one that is not there is a 404.
  EXPECT_EQ(Post(client, "/api/modules/Velkor_Climb/restart", json())["build"]["number"], 2);
  Post(client, "/api/modules/Nothing/restart", json(), 404);
  EXPECT_EQ(served.Stop(SIGTERM), 0);
}

TEST(ServeRestart, AModuleThatFaultsAgainStaysStopped) {
  Served served({FixtureModule("DivideFixture"), ShippedModule("Velkor_Climb"), "--port", "0"});
  ASSERT_GT(served.port(), 0) << served.line();
  auto client = served.Client();
  const json again = Post(client, "/api/modules/DivideFixture/restart", json(), 409);
  EXPECT_NE(again["error"].get<std::string>().find("integer divide by zero at FaultNeedleValue+0x"), std::string::npos)
      << again;
  EXPECT_NE(again["error"].get<std::string>().find("element[1] (needle), value callback, at variable 59 = 0"),
            std::string::npos) << again;
  EXPECT_NE(Get(client, "/api/modules/DivideFixture")["error"], nullptr);
  EXPECT_EQ(served.Stop(SIGTERM), 0);
}

// The layout of serve --panel, read again when its file changes: the same
// modules in new places are taken (the number of the reading goes up, and
// a panel's frames end with it); a layout that names other modules is not,
// and says why. A module served beside the panel (a card of its own) is no
// part of the layout.
TEST(ServeWatch, APanelsLayoutIsReadAgainWhenItChanges) {
  const fs::path dir = Scratch("reload_layout");
  const fs::path layout = dir / "panel.json";
  const auto write = [&](const json& gauges) {
    const fs::path beside = dir / "panel.json.new";
    std::ofstream(beside) << json({{"size", {700, 400}}, {"gauges", gauges}}).dump();
    fs::rename(beside, layout);
  };
  const std::string airspeed = ShippedModule("Ostrel_Airspeed"), climb = ShippedModule("Velkor_Climb");
  write({{{"module", airspeed}, {"x", 10}, {"y", 20}}, {{"module", climb}, {"x", 300}, {"y", 20}}});
  Served served({"--panel", layout.string(), ShippedModule("Tavoran_Landing"), "--watch", "--port", "0"});
  ASSERT_GT(served.port(), 0) << served.line();
  auto client = served.Client();
  EXPECT_EQ(Get(client, "/api/panel")["number"], 1);
  EXPECT_EQ(Get(client, "/api/modules")["modules"].size(), 3u);

  write({{{"module", airspeed}, {"x", 40}, {"y", 20}}, {{"module", climb}, {"x", 360}, {"y", 30}, {"width", 200}}});
  json panel = json::object();
  for (int i = 0; i < 300 && panel.value("number", 0) != 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    panel = Get(client, "/api/panel");
  }
  ASSERT_EQ(panel["number"], 2) << panel;
  EXPECT_EQ(panel["gauges"][0]["box"]["x"], 40);
  EXPECT_EQ(panel["gauges"][1]["box"]["width"], 200);
  // A panel's frames end with the reading.
  auto r = client.Post("/api/frames", json{{"Velkor_Climb", json::object()}}.dump(), "application/json");
  ASSERT_TRUE(r && r->status == 200);
  const auto parts = gauge::serve::SplitPanel(r->body);
  ASSERT_TRUE(parts && parts->size() == 2);
  EXPECT_EQ(json::parse(gauge::serve::SplitFrame(parts->back())->state), json({{"panel", {{"number", 2}}}}));

  write({{{"module", airspeed}, {"x", 40}, {"y", 20}}});
  for (int i = 0; i < 300 && !panel.contains("load_error"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    panel = Get(client, "/api/panel");
  }
  EXPECT_NE(panel.value("load_error", "").find("names other modules than the stand serves"), std::string::npos)
      << panel;
  EXPECT_EQ(panel["number"], 2);
  EXPECT_EQ(panel["gauges"].size(), 2u);
  EXPECT_EQ(served.Stop(SIGTERM), 0);
}

// A value function's NaN or infinity stops nothing; the state (and so the
// card) carries the warning line, for as long as the result is not finite.
TEST(ServeWarnings, ANonFiniteResultIsAWarningInTheState) {
  Served served({FixtureModule("NanFixture"), "--port", "0"});
  ASSERT_GT(served.port(), 0) << served.line();
  auto client = served.Client();
  EXPECT_EQ(Post(client, "/api/modules/NanFixture/variables", {{"59", 2.5}})["warnings"],
            json({"FaultNeedleValue (element[1] (needle), value callback) returned nan at variable 59 = 2.5"}));
  EXPECT_FALSE(Post(client, "/api/modules/NanFixture/variables", {{"59", 1}}).contains("warnings"));
  EXPECT_EQ(served.Stop(SIGTERM), 0);
}

// scripts/dev.sh refuses what it cannot serve before it builds anything.
TEST(DevScript, AMistakenNameIsOneLineAndExitTwo) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "usage: scripts/dev.sh NAME [SERVE OPTION]..."},
      {"nosuch", "NAME 'nosuch' is not a listed module; one of: airspeed (Ostrel_Airspeed)"},
  };
  for (const auto& [name, message] : cases) {
    const gauge::test::CommandResult r =
        gauge::test::RunShell("cd " + gauge::test::ShellQuote(GAUGE_SOURCE_DIR) + " && bash scripts/dev.sh " + name);
    EXPECT_EQ(r.exit_code, 2) << name;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
  }
}

}  // namespace
