// gauge-host serve, the real binary, over loopback with the run's token:
// results and pictures equal to what the library computes and draws for
// the same state, knob clicks and their events, every class of
// bad request, faulting modules isolated from good ones, concurrent
// clients, start-up errors and a clean stop on SIGINT and SIGTERM.
#include <cmath>
#include <gtest/gtest.h>
#include <signal.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <thread>

#include "render/canvas.h"
#include "driver/driven_gauge.h"
#include "serve/frame_bytes.h"
#include "host_test_support.h"
#include "served_stand.h"
#include "driver/state_json.h"

namespace {

using gauge::test::ShippedModule;
using gauge::test::FixtureModule;
using gauge::serve::ApplyChangedSpans;
using gauge::test::HttpReply;
using gauge::test::StandClient;
using nlohmann::json;

// gauge-host serve running as a child process, stopped by the destructor.
// A module whose needle names a bitmap it does not carry: it loads, then stops.
std::string MissingArtFixture() {
  return std::string(GAUGE_MODULE_BUILD_DIR) + "/tests/fixture_modules/render/RenderFixtureMissingArt.gau";
}

class Served : public gauge::test::ServedStand {
 public:
  explicit Served(const std::vector<std::string>& args) : ServedStand(GAUGE_HOST_COMMAND, args) {}
};

json Parsed(const std::optional<HttpReply>& r) {
  if (!r) return json();
  return json::parse(r->body, nullptr, false);
}

json Post(StandClient& client, const std::string& path, const json& body) {
  auto r = client.Post(path, body.dump(), "application/json");
  EXPECT_TRUE(r) << path;
  if (r) {
    EXPECT_EQ(r->status, 200) << path << ": " << r->body;
  }
  return Parsed(r);
}

gauge::render::Canvas ServedPicture(StandClient& client, const std::string& module, const std::string& query) {
  gauge::render::Canvas canvas;
  auto r = client.Get("/api/modules/" + module + "/picture" + query);
  EXPECT_TRUE(r && r->status == 200) << module << query;
  if (!r || r->status != 200) return canvas;
  EXPECT_EQ(r->Header("content-type"), "image/png");
  std::string error;
  EXPECT_TRUE(gauge::render::DecodePng(
      std::span(reinterpret_cast<const uint8_t*>(r->body.data()), r->body.size()), canvas, error))
      << error;
  return canvas;
}

// A frame answer: the state, and the picture's straight RGBA bytes after it
// (only the runs of changed pixels when the state's picture has a base).
struct ServedFrame {
  json state;
  std::vector<uint8_t> rgba;
};

std::string_view AsText(const std::vector<uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// One frame answer: the state's JSON behind its 4-byte length, the pixels.
ServedFrame ParsedFrame(std::string_view bytes) {
  const std::optional<gauge::serve::FrameParts> parts = gauge::serve::SplitFrame(bytes);
  if (!parts) {
    ADD_FAILURE() << "a frame answer shorter than its state";
    return {};
  }
  ServedFrame frame{json::parse(parts->state, nullptr, false), {parts->pixels.begin(), parts->pixels.end()}};
  const json& picture = frame.state["picture"];
  if (picture.is_object() && !picture.contains("base")) {
    EXPECT_EQ(frame.rgba.size(), picture["width"].get<size_t>() * picture["height"].get<size_t>() * 4);
  }
  return frame;
}

ServedFrame Frame(StandClient& client, const std::string& module, const std::string& query, const json& body) {
  auto r = client.Post("/api/modules/" + module + "/frame" + query, body.is_null() ? "" : body.dump(),
                       "application/json");
  EXPECT_TRUE(r && r->status == 200) << module << query << (r ? ": " + r->body : "");
  if (!r || r->status != 200) return {};
  EXPECT_EQ(r->Header("content-type"), "application/octet-stream");
  return ParsedFrame(r->body);
}

// A panel's exchange (/api/frames): each module's frame answer, by name.
std::map<std::string, ServedFrame> Frames(StandClient& client, const std::string& query, const json& body) {
  auto r = client.Post("/api/frames" + query, body.dump(), "application/json");
  EXPECT_TRUE(r && r->status == 200) << query << (r ? ": " + r->body : "");
  if (!r || r->status != 200) return {};
  std::map<std::string, ServedFrame> frames;
  const auto parts = gauge::serve::SplitPanel(r->body);
  if (!parts) ADD_FAILURE() << "a panel's answer cut short";
  for (std::string_view part : parts.value_or(std::vector<std::string_view>{})) {
    ServedFrame frame = ParsedFrame(part);
    frames[frame.state.value("name", "")] = std::move(frame);
  }
  return frames;
}

// What the library computes and draws for a fresh session with `values`
// set, over the two update cycles gauge-host render runs.
struct LibraryFrame {
  std::vector<gauge::ElementSnapshot> chain;
  gauge::render::Canvas picture;
  std::vector<double> module_values;  // the records' values, in `ids` order
};

LibraryFrame Library(const std::string& path, const std::map<int32_t, double>& values, double scale, bool areas) {
  auto gauge = gauge::DrivenGauge::Start(path, values);
  LibraryFrame frame;
  frame.chain = gauge->Settle();
  const gauge::GaugePicture picture = gauge->Picture();
  gauge::render::Renderer renderer;
  std::string error;
  EXPECT_TRUE(renderer.Render(picture.scene, scale, frame.picture, error)) << error;
  if (areas)
    gauge::render::DrawAreaOutlines(frame.picture, gauge->ClickableAreas(), scale, renderer.text());
  return frame;
}

bool SamePixels(const gauge::render::Canvas& a, const gauge::render::Canvas& b) {
  return a.width == b.width && a.height == b.height && a.pixels == b.pixels;
}

// The shipped gauges and the hostile fixture, served once for the suite.
class ServeApi : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    served_ = new Served({ShippedModule("Ostrel_Airspeed"), ShippedModule("Tavoran_Landing"), ShippedModule("Velkor_Climb"),
                          "--port", "0"});
  }
  static void TearDownTestSuite() {
    delete served_;
    served_ = nullptr;
  }
  static Served* served_;
};
Served* ServeApi::served_ = nullptr;

TEST_F(ServeApi, PrintsWhereItServesAndListsEveryModuleWithItsVariables) {
  ASSERT_GT(served_->port(), 0) << served_->line();
  EXPECT_EQ(served_->line(),
            "serving http://127.0.0.1:" + std::to_string(served_->port()) + "/#token=" + served_->token());
  EXPECT_EQ(served_->token().size(), 48u);
  auto client = served_->Client();
  const json list = Parsed(client.Get("/api/modules"));
  ASSERT_TRUE(list.contains("modules")) << list;
  // Found from the records and the calls, by id: the landing altimeter's
  // element variables and the unit selector it binds and reads through
  // services.
  struct Expected {
    const char* name;
    std::vector<int> ids;
    std::vector<std::pair<double, double>> ranges;
    std::vector<json> units;  // a flight's column may give the variable in
  };
  const Expected expected[] = {
      {"Ostrel_Airspeed", {61}, {{0, 410}}, {{"kt", "km/h"}}},
      {"Tavoran_Landing", {74, 75, 335}, {{0, 10000}, {-999, 9999}, {0, 2}}, {{"m", "ft"}, json::array(), json::array()}},
      {"Velkor_Climb", {65}, {{-5850, 5850}}, {{"m/s", "kt", "fpm"}}},
  };
  ASSERT_EQ(list["modules"].size(), std::size(expected));
  for (size_t m = 0; m < std::size(expected); ++m) {
    const json& module = list["modules"][m];
    SCOPED_TRACE(expected[m].name);
    EXPECT_EQ(module["name"], expected[m].name);
    ASSERT_EQ(module["variables"].size(), expected[m].ids.size());
    for (size_t v = 0; v < expected[m].ids.size(); ++v) {
      EXPECT_EQ(module["variables"][v]["id"], expected[m].ids[v]);
      EXPECT_EQ(module["variables"][v]["range"]["low"], expected[m].ranges[v].first);
      EXPECT_EQ(module["variables"][v]["range"]["high"], expected[m].ranges[v].second);
      EXPECT_EQ(module["variables"][v]["units"], expected[m].units[v]);
    }
  }
  EXPECT_EQ(list["max_scale"], 3);
  const json& landing = list["modules"][1]["variables"];
  EXPECT_EQ(landing[2]["label"], "altitude units (335)");
  EXPECT_EQ(landing[2]["kind"], "switch");
  EXPECT_EQ(landing[2]["records"][0]["readers"], json({"BindVariable (bound variable)", "ReadVariable (bound variable)"}));
  // A calibration table's span wins over the gauge's declared range for the variable.
  EXPECT_EQ(list["modules"][2]["variables"][0]["range"]["source"], "calibration table");
  EXPECT_EQ(list["modules"][0]["variables"][0]["range"]["source"], "gauge's declaration");
  EXPECT_EQ(list["modules"][0]["variables"][0]["unit"], "knots");
}

TEST_F(ServeApi, SetVariablesGivesTheLibrarysResultsAndPixels) {
  struct Case {
    const char* module;
    std::map<int32_t, double> values;
    const char* query;
    double scale;
    bool areas;
  };
  const Case cases[] = {
      {"Ostrel_Airspeed", {{61, 120}}, "", 1, false},
      {"Ostrel_Airspeed", {{61, 333.3}}, "?scale=3", 3, false},
      {"Velkor_Climb", {{65, -2000}}, "?scale=2", 2, false},
      {"Velkor_Climb", {{65, 9000}}, "", 1, false},  // clamped and written back
      {"Tavoran_Landing", {{74, 1234}, {75, 1234}, {335, 2}}, "?scale=1.5&areas=1", 1.5, true},
      {"Tavoran_Landing", {{74, 4000}, {75, -7}, {335, 0}}, "?areas=0", 1, false},
  };
  auto client = served_->Client();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.module) + c.query);
    json body = json::object();
    for (const auto& [id, value] : c.values) body[std::to_string(id)] = value;
    const json state = Post(client, std::string("/api/modules/") + c.module + "/variables", body);
    const LibraryFrame library = Library(ShippedModule(c.module), c.values, c.scale, c.areas);
    // The results named as the command line names them.
    ASSERT_EQ(state["elements"].size(), library.chain.size());
    for (size_t e = 0; e < library.chain.size(); ++e) {
      const gauge::ElementSnapshot& want = library.chain[e];
      const json& got = state["elements"][e];
      EXPECT_EQ(got["role"], gauge::Common(want).role);
      const gauge::ElementResults named = gauge::ResultsOf(want);
      if (named.text) {
        EXPECT_EQ(got["text"], *named.text);
      }
      ASSERT_EQ(got["results"].size(), named.results.size());
      for (size_t r = 0; r < named.results.size(); ++r) {
        EXPECT_EQ(got["results"][r]["name"], named.results[r].name);
        EXPECT_EQ(got["results"][r]["value"].get<double>(), named.results[r].value);
      }
    }
    for (const json& v : state["variables"]) EXPECT_EQ(v["host_value"].get<double>(), c.values.at(v["id"].get<int>()));
    EXPECT_TRUE(SamePixels(ServedPicture(client, c.module, c.query), library.picture));

    // A frame without variables runs no cycle: the same state and picture, as RGBA.
    const ServedFrame same = Frame(client, c.module, c.query, nullptr);
    EXPECT_EQ(same.state["cycles"], state["cycles"]);
    EXPECT_EQ(same.state["elements"], state["elements"]);
    EXPECT_EQ(same.rgba, gauge::render::StraightRgba(library.picture));
    EXPECT_EQ(same.state["picture"]["width"], library.picture.width);
    EXPECT_EQ(same.state["picture"]["height"], library.picture.height);
    EXPECT_FALSE(same.state["picture"].contains("base"));
  }
  // Frames that set variables: the state and pixels of that state, whatever came before.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("frame ") + c.module + c.query);
    json body = json::object();
    for (const auto& [id, value] : c.values) body[std::to_string(id)] = value;
    const ServedFrame frame = Frame(client, c.module, c.query, body);
    const LibraryFrame library = Library(ShippedModule(c.module), c.values, c.scale, c.areas);
    ASSERT_EQ(frame.state["elements"].size(), library.chain.size());
    for (size_t e = 0; e < library.chain.size(); ++e) {
      const std::vector<double> results = gauge::Results(library.chain[e]);
      for (size_t r = 0; r < results.size(); ++r)
        EXPECT_EQ(frame.state["elements"][e]["results"][r]["value"].get<double>(), results[r]);
    }
    EXPECT_EQ(frame.rgba, gauge::render::StraightRgba(library.picture));
  }
  // The clamp shows as the module's value after the cycle.
  const json climb = Parsed(client.Get("/api/modules/Velkor_Climb"));
  EXPECT_EQ(climb["variables"][0]["host_value"], 9000.0);
  EXPECT_EQ(climb["variables"][0]["records"][0]["value"], 5850.0);
}

// nan, inf and -inf, which JSON holds as no number, are sent by name: the
// module gets them as the command line gives them (the same results as
// the library's), and the state shows a non-finite value as null.
TEST_F(ServeApi, NonFiniteValuesAreSentByName) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* module;
    const char* id;
    const char* name;
    double value;
    json held;  // what the module's record holds after the cycle
  };
  const Case cases[] = {
      {"Velkor_Climb", "65", "inf", inf, 5850.0},
      {"Velkor_Climb", "65", "-inf", -inf, -5850.0},
      {"Ostrel_Airspeed", "61", "nan", nan, nullptr},
  };
  auto client = served_->Client();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const json state = Post(client, std::string("/api/modules/") + c.module + "/variables", {{c.id, c.name}});
    EXPECT_EQ(state["variables"][0]["host_value"], nullptr);
    EXPECT_EQ(state["variables"][0]["records"][0]["value"], c.held);
    const LibraryFrame library = Library(ShippedModule(c.module), {{std::stoi(c.id), c.value}}, 1, false);
    ASSERT_EQ(state["elements"].size(), library.chain.size());
    for (size_t e = 0; e < library.chain.size(); ++e)
      EXPECT_EQ(state["elements"][e]["results"], gauge::ElementJson(gauge::ResultsOf(library.chain[e]))["results"]);
  }
}

// A caller that names the frame it holds gets the pixels changed since,
// which turn its picture into the library's for the new state; a frame it
// does not hold (an older one, or one at another scale) brings the whole picture.
TEST_F(ServeApi, FramesOnAHeldFrameCarryTheChangedPixels) {
  struct Case {
    const char* module;
    int32_t id;
    std::vector<double> values;
    std::map<int32_t, double> others;  // set alike on the stand and in the library
  };
  const Case cases[] = {
      {"Ostrel_Airspeed", 61, {0, 120, 121, 121, 410, 35}, {}},
      {"Tavoran_Landing", 74, {0, 123.9, 124.4, 2500, 7}, {{75, 12}, {335, 2}}},
      {"Velkor_Climb", 65, {0, 975, -5850, 9000, -1}, {}},
  };
  auto client = served_->Client();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.module);
    json setting = {{std::to_string(c.id), c.values[0]}};
    for (const auto& [id, value] : c.others) setting[std::to_string(id)] = value;
    const ServedFrame whole = Frame(client, c.module, "", setting);
    ASSERT_FALSE(whole.state.is_null());
    std::vector<uint8_t> held = whole.rgba;
    uint64_t number = whole.state["picture"]["frame"];
    const uint64_t first = number;
    for (size_t k = 1; k < c.values.size(); ++k) {
      SCOPED_TRACE(c.values[k]);
      const ServedFrame next = Frame(client, c.module, "?base=" + std::to_string(number),
                                     {{std::to_string(c.id), c.values[k]}});
      ASSERT_FALSE(next.state.is_null());
      EXPECT_EQ(next.state["picture"]["base"], number);
      EXPECT_LT(next.rgba.size(), held.size() / 4) << "a needle's move changes a small part of the gauge";
      ASSERT_TRUE(ApplyChangedSpans(held, AsText(next.rgba)));
      std::map<int32_t, double> values = c.others;
      values[c.id] = c.values[k];
      const LibraryFrame library = Library(ShippedModule(c.module), values, 1, false);
      EXPECT_EQ(held, gauge::render::StraightRgba(library.picture));
      EXPECT_GT(next.state["picture"]["frame"].get<uint64_t>(), number);
      number = next.state["picture"]["frame"];
    }
    for (const std::string& query : {"?base=" + std::to_string(first), "?scale=2&base=" + std::to_string(number)}) {
      const ServedFrame again = Frame(client, c.module, query, nullptr);
      EXPECT_FALSE(again.state["picture"].contains("base")) << query;
    }
  }
}

// A panel's exchange sets every named module and brings each one's frame
// (the changed pixels where it names the frame held); a module the stand
// does not know, or a variable it does not read, is refused in its own part.
TEST_F(ServeApi, APanelsFramesComeInOneExchange) {
  const std::map<std::string, std::pair<int32_t, std::vector<double>>> drives = {
      {"Ostrel_Airspeed", {61, {120, 133.5}}}, {"Velkor_Climb", {65, {-975, 1500}}}};
  auto client = served_->Client();
  std::map<std::string, ServedFrame> held;
  for (size_t k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    json body = {{"Nope", json::object()}, {"Tavoran_Landing", {{"values", {{"61", 1}}}}}};
    for (const auto& [name, drive] : drives) {
      body[name]["values"][std::to_string(drive.first)] = drive.second[k];
      if (k) body[name]["base"] = held[name].state["picture"]["frame"];
    }
    const std::map<std::string, ServedFrame> frames = Frames(client, "", body);
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames.at("Nope").state["status"], 404);
    EXPECT_EQ(frames.at("Tavoran_Landing").state["status"], 404);
    EXPECT_NE(frames.at("Tavoran_Landing").state["error"].get<std::string>().find("reads no variable 61"),
              std::string::npos);
    for (const auto& [name, drive] : drives) {
      SCOPED_TRACE(name);
      const ServedFrame& frame = frames.at(name);
      if (k) {
        EXPECT_EQ(frame.state["picture"]["base"], held[name].state["picture"]["frame"]);
        std::vector<uint8_t> pixels = held[name].rgba;
        ASSERT_TRUE(ApplyChangedSpans(pixels, AsText(frame.rgba)));
        held[name] = {frame.state, pixels};
      } else {
        held[name] = frame;
      }
      const LibraryFrame library = Library(ShippedModule(name), {{drive.first, drive.second[k]}}, 1, false);
      EXPECT_EQ(held[name].rgba, gauge::render::StraightRgba(library.picture));
      EXPECT_EQ(frame.state["variables"][0]["host_value"], drive.second[k]);
    }
  }
}

TEST_F(ServeApi, KnobHalvesSendTheirEventsAndTheLogKeepsThem) {
  auto client = served_->Client();
  const std::string path = "/api/modules/Tavoran_Landing/click";
  const json left = Post(client, path, {{"x", 125}, {"y", 305}});
  const json right = Post(client, path, {{"x", 160}, {"y", 305}});
  const json miss = Post(client, path, {{"x", 5}, {"y", 5}});
  EXPECT_EQ(left["hit"], true);
  ASSERT_EQ(left["events"].size(), 1u);
  ASSERT_EQ(right["events"].size(), 1u);
  EXPECT_EQ(left["events"][0]["code"], "0x1015C");
  EXPECT_EQ(left["events"][0]["parameter"], "0x0");
  EXPECT_EQ(left["events"][0]["area"], 1);
  EXPECT_EQ(right["events"][0]["code"], "0x1015B");
  EXPECT_EQ(right["events"][0]["area"], 2);
  EXPECT_EQ(miss["hit"], false);
  EXPECT_TRUE(miss["events"].empty());
  // The command line's click describes its event the same way: the same keys, the same types.
  const json cli = json::parse(gauge::test::RunHost("click '" + ShippedModule("Tavoran_Landing") + "' 125 305 --json").out);
  ASSERT_EQ(cli["events"].size(), 1u);
  for (const auto& [key, value] : left["events"][0].items()) {
    ASSERT_TRUE(cli["events"][0].contains(key)) << key;
    EXPECT_EQ(cli["events"][0][key].type(), value.type()) << key;
  }
  EXPECT_EQ(cli["events"][0].size(), left["events"][0].size());
  const json events = Parsed(client.Get("/api/modules/Tavoran_Landing"))["events"];
  ASSERT_GE(events.size(), 2u);
  const json& a = events[events.size() - 2];
  const json& b = events[events.size() - 1];
  EXPECT_EQ(a["code"], "0x1015C");
  EXPECT_EQ(b["code"], "0x1015B");
  EXPECT_EQ(b["sequence"].get<int>(), a["sequence"].get<int>() + 1);
  EXPECT_GE(b["time_ms"].get<int64_t>(), a["time_ms"].get<int64_t>());
}

// The page's click goes through its frame exchange: the click, after the
// part's values, answered as the module's frame, whose state says what the
// click hit and whose picture is the one a frame asked for afterwards
// would carry; the order the parts come in is the order they answer in.
TEST_F(ServeApi, AClickInTheFrameExchangeAnswersAsTheModulesFrame) {
  auto client = served_->Client();
  auto r = client.Post("/api/frames?scale=2&areas=1",
                       R"({"Velkor_Climb": {}, "Tavoran_Landing": {"values": {"74": 500}, "click": {"x": 160, "y": 305}}})",
                       "application/json");
  ASSERT_TRUE(r && r->status == 200) << (r ? r->body : "no answer");
  const auto parts = gauge::serve::SplitPanel(r->body);
  ASSERT_TRUE(parts && parts->size() == 2);
  EXPECT_EQ(ParsedFrame((*parts)[0]).state["name"], "Velkor_Climb");
  EXPECT_FALSE(ParsedFrame((*parts)[0]).state.contains("click"));
  const ServedFrame clicked = ParsedFrame((*parts)[1]);
  EXPECT_EQ(clicked.state["click"]["hit"], true);
  ASSERT_EQ(clicked.state["click"]["events"].size(), 1u);
  EXPECT_EQ(clicked.state["click"]["events"][0]["code"], "0x1015B");
  EXPECT_EQ(clicked.state["events"].back()["code"], "0x1015B");
  EXPECT_EQ(clicked.state["variables"][0]["host_value"], 500);
  EXPECT_EQ(clicked.state["picture"]["width"], 2 * 296);
  const ServedFrame after = Frame(client, "Tavoran_Landing", "?scale=2&areas=1", nullptr);
  EXPECT_EQ(clicked.rgba, after.rgba);
  // On the frame it holds, a miss brings only the pixels that changed: none.
  const uint64_t held = after.state["picture"]["frame"];
  const ServedFrame missed = Frames(client, "?scale=2&areas=1",
                                    {{"Tavoran_Landing", {{"base", held}, {"click", {{"x", 5}, {"y", 5}}}}}})
                                 .at("Tavoran_Landing");
  EXPECT_EQ(missed.state["click"]["hit"], false);
  EXPECT_EQ(missed.state["click"]["missed"], "(5, 5): no click area there");
  EXPECT_EQ(missed.state["picture"]["base"], held);
  EXPECT_TRUE(missed.rgba.empty());
}

// What the page's legend and switch show: the strip between the knob
// halves that no click reaches, numbered as the outlines are, and the
// units switch's two settings; a number has no choices, a gauge without
// areas no gaps.
TEST_F(ServeApi, StatesNameTheGapsBetweenAreasAndASwitchsChoices) {
  auto client = served_->Client();
  const json landing = Parsed(client.Get("/api/modules/Tavoran_Landing"));
  EXPECT_EQ(landing["gaps"], json::parse(R"([{"x": 140, "y": 280, "width": 5, "height": 50, "first": 1, "second": 2}])"));
  const json& units = landing["variables"][2];
  ASSERT_EQ(units["id"], 335);
  EXPECT_EQ(units["choices"], json::parse(R"([{"value": 2.0, "meaning": "metres"}, {"value": 0.0, "meaning": "feet"}])"));
  EXPECT_FALSE(landing["variables"][0].contains("choices"));
  // The cursors by name, and vertical speed in m/s as well as in units.
  std::vector<std::string> cursors;
  for (const json& area : landing["areas"])
    if (area["type"] == "child") cursors.push_back(area["cursor_name"]);
  EXPECT_EQ(cursors, (std::vector<std::string>{"turn counter-clockwise", "turn clockwise"}));
  EXPECT_EQ(Parsed(client.Get("/api/modules/Velkor_Climb"))["variables"][0]["conversion"],
            json::parse(R"({"unit": "m/s", "per": 195.0})"));
  EXPECT_FALSE(landing["variables"][0].contains("conversion"));
  EXPECT_EQ(Frame(client, "Tavoran_Landing", "?scale=1", json()).state["gaps"], landing["gaps"]);
  const json airspeed = Parsed(client.Get("/api/modules/Ostrel_Airspeed"));
  EXPECT_EQ(airspeed["gaps"], json::array());
}

TEST_F(ServeApi, BadRequestsGetAOneLineJsonError) {
  struct Case {
    const char* what;
    const char* method;
    std::string path;
    std::string body;
    int status;
  };
  const std::string climb = "/api/modules/Velkor_Climb";
  const Case cases[] = {
      {"malformed JSON", "POST", climb + "/variables", "{\"65\": ", 400},
      {"JSON that is not an object", "POST", climb + "/variables", "[65, 1]", 400},
      {"an unknown module", "POST", "/api/modules/Nope/variables", "{}", 404},
      {"an unknown module's picture", "GET", "/api/modules/Nope/picture", "", 404},
      {"a variable the module does not read", "POST", climb + "/variables", "{\"61\": 1}", 404},
      {"a value that is a string", "POST", climb + "/variables", "{\"65\": \"12\"}", 400},
      {"a non-finite value named otherwise than nan, inf or -inf", "POST", climb + "/variables", "{\"65\": \"Infinity\"}", 400},
      {"a value that is true", "POST", climb + "/variables", "{\"65\": true}", 400},
      {"a value that is null", "POST", climb + "/variables", "{\"65\": null}", 400},
      {"a variable id that is not a number", "POST", climb + "/variables", "{\"abc\": 1}", 400},
      {"a hexadecimal variable id", "POST", climb + "/variables", "{\"0x41\": 1}", 400},
      {"a variable id past 32 bits", "POST", climb + "/variables", "{\"99999999999\": 1}", 400},
      {"an oversized body", "POST", climb + "/variables", "{\"65\": 1" + std::string(70000, ' ') + "}", 413},
      {"a scale that is not a number", "GET", climb + "/picture?scale=big", "", 400},
      {"a scale below 1", "GET", climb + "/picture?scale=0.5", "", 400},
      {"a scale above 3", "GET", climb + "/picture?scale=4", "", 400},
      {"areas neither 0 nor 1", "GET", climb + "/picture?areas=yes", "", 400},
      {"a frame with malformed JSON", "POST", climb + "/frame", "{\"65\": ", 400},
      {"a frame of a variable the module does not read", "POST", climb + "/frame", "{\"61\": 1}", 404},
      {"a frame with a value that is a string", "POST", climb + "/frame", "{\"65\": \"1\"}", 400},
      {"a frame at a scale above 3", "POST", climb + "/frame?scale=3.5", "{}", 400},
      {"a frame of an unknown module", "POST", "/api/modules/Nope/frame", "{}", 404},
      {"a frame by GET", "GET", climb + "/frame", "", 404},
      {"a frame on a base that is no number", "POST", climb + "/frame?base=-1", "{}", 400},
      {"a panel's exchange of malformed JSON", "POST", "/api/frames", "{\"Velkor_Climb\": ", 400},
      {"a panel's part that is no object", "POST", "/api/frames", "{\"Velkor_Climb\": 1}", 400},
      {"a panel's values that are no object", "POST", "/api/frames", "{\"Velkor_Climb\": {\"values\": [1]}}", 400},
      {"a panel's value that is a string", "POST", "/api/frames", "{\"Velkor_Climb\": {\"values\": {\"65\": \"1\"}}}", 400},
      {"a panel's base that is no frame number", "POST", "/api/frames", "{\"Velkor_Climb\": {\"base\": -1}}", 400},
      {"a panel's exchange at a scale above 3", "POST", "/api/frames?scale=4", "{}", 400},
      {"a panel's click that is no object", "POST", "/api/frames", "{\"Tavoran_Landing\": {\"click\": [1, 2]}}", 400},
      {"a panel's click without y", "POST", "/api/frames", "{\"Tavoran_Landing\": {\"click\": {\"x\": 1}}}", 400},
      {"a click without y", "POST", "/api/modules/Tavoran_Landing/click", "{\"x\": 1}", 400},
      {"a click at a fraction", "POST", "/api/modules/Tavoran_Landing/click", "{\"x\": 1.5, \"y\": 1}", 400},
      {"a click far outside 32 bits", "POST", "/api/modules/Tavoran_Landing/click", "{\"x\": 1e12, \"y\": 1}", 400},
      {"a click past 32 bits", "POST", "/api/modules/Tavoran_Landing/click", "{\"x\": 4294967296, \"y\": 1}", 400},
      {"an unknown API path", "GET", "/api/nothing", "", 404},
      {"an unknown module action", "POST", climb + "/explode", "{}", 404},
      {"a click by GET", "GET", "/api/modules/Tavoran_Landing/click", "", 404},
      {"a file of the system", "GET", "/etc/passwd", "", 404},
      {"a climb out of the page", "GET", "/../../etc/passwd", "", 404},
      {"an encoded climb", "GET", "/%2e%2e/%2e%2e/etc/passwd", "", 404},
      {"a climb through the API", "GET", "/api/modules/../../../etc/passwd", "", 404},
      {"a source file of the page folder", "GET", "/page/main.js", "", 404},
  };
  auto client = served_->Client();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto response = client.Send(c.method, c.path, c.body,
                                       {{"Content-Type", c.body.empty() ? "" : "application/json"}});
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, c.status) << response->body;
    EXPECT_EQ(response->Header("content-type"), "application/json");
    EXPECT_EQ(response->body.find('\n'), std::string::npos);
    const json answer = json::parse(response->body, nullptr, false);
    ASSERT_TRUE(answer.is_object()) << response->body;
    ASSERT_TRUE(answer["error"].is_string());
    EXPECT_FALSE(answer["error"].get<std::string>().empty());
  }
  // And the server still answers.
  EXPECT_EQ(Parsed(client.Get("/api/modules/Velkor_Climb"))["name"], "Velkor_Climb");
}

// The page's files, each with its type and the headers that keep it out of
// other sites' frames and from being read as another type; nothing else.
TEST_F(ServeApi, ServesOnlyThePagesOwnFiles) {
  auto client = served_->Client();
  struct File {
    const char* path;
    const char* type;
    const char* holds;
  };
  const File files[] = {
      {"/", "text/html; charset=utf-8", "<script type=\"module\" src=\"main.js\">"},
      {"/style.css", "text/css; charset=utf-8", ".card"},
      {"/main.js", "text/javascript; charset=utf-8", "/api/modules"},
      {"/api.js", "text/javascript; charset=utf-8", "/api/frames"},
      {"/exchange.js", "text/javascript; charset=utf-8", "export const cards = new Map()"},
      {"/card.js", "text/javascript; charset=utf-8", "data-gauge"},
      {"/controls.js", "text/javascript; charset=utf-8", "data-variable"},
      {"/picture.js", "text/javascript; charset=utf-8", "putImageData"},
      {"/flight.js", "text/javascript; charset=utf-8", "/api/flight"},
      {"/dom.js", "text/javascript; charset=utf-8", "textContent"},
  };
  for (const File& f : files) {
    SCOPED_TRACE(f.path);
    auto r = client.Get(f.path);
    ASSERT_TRUE(r && r->status == 200);
    EXPECT_EQ(r->Header("content-type"), f.type);
    EXPECT_NE(r->body.find(f.holds), std::string::npos);
    EXPECT_NE(r->Header("content-security-policy").find("frame-ancestors 'none'"), std::string::npos);
    EXPECT_NE(r->Header("content-security-policy").find("script-src 'self'"), std::string::npos);
    EXPECT_EQ(r->Header("x-content-type-options"), "nosniff");
    EXPECT_EQ(r->Header("x-frame-options"), "DENY");
    EXPECT_EQ(r->Header("referrer-policy"), "no-referrer");
  }
  auto index = client.Get("/index.html");  // the page is "/" only
  ASSERT_TRUE(index);
  EXPECT_EQ(index->status, 404);
}

// Eight clients at once, 200 requests each over three modules: every answer
// (results, and a frame's pixels) is the one for that client's own request.
TEST_F(ServeApi, ConcurrentClientsEachGetTheirOwnAnswer) {
  struct Gauge {
    const char* name;
    int id;
    double low, high;
  };
  const Gauge gauges[] = {{"Ostrel_Airspeed", 61, 0, 410}, {"Velkor_Climb", 65, -5850, 5850},
                          {"Tavoran_Landing", 75, -999, 9999}};
  // Expected results for each value a client sends, from the library.
  constexpr int kClients = 8, kRequests = 200, kValues = 40;
  std::vector<std::vector<json>> expected(std::size(gauges));
  std::vector<std::vector<std::vector<uint8_t>>> pixels(std::size(gauges));
  auto value_of = [&](const Gauge& g, int k) { return g.low + (g.high - g.low) * k / (kValues - 1); };
  for (size_t g = 0; g < std::size(gauges); ++g)
    for (int k = 0; k < kValues; ++k) {
      const LibraryFrame frame = Library(ShippedModule(gauges[g].name), {{gauges[g].id, value_of(gauges[g], k)}}, 1, false);
      json shown = json::array();
      for (const auto& e : frame.chain) {
        const auto* text = std::get_if<gauge::StringState>(&e);
        shown.push_back(text ? json(text->text) : json(gauge::Results(e)));
      }
      expected[g].push_back(shown);
      pixels[g].push_back(gauge::render::StraightRgba(frame.picture));
    }
  // The landing altimeter's needle reads 74, which no client sets here.
  auto client = served_->Client();
  Post(client, "/api/modules/Tavoran_Landing/variables", {{"74", 0}, {"335", 0}});

  std::vector<int> wrong(kClients, 0), failed(kClients, 0);
  std::vector<std::thread> threads;
  for (int c = 0; c < kClients; ++c) {
    threads.emplace_back([&, c] {
      auto client = served_->Client();
      for (int i = 0; i < kRequests; ++i) {
        const size_t g = size_t(c + i) % std::size(gauges);
        const int k = (c * 7 + i * 13) % kValues;
        if (i % 5 == 4) {  // now and then a picture
          auto r = client.Get(std::string("/api/modules/") + gauges[g].name + "/picture");
          if (!r || r->status != 200 || r->body.substr(1, 3) != "PNG") ++failed[c];
          continue;
        }
        const json body = {{std::to_string(gauges[g].id), value_of(gauges[g], k)}};
        json state;
        if (i % 2 == 1) {  // every other one sets through a frame
          const ServedFrame frame = Frame(client, gauges[g].name, "", body);
          if (frame.state.is_null()) {
            ++failed[c];
            continue;
          }
          if (frame.rgba != pixels[g][k]) ++wrong[c];
          state = frame.state;
        } else {
          auto r = client.Post(std::string("/api/modules/") + gauges[g].name + "/variables", body.dump(),
                               "application/json");
          if (!r || r->status != 200) {
            ++failed[c];
            continue;
          }
          state = json::parse(r->body);
        }
        json shown = json::array();
        for (const json& e : state["elements"]) {
          if (e.contains("text")) {
            shown.push_back(e["text"]);
            continue;
          }
          json results = json::array();
          for (const json& result : e["results"])
            if (result["name"] != "readout real value") results.push_back(result["value"]);
          shown.push_back(results);
        }
        if (shown != expected[g][k]) ++wrong[c];
      }
    });
  }
  for (auto& t : threads) t.join();
  for (int c = 0; c < kClients; ++c) {
    EXPECT_EQ(failed[c], 0) << "client " << c;
    EXPECT_EQ(wrong[c], 0) << "client " << c;
  }
}

// Copies of the hostile fixture under names of their own, each faulting in
// its own way, served next to the airspeed indicator.
TEST(ServeFaults, AFaultingModuleStopsItsOwnStandOnly) {
  struct Fault {
    const char* name;
    double value;  // of the fixture's variable 1
    const char* message;
  };
  const Fault faults[] = {
      {"Runaway", 1, "ran away"},
      {"UnsupportedService", 2, "unsupported service 5"},
      {"UnmappedRead", 3, "unmapped memory"},
      {"InvalidInstruction", 4, "invalid instruction"},
  };
  const auto dir = std::filesystem::path(gauge::test::ScratchPath("serve_faults"));
  std::filesystem::create_directories(dir);
  std::vector<std::string> args = {ShippedModule("Ostrel_Airspeed"), MissingArtFixture()};
  for (const Fault& f : faults) {
    const auto copy = dir / (std::string(f.name) + ".gau");
    std::filesystem::copy_file(FixtureModule("HostileFixture"), copy, std::filesystem::copy_options::overwrite_existing);
    args.push_back(copy.string());
  }
  args.insert(args.end(), {"--port", "0"});
  Served served(args);
  ASSERT_GT(served.port(), 0) << served.line();
  auto client = served.Client();

  // A module that cannot draw its picture is stopped from the start.
  const json missing = Parsed(client.Get("/api/modules/RenderFixtureMissingArt"));
  ASSERT_TRUE(missing["error"].is_string()) << missing;
  EXPECT_NE(missing["error"].get<std::string>().find("which is missing"), std::string::npos) << missing;

  std::vector<std::thread> threads;
  std::atomic<int> good_wrong = 0;
  threads.emplace_back([&] {  // the good module goes on throughout
    auto client = served.Client();
    for (int i = 0; i < 100; ++i) {
      auto r = client.Post("/api/modules/Ostrel_Airspeed/variables", json{{"61", i}}.dump(), "application/json");
      if (!r || r->status != 200 || json::parse(r->body)["variables"][0]["host_value"] != i) ++good_wrong;
    }
  });
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.name);
    const std::string path = std::string("/api/modules/") + f.name;
    EXPECT_EQ(Post(client, path + "/variables", {{"1", 0.5}})["elements"][1]["results"][0]["value"], 0.5);
    auto r = client.Post(path + "/variables", json{{"1", f.value}}.dump(), "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 409) << r->body;
    const std::string error = json::parse(r->body)["error"];
    EXPECT_NE(error.find(f.message), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos);
    // Stopped: every later request gets the same error, the picture too.
    auto again = client.Post(path + "/variables", json{{"1", 0}}.dump(), "application/json");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 409);
    auto picture = client.Get(path + "/picture");
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->status, 409);
    auto frame = client.Post(path + "/frame", "", "application/json");
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->status, 409);
    EXPECT_NE(Parsed(client.Get(path))["error"].get<std::string>().find(f.message), std::string::npos);
    // In a panel's exchange it refuses in its own part; the good module answers.
    const auto frames = Frames(client, "", {{f.name, json::object()}, {"Ostrel_Airspeed", json::object()}});
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames.at(f.name).state["status"], 409);
    EXPECT_NE(frames.at(f.name).state["error"].get<std::string>().find(f.message), std::string::npos);
    EXPECT_TRUE(frames.at("Ostrel_Airspeed").state["picture"].is_object());
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(good_wrong, 0);
  const LibraryFrame library = Library(ShippedModule("Ostrel_Airspeed"), {{61, 99}}, 1, false);
  EXPECT_TRUE(SamePixels(ServedPicture(client, "Ostrel_Airspeed", ""), library.picture));
  EXPECT_EQ(served.Stop(SIGTERM), 0);
}

TEST(ServeProcess, StopsCleanlyOnSigintAndSigterm) {
  for (int signal : {SIGINT, SIGTERM}) {
    Served served({ShippedModule("Velkor_Climb"), "--port", "0"});
    ASSERT_GT(served.port(), 0) << served.line();
    auto client = served.Client();
    ASSERT_TRUE(client.Get("/api/modules"));
    EXPECT_EQ(served.Stop(signal), 0) << strsignal(signal);
  }
}

// Every loopback address, by number or by name, is this machine's alone:
// served as told, answering to its own name, with no warning.
TEST(ServeProcess, LoopbackAddressesAreServedWithoutAWarning) {
  struct Case {
    const char* host;
    const char* shown;  // in the address printed
  };
  for (const Case& c : {Case{"127.0.0.2", "127.0.0.2"}, Case{"localhost", "localhost"}, Case{"::1", "[::1]"}}) {
    SCOPED_TRACE(c.host);
    Served served({ShippedModule("Velkor_Climb"), "--host", c.host, "--port", "0"});
    ASSERT_GT(served.port(), 0) << served.line();
    EXPECT_EQ(served.line(), std::string("serving http://") + c.shown + ":" + std::to_string(served.port()) +
                                 "/#token=" + served.token());
    StandClient client(c.host, served.port(), served.token());
    EXPECT_EQ(Parsed(client.Get("/api/modules/Velkor_Climb"))["name"], "Velkor_Climb");
    EXPECT_EQ(served.Stop(SIGTERM), 0);
    EXPECT_EQ(served.Errors(), "");
  }
}

// The panel's layout as the page composes it: each gauge's box on the
// panel, the same boxes `gauge-host panel --json` places them in (one
// shrunk, one grown, one at its own size).
TEST(ServeProcess, APanelsGaugeBoxesAreThePanelCommands) {
  const std::string layout = gauge::test::ScratchPath("boxes.json");
  std::ofstream(layout) << json{{"size", {900, 500}},
                                {"gauges", {{{"module", ShippedModule("Ostrel_Airspeed")}, {"x", 10}, {"y", 20}, {"width", 150}},
                                            {{"module", ShippedModule("Tavoran_Landing")}, {"x", 300}, {"y", 5}},
                                            {{"module", ShippedModule("Velkor_Climb")}, {"x", 600}, {"y", -30}, {"width", 401}}}}};
  const gauge::test::CommandResult panel =
      gauge::test::RunHost("panel " + layout + " --json -o " + gauge::test::ScratchPath("boxes.png"));
  ASSERT_EQ(panel.exit_code, 0) << panel.err;
  const json drawn = json::parse(panel.out)["gauges"];
  Served served({"--panel", layout, "--port", "0"});
  ASSERT_GT(served.port(), 0) << served.line();
  auto client = served.Client();
  const json shown = Parsed(client.Get("/api/panel"));
  ASSERT_EQ(shown["gauges"].size(), 3u) << shown;
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(shown["gauges"][i]["box"], drawn[i]["box"]) << i;
  EXPECT_EQ(shown["size"], json({900, 500}));
}

// Module files named beside a panel are cards of their own, after the
// layout's; one of the same name as a layout's is refused.
TEST(ServeProcess, ModulesBesideAPanelAreCardsOfTheirOwn) {
  const std::string layout = gauge::test::ScratchPath("two.json");
  std::ofstream(layout) << json{{"size", {700, 400}},
                                {"gauges", {{{"module", ShippedModule("Ostrel_Airspeed")}, {"x", 0}, {"y", 0}},
                                            {{"module", ShippedModule("Tavoran_Landing")}, {"x", 350}, {"y", 0}}}}};
  Served served({"--panel", layout, ShippedModule("Velkor_Climb"), "--port", "0"});
  ASSERT_GT(served.port(), 0) << served.line();
  auto client = served.Client();
  const json modules = Parsed(client.Get("/api/modules"));
  std::vector<std::string> cards;
  for (const json& module : modules["modules"]) cards.push_back(module["name"]);
  EXPECT_EQ(cards, (std::vector<std::string>{"Ostrel_Airspeed", "Tavoran_Landing", "Velkor_Climb"}));
  const json panel = Parsed(client.Get("/api/panel"));
  ASSERT_EQ(panel["gauges"].size(), 2u);
  EXPECT_EQ(panel["gauges"][1]["name"], "Tavoran_Landing");

  Served twice({"--panel", layout, ShippedModule("Tavoran_Landing"), "--port", "0"});
  EXPECT_EQ(twice.Wait(), 2);
  EXPECT_NE(twice.Errors().find("two modules named Tavoran_Landing"), std::string::npos) << twice.Errors();
}

TEST(ServeProcess, StartUpMistakesAreOneLineAndExitCode2) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* message;
  };
  const std::string climb = ShippedModule("Velkor_Climb");
  const Case cases[] = {
      {"no module", {"--port", "0"}, "name the module files, or a panel with --panel LAYOUT.json"},
      {"a layout that is not there", {"--panel", "/nonexistent/panel.json", "--port", "0"}, "/nonexistent/panel.json"},
      {"a missing file", {"/nonexistent/Missing.gau", "--port", "0"}, "Missing.gau: No such file or directory"},
      {"two modules of one name", {climb, climb, "--port", "0"}, "two modules named Velkor_Climb"},
      {"a port past 65535", {climb, "--port", "70000"}, "--port must lie between 0 and 65535"},
      {"a port that is not a number", {climb, "--port", "http"}, "--port"},
      {"an address that cannot be bound", {climb, "--host", "192.0.2.1", "--port", "0"}, "cannot listen"},
      {"a --set no module reads", {climb, "--set", "61=100", "--port", "0"},
       "--set names variable 61, which no module here reads: Velkor_Climb reads 65"},
      {"no module that loads", {MissingArtFixture(), "--port", "0"},
       "RenderFixtureMissingArt does not load: element[3] (needle) names bitmap 200, which is missing: the module "
       "carries no bitmap 200"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Served served(c.args);
    EXPECT_EQ(served.port(), 0);
    EXPECT_EQ(served.Wait(), 2);
    const std::string errors = served.Errors();
    EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
  }
}

// A module that does not load is named on stderr with its reason while the
// others are served; --set gives each module its first values.
TEST(ServeProcess, SaysWhichModulesDoNotLoadAndStartsWithTheSetValues) {
  Served served({ShippedModule("Tavoran_Landing"), MissingArtFixture(), "--set", "335=2",
                 "--set", "74=1250", "--port", "0"});
  ASSERT_GT(served.port(), 0) << served.line();
  auto client = served.Client();
  const json landing = Parsed(client.Get("/api/modules/Tavoran_Landing"));
  ASSERT_EQ(landing["variables"].size(), 3u) << landing;
  EXPECT_EQ(landing["variables"][0]["host_value"], 1250.0);
  EXPECT_EQ(landing["variables"][2]["host_value"], 2.0);
  EXPECT_EQ(landing["elements"][1]["results"][0]["value"], 1250 / -55.555) << "the drum turned for 1250 m";
  const json missing = Parsed(client.Get("/api/modules/RenderFixtureMissingArt"));
  EXPECT_NE(missing.value("error", "").find("names bitmap 200"), std::string::npos) << missing;
  EXPECT_EQ(served.Stop(SIGTERM), 0);
  EXPECT_EQ(served.Errors(),
            "gauge-host serve: RenderFixtureMissingArt does not load: element[3] (needle) names bitmap 200, which is "
            "missing: the module carries no bitmap 200\n");
}

}  // namespace

namespace {

// The shipped example profile: a circuit whose columns agree. Climb rate
// (65, 195 units per m/s) is the altitude's (74, metres, 335 = 2)
// derivative: each second's altitude change is the mean of the rates at its
// ends (the rate is linear between rows); the aircraft stands still on the
// ground at both ends and is never airborne below 55 kt.
TEST(ServeProfile, TheExampleCircuitsColumnsAgree) {
  std::ifstream in(std::string(GAUGE_SOURCE_DIR) + "/docs/serve/circuit_profile.csv");
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  EXPECT_EQ(line, "time_s,61,74,335,65");
  struct Row {
    double t, airspeed, altitude, units, climb;
  };
  std::vector<Row> rows;
  while (std::getline(in, line)) {
    Row r{};
    ASSERT_EQ(std::sscanf(line.c_str(), "%lf,%lf,%lf,%lf,%lf", &r.t, &r.airspeed, &r.altitude, &r.units, &r.climb), 5)
        << line;
    rows.push_back(r);
  }
  ASSERT_GT(rows.size(), 100u);
  double highest = 0, fastest_climb = 0, fastest_descent = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& r = rows[i];
    SCOPED_TRACE("t = " + std::to_string(r.t));
    EXPECT_EQ(r.units, 2);
    EXPECT_GE(r.altitude, 0);
    if (r.altitude > 0) {
      EXPECT_GE(r.airspeed, 55);
    }
    highest = std::max(highest, r.altitude);
    fastest_climb = std::max(fastest_climb, r.climb / 195);
    fastest_descent = std::min(fastest_descent, r.climb / 195);
    if (i == 0) continue;
    EXPECT_EQ(r.t, rows[i - 1].t + 1);
    EXPECT_NEAR(r.altitude - rows[i - 1].altitude, (r.climb + rows[i - 1].climb) / 2 / 195, 0.002);
  }
  for (const Row& end : {rows.front(), rows.back()}) {
    EXPECT_EQ(end.altitude, 0);
    EXPECT_EQ(end.airspeed, 0);
    EXPECT_EQ(end.climb, 0);
  }
  // Take-off, climb, level-off, descent and landing.
  EXPECT_GT(highest, 300);
  EXPECT_GT(fastest_climb, 2);
  EXPECT_LT(fastest_descent, -2);
}

// --time and --column given to serve map the CSVs that have those columns;
// an IGC file and a profile CSV are read as they are. Each answer carries the
// flight's clock, units and climbs.
TEST(ServeFlight, TheMappingAppliesWhereItsColumnsAreAndAnswersCarryClockUnitsAndClimbs) {
  Served served({ShippedModule("Tavoran_Landing"), "--time", "Time", "--column", "alt_ft=74:ft", "--port", "0"});
  StandClient client = served.Client();
  const auto flight = [&](const std::string& name, const std::string& bytes) {
    auto r = client.Post("/api/flight?file=" + name, bytes, "application/octet-stream");
    EXPECT_TRUE(r && r->status == 200) << name << ": " << (r ? r->body : "no answer");
    return Parsed(r);
  };
  std::ifstream in(std::string(GAUGE_SOURCE_DIR) + "/tests/flights/thermal.igc", std::ios::binary);
  const json igc = flight("thermal.igc", std::string(std::istreambuf_iterator<char>(in), {}));
  EXPECT_EQ(igc["format"], "IGC");
  EXPECT_EQ(igc["start_utc"], "2025-06-20T12:00:00Z");
  ASSERT_EQ(igc["climbs"].size(), 1u);
  EXPECT_EQ(igc["climbs"][0]["start"], 60.0);
  EXPECT_EQ(igc["climbs"][0]["gain_m"], 240.0);
  EXPECT_EQ(igc["columns"][1]["user_unit"], "m/s");
  EXPECT_EQ(igc["columns"][3]["constant"], true);
  const json profile = flight("p.csv", "time_s,61\n0,100\n10,110\n");
  EXPECT_EQ(profile["format"], "profile CSV");
  EXPECT_EQ(profile["start_utc"], nullptr);
  EXPECT_EQ(profile["columns"][0]["user_unit"], "kt");
  // Every row's numbers read back as the very doubles the file gave.
  const json rows = flight("rows.csv", "time_s,61\n0,0.1\n0.5,123456.789\n1,1e-300\n1.25,-0\n");
  EXPECT_EQ(rows["times"], json::parse("[0, 0.5, 1, 1.25]"));
  EXPECT_EQ(rows["columns"][0]["values"], json::parse("[0.1, 123456.789, 1e-300, -0.0]"));
  EXPECT_TRUE(std::signbit(rows["columns"][0]["values"][3].get<double>()));
  const json mapped = flight("log.csv", "Time,alt_ft\n0,1000\n10,2000\n");
  EXPECT_EQ(mapped["format"], "CSV");
  EXPECT_EQ(mapped["columns"][0]["values"], json::parse("[304.8, 609.6]"));
  EXPECT_EQ(mapped["columns"][1]["id"], 335);  // set to metres, for the unit
  EXPECT_EQ(mapped["columns"][0]["user_factor"], 1.0);
}

// The page's mapping form sends a CSV's mapping with the file: `time` and
// `columns` (NAME=ID[:UNIT|*FACTOR] words, one a line, as --column takes
// them) read that CSV in place of serve's own mapping. A mistaken mapping
// is a 400 naming the entry.
TEST(ServeFlight, TheMappingFormsWordsReadTheCsvAsColumnDoes) {
  Served served({ShippedModule("Velkor_Climb"), "--time", "Time", "--column", "alt_ft=74:ft", "--port", "0"});
  StandClient client = served.Client();
  const auto escaped = [](const std::string& text) {
    std::string out;
    for (const unsigned char c : text) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += std::isalnum(c) ? std::string(1, char(c)) : hex;
    }
    return out;
  };
  const auto upload = [&](const std::string& time, const std::string& columns, const std::string& bytes) {
    return client.Post("/api/flight?file=log.csv&time=" + escaped(time) + "&columns=" + escaped(columns), bytes,
                       "application/octet-stream");
  };
  const std::string log = "secs,vario fpm,speed,height\n0,100,50,300\n10,-200,60,310\n";
  auto r = upload("secs", "vario fpm=65:fpm\nspeed=61*1.5\n\nheight=74:m", log);
  ASSERT_TRUE(r && r->status == 200) << (r ? r->body : "no answer");
  const json read = Parsed(r);
  EXPECT_EQ(read["times"], json::parse("[0, 10]"));
  ASSERT_EQ(read["columns"].size(), 4u);  // 335 set to metres, for 74's unit
  struct Column {
    int id;
    double first, last;
    const char* source;
  };
  const Column columns[] = {{65, 100 * 0.3048 / 60 * 195, -200 * 0.3048 / 60 * 195, "column vario fpm in fpm"},
                            {61, 75, 90, "column speed × 1.5"},
                            {74, 300, 310, "column height in m"},
                            {335, 2, 2, nullptr}};
  for (size_t k = 0; k < std::size(columns); ++k) {
    const json& c = read["columns"][k];
    SCOPED_TRACE(columns[k].id);
    EXPECT_EQ(c["id"], columns[k].id);
    EXPECT_NEAR(c["values"][0].get<double>(), columns[k].first, 1e-9);
    EXPECT_NEAR(c["values"][1].get<double>(), columns[k].last, 1e-9);
    if (columns[k].source) {
      EXPECT_EQ(c["source"], columns[k].source);
    }
  }
  // Serve's own mapping is for CSVs with its columns; this one has none of them.
  r = client.Post("/api/flight?file=log.csv", log, "application/octet-stream");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 400);

  struct Refusal {
    const char *time, *columns, *error;
  };
  const Refusal refusals[] = {
      {"secs", "", "columns: map at least one column to a variable"},
      {"secs", "speed", "columns wants NAME=ID, NAME=ID:UNIT or NAME=ID*FACTOR, got 'speed'"},
      {"secs", "speed=61:m/s", "columns speed=61:m/s: airspeed (61) is read in kt, km/h, not 'm/s'"},
      {"secs", "speed=x61", "columns speed=x61: the variable id is not a whole decimal number: 'x61'"},
      {"secs", "speed=61*fast", "columns speed=61*fast: the factor is not a number: 'fast'"},
      {"secs", "speed=61\nheight=61", "columns maps two columns to variable 61"},
      {"secs", "height=74:m\nspeed=335", "columns: a unit on 74 gives metres and sets 335 to 2"},
      {"secs", "pressure=74", "log.csv: line 1: columns names column 'pressure', which the header lacks"},
      {"clock", "speed=61", "log.csv: line 1: time names column 'clock', which the header lacks"},
      {"secs", "speed\x01=61", "'speed\\x01'"},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.columns);
    r = upload(refusal.time, refusal.columns, log);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400);
    const std::string error = Parsed(r).value("error", "");
    EXPECT_NE(error.find(refusal.error), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
  // A mapping is for a CSV: an IGC file sent with one is refused, in the form's words.
  std::ifstream in(std::string(GAUGE_SOURCE_DIR) + "/tests/flights/thermal.igc", std::ios::binary);
  r = client.Post("/api/flight?file=thermal.igc&time=secs&columns=speed%3D61",
                  std::string(std::istreambuf_iterator<char>(in), {}), "application/octet-stream");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 400);
  EXPECT_EQ(Parsed(r)["error"], "time and columns name a CSV file's columns; thermal.igc is an IGC file");
}

}  // namespace
