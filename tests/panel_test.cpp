// gauge-host panel on the shipped modules: layouts read and refused, gauges
// placed, scaled and stacked, one set of host variables for all, the
// background, and films played frame by frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>

#include <webp/demux.h>

#include "base/bitmap.h"
#include "cli_in_process.h"
#include "panel/panel.h"
#include "panel/panel_background.h"
#include "panel/panel_film.h"
#include "render_measure.h"

namespace gauge::test {
namespace {

using nlohmann::json;

const std::string kAirspeed = ShippedModule("Ostrel_Airspeed");
const std::string kLanding = ShippedModule("Tavoran_Landing");
const std::string kClimb = ShippedModule("Velkor_Climb");

std::string WriteText(const std::string& name, const std::string& text) {
  const std::string path = OutputPath(name);
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// {"module": PATH, "x": X, "y": Y[, "width": W]}
json Entry(const std::string& module, int x, int y, int width = 0) {
  json entry = {{"module", module}, {"x", x}, {"y", y}};
  if (width) entry["width"] = width;
  return entry;
}

std::string WriteLayout(const std::string& name, const json& layout) { return WriteText(name, layout.dump(1)); }

struct PanelRun {
  CommandResult run;
  Canvas picture;
  json described;  // what --json printed
};

// gauge-host panel LAYOUT ARGS --json -o OUT.png, its picture and JSON read back.
PanelRun RunPanel(const std::string& layout, const std::string& args = "") {
  PanelRun r;
  const std::string out = OutputPath("panel.png");
  std::filesystem::remove(out);
  r.run = RunHost("panel " + layout + " " + args + " --json -o " + out);
  EXPECT_EQ(r.run.exit_code, 0) << r.run.err;
  if (r.run.exit_code != 0) return r;
  std::string error;
  EXPECT_TRUE(render::ReadPng(out, r.picture, error)) << error;
  r.described = json::parse(r.run.out);
  return r;
}

// What `render` draws for a module, as the plain panel shows it: its
// see-through pixels over the panel's colour.
Canvas RenderedOnPanel(const std::string& module, const std::string& args) {
  Canvas on_panel = RenderedBy(module, args);
  for (Rgba& p : on_panel.pixels) {
    Rgba under = Panel::kPanelColour;
    render::Over(under, p.r, p.g, p.b, p.a);
    p = under;
  }
  return on_panel;
}

render::PanelBox BoxOf(const json& gauge) {
  const json& b = gauge["box"];
  return render::PanelBox{b["x"], b["y"], b["width"], b["height"]};
}

// The first pixel where `picture` inside `box` differs from `expected` (of the box's size).
::testing::AssertionResult SamePixels(const Canvas& picture, const render::PanelBox& box, const Canvas& expected) {
  if (expected.width != box.width || expected.height != box.height)
    return ::testing::AssertionFailure() << "box " << box.width << " x " << box.height << ", expected "
                                         << expected.width << " x " << expected.height;
  if (!picture.contains(box.x, box.y) || !picture.contains(box.x + box.width - 1, box.y + box.height - 1))
    return ::testing::AssertionFailure() << "the box reaches beyond the picture";
  for (int y = 0; y < box.height; ++y)
    for (int x = 0; x < box.width; ++x)
      if (!(picture.at(box.x + x, box.y + y) == expected.at(x, y))) {
        const Rgba a = picture.at(box.x + x, box.y + y), b = expected.at(x, y);
        return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") of the box: " << int(a.r) << ","
                                             << int(a.g) << "," << int(a.b) << "," << int(a.a) << " instead of "
                                             << int(b.r) << "," << int(b.g) << "," << int(b.b) << "," << int(b.a);
      }
  return ::testing::AssertionSuccess();
}

struct ModuleValues {
  std::string module, render_args;
};
// Each shipped module with values of the variables it reads, off its
// calibration points, and the landing altimeter in metres.
const ModuleValues kModules[] = {
    {kAirspeed, "--set 61=137.5"},
    {kLanding, "--set 335=2 --set 74=1234.5 --set 75=88"},
    {kClimb, "--set 65=-1733"},
};
const std::string kAllValues = "--set 61=137.5 --set 74=1234.5 --set 75=88 --set 65=-1733";

// The three gauges side by side, at their own sizes or at `widths`.
json ThreeGauges(const std::array<int, 3>& widths = {}) {
  return json{{"size", {1000, 420}},
              {"set", {{"335", 2}}},
              {"gauges",
               {Entry(kAirspeed, 10, 20, widths[0]), Entry(kLanding, 330, 7, widths[1]), Entry(kClimb, 660, 31, widths[2])}}};
}

TEST(PanelStill, AGaugeAtItsOwnSizeDrawsExactlyThePixelsRenderDraws) {
  const std::string layout = WriteLayout("three.json", ThreeGauges());
  for (const std::string scale : {"1", "2", "3"}) {
    SCOPED_TRACE("--scale " + scale);
    const PanelRun panel = RunPanel(layout, kAllValues + " --scale " + scale);
    ASSERT_EQ(panel.described["gauges"].size(), 3u);
    EXPECT_TRUE(HasSize(panel.picture, 1000 * std::stoi(scale), 420 * std::stoi(scale)));
    for (size_t i = 0; i < 3; ++i) {
      SCOPED_TRACE(kModules[i].module);
      EXPECT_TRUE(SamePixels(panel.picture, BoxOf(panel.described["gauges"][i]),
                             RenderedOnPanel(kModules[i].module, kModules[i].render_args + " --scale " + scale)));
    }
  }
}

TEST(PanelStill, OneValueDrivesEveryGaugeThatReadsIt) {
  // Two landing altimeters and the airspeed: 74 and 335 from the layout,
  // 75 from the command line, each reaching both altimeters.
  const json layout = {{"size", {960, 350}},
                       {"set", {{"335", 2}, {"74", 777}}},
                       {"gauges", {Entry(kLanding, 0, 0), Entry(kAirspeed, 310, 0), Entry(kLanding, 620, 10)}}};
  const PanelRun panel = RunPanel(WriteLayout("shared.json", layout), "--set 75=42");
  const json& gauges = panel.described["gauges"];
  const Canvas landing = RenderedOnPanel(kLanding, "--set 335=2 --set 74=777 --set 75=42");
  EXPECT_TRUE(SamePixels(panel.picture, BoxOf(gauges[0]), landing));
  EXPECT_TRUE(SamePixels(panel.picture, BoxOf(gauges[2]), landing));
  for (const size_t i : {0u, 2u}) {
    std::map<int, double> values;
    for (const json& v : gauges[i]["variables"]) values[v["id"]] = v["host_value"];
    EXPECT_EQ(values, (std::map<int, double>{{74, 777}, {75, 42}, {335, 2}}));
  }
  ASSERT_EQ(gauges[1]["variables"].size(), 1u);
  EXPECT_EQ(gauges[1]["variables"][0]["id"], 61);
  // Beside the host value, the value in the unit people read (the readout's 75 has none).
  for (const json& v : gauges[0]["variables"]) {
    SCOPED_TRACE(v.dump());
    EXPECT_EQ(v.value("user_unit", ""), v["id"] == 75 ? "" : v["id"] == 74 ? "m" : "");
    if (v["id"] == 74) {
      EXPECT_EQ(v["value"], 777.0);
    }
  }
  EXPECT_EQ(gauges[1]["variables"][0]["user_unit"], "kt");
  const PanelRun feet = RunPanel(WriteLayout("feet.json", {{"size", {960, 350}}, {"set", {{"335", 0}, {"74", 1000}}},
                                                          {"gauges", {Entry(kLanding, 0, 0)}}}));
  for (const json& v : feet.described["gauges"][0]["variables"]) {
    if (v["id"] == 74) {
      EXPECT_DOUBLE_EQ(v["value"].get<double>(), 304.8) << "1000 ft where 335 is not 2";
    }
  }
}

TEST(PanelStill, LaterGaugesDrawOverEarlierOnes) {
  // The climb indicator laid over the airspeed's lower right quarter, then the other way round.
  for (const bool climb_last : {true, false}) {
    SCOPED_TRACE(climb_last ? "climb last" : "airspeed last");
    json gauges = {Entry(kAirspeed, 0, 0), Entry(kClimb, 120, 120)};
    if (!climb_last) std::swap(gauges[0], gauges[1]);
    const PanelRun panel = RunPanel(WriteLayout("stacked.json", {{"size", {500, 500}}, {"gauges", gauges}}),
                                    "--set 61=200 --set 65=900");
    const Canvas top = climb_last ? RenderedBy(kClimb, "--set 65=900") : RenderedBy(kAirspeed, "--set 61=200");
    const render::PanelBox box = BoxOf(panel.described["gauges"][1]);
    int opaque = 0;
    for (int y = 0; y < top.height; ++y)
      for (int x = 0; x < top.width; ++x)
        if (top.at(x, y).a == 255) {
          ++opaque;
          ASSERT_EQ(panel.picture.at(box.x + x, box.y + y), top.at(x, y)) << "at (" << x << ", " << y << ")";
        }
    EXPECT_GT(opaque, top.width * top.height / 2);
  }
}

TEST(PanelStill, AGaugeScaledToHalfItsWidthAveragesEachTwoByTwoBlock) {
  std::array<int, 3> halves;
  for (size_t i = 0; i < 3; ++i) {
    const int width = RenderedBy(kModules[i].module, kModules[i].render_args).width;
    ASSERT_EQ(width % 2, 0);
    halves[i] = width / 2;
  }
  const PanelRun half = RunPanel(WriteLayout("half.json", ThreeGauges(halves)), kAllValues);
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(kModules[i].module);
    const Canvas full = RenderedOnPanel(kModules[i].module, kModules[i].render_args);
    const render::PanelBox box = BoxOf(half.described["gauges"][i]);
    EXPECT_EQ(box.width, full.width / 2);
    EXPECT_EQ(box.height, std::lround(full.height / 2.0));
    int worst = 0;
    for (int y = 0; y < box.height && 2 * y + 1 < full.height; ++y)
      for (int x = 0; x < box.width && 2 * x + 1 < full.width; ++x) {
        const Rgba got = half.picture.at(box.x + x, box.y + y);
        const Rgba block[] = {full.at(2 * x, 2 * y), full.at(2 * x + 1, 2 * y), full.at(2 * x, 2 * y + 1),
                              full.at(2 * x + 1, 2 * y + 1)};
        const auto mean = [&](uint8_t Rgba::*channel) {
          return (block[0].*channel + block[1].*channel + block[2].*channel + block[3].*channel) / 4.0;
        };
        for (const auto channel : {&Rgba::r, &Rgba::g, &Rgba::b})
          worst = std::max(worst, int(std::lround(std::abs(got.*channel - mean(channel)))));
      }
    EXPECT_LE(worst, 1);
  }
}

TEST(PanelStill, AGaugeGrownToTwiceItsWidthIsWhatRenderDrawsAtScaleTwo) {
  const int face_width = RenderedBy(kAirspeed, "--set 61=137.5").width;
  const json layout = {{"size", {1000, 1000}}, {"gauges", {Entry(kAirspeed, 5, 5, 2 * face_width)}}};
  const PanelRun grown = RunPanel(WriteLayout("grown.json", layout), "--set 61=137.5");
  EXPECT_TRUE(SamePixels(grown.picture, BoxOf(grown.described["gauges"][0]),
                         RenderedOnPanel(kAirspeed, "--set 61=137.5 --scale 2")));
}

TEST(PanelStill, TheBackgroundFillsThePanel) {
  // An 8-bit BMP of the panel's size shows as it is where no gauge lies.
  IndexedBitmap bmp;
  bmp.width = 64, bmp.height = 48, bmp.colours_used = 256;
  for (int i = 0; i < 256; ++i) bmp.palette[i] = Rgb{uint8_t(i), uint8_t(255 - i), uint8_t(i / 2)};
  for (int y = 0; y < bmp.height; ++y)
    for (int x = 0; x < bmp.width; ++x) bmp.pixels.push_back(uint8_t(x * 4 + y));
  std::string error;
  ASSERT_TRUE(WriteBmpFile(OutputPath("background.bmp"), bmp, error)) << error;
  const json bmp_layout = {{"size", {64, 48}}, {"background", "background.bmp"}, {"gauges", {Entry(kClimb, 40, 30)}}};
  const PanelRun with_bmp = RunPanel(WriteLayout("bmp.json", bmp_layout));
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) {
      const Rgb c = bmp.colour(x, y);
      ASSERT_EQ(with_bmp.picture.at(x, y), render::Opaque(c.r, c.g, c.b)) << "at (" << x << ", " << y << ")";
    }

  // A PNG of 2 x 2 pixels stretched over the panel: its four colours in the
  // corners, blended between them.
  Canvas corners(2, 2);
  corners.pixels = {render::Opaque(255, 0, 0), render::Opaque(0, 255, 0), render::Opaque(0, 0, 255),
                    render::Opaque(255, 255, 255)};
  ASSERT_TRUE(render::WritePng(OutputPath("corners.png"), corners, error)) << error;
  const json png_layout = {{"size", {300, 200}}, {"background", "corners.png"}, {"gauges", {Entry(kClimb, 250, 150)}}};
  const PanelRun with_png = RunPanel(WriteLayout("png.json", png_layout));
  EXPECT_EQ(with_png.picture.at(0, 0), corners.at(0, 0));
  EXPECT_EQ(with_png.picture.at(299, 0), corners.at(1, 0));
  EXPECT_EQ(with_png.picture.at(0, 199), corners.at(0, 1));
  const Rgba middle = with_png.picture.at(150, 100);
  for (const Rgba corner : corners.pixels) EXPECT_NE(middle, corner);
  EXPECT_NEAR(middle.r, (255 + 0 + 0 + 255) / 4.0, 3);
  EXPECT_NEAR(middle.g, (0 + 255 + 0 + 255) / 4.0, 3);
}

TEST(PanelPictures, TheReadmesPicturesAreWhatTheExamplePanelDrawsNow) {
  // After a change to how the gauges or the panel look: scripts/panel_pictures.sh docs/panel
  const std::string fresh = OutputPath("panel_pictures");
  std::filesystem::remove_all(fresh);
  const CommandResult r = RunShell("GAUGE_HOST=" + ShellQuote(GAUGE_HOST_COMMAND) + " bash " +
                                   ShellQuote(std::string(GAUGE_SOURCE_DIR) + "/scripts/panel_pictures.sh") + " " +
                                   ShellQuote(fresh));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string committed = std::string(GAUGE_SOURCE_DIR) + "/docs/panel/";
  int pictures = 0;
  for (const auto& entry : std::filesystem::directory_iterator(fresh)) {
    const std::string name = entry.path().filename().string();
    SCOPED_TRACE(name);
    ++pictures;
    if (name.ends_with(".png")) {
      Canvas drawn, kept;
      std::string error;
      ASSERT_TRUE(render::ReadPng(entry.path().string(), drawn, error)) << error;
      ASSERT_TRUE(render::ReadPng(committed + name, kept, error)) << error;
      EXPECT_TRUE(SamePixels(drawn, render::PanelBox{0, 0, kept.width, kept.height}, kept));
    } else {  // lossless and deterministic: the same bytes
      EXPECT_EQ(ReadBytes(entry.path().string()), ReadBytes(committed + name));
    }
  }
  EXPECT_GE(pictures, 1);
}

TEST(PanelCommand, BadLayoutsGetOneLineNamingTheFileTheEntryAndTheReason) {
  const std::string not_a_module = WriteText("NotAModule.gau", "plain text, no module");
  const std::string not_a_picture = WriteText("notes.png.txt", "plain text, no picture");
  const auto layout = [](const std::vector<json>& gauges, const json& extra = json::object()) {
    json l = {{"size", {600, 400}}, {"gauges", gauges}};
    l.update(extra);
    return l.dump();
  };
  const std::vector<json> one = {Entry(kAirspeed, 0, 0)};
  const struct {
    std::string name, text, args;
    std::vector<std::string> says;
  } cases[] = {
      {"missing_module.json", layout({Entry(kAirspeed, 0, 0), Entry("Nowhere.gau", 300, 0)}), "",
       {"gauges[1] (Nowhere.gau)", "Nowhere.gau"}},
      {"not_a_module.json", layout({Entry(not_a_module, 0, 0)}), "", {"gauges[0] (" + not_a_module + ")", "not a PE"}},
      {"outside.json", layout({Entry(kAirspeed, 0, 0), Entry(kClimb, 600, 10)}), "",
       {"gauges[1] (" + kClimb + ")", "wholly outside the 600 x 400 panel"}},
      {"above.json", layout({Entry(kClimb, 0, -400)}), "", {"gauges[0]", "wholly outside"}},
      {"zero_size.json", layout(one, {{"size", {0, 400}}}), "", {"size 0 x 400", "1 to 8192"}},
      {"huge_size.json", layout(one, {{"size", {600, 9000}}}), "", {"size 600 x 9000", "1 to 8192"}},
      {"zero_width.json", layout({Entry(kAirspeed, 0, 0), {{"module", kClimb}, {"x", 0}, {"y", 0}, {"width", 0}}}),
       "", {"gauges[1] (" + kClimb + ")", "width 0"}},
      {"huge_width.json", layout({Entry(kClimb, 0, 0, 9000)}), "", {"gauges[0]", "width 9000", "8192"}},
      {"no_background.json", layout(one, {{"background", "missing.png"}}), "", {"background", "missing.png"}},
      {"text_background.json", layout(one, {{"background", "notes.png.txt"}}), "",
       {"background", "neither a PNG nor a BMP"}},
      {"unknown_key.json", layout(one, {{"gauge", one}}), "", {"unknown key \"gauge\"", "did you mean \"gauges\"?"}},
      {"unknown_entry_key.json", layout({{{"module", kClimb}, {"x", 0}, {"y", 0}, {"widht", 100}}}), "",
       {"gauges[0] (" + kClimb + ")", "unknown key \"widht\"", "did you mean \"width\"?"}},
      {"not_json.json", "{\n  \"size\": [600, 400],\n  \"gauges\": [,]\n}", "", {"not JSON at line 3, column 14"}},
      {"no_x.json", layout({{{"module", kClimb}, {"y", 0}}}), "", {"gauges[0]", "no \"x\""}},
      {"fractional_y.json", layout({{{"module", kClimb}, {"x", 0}, {"y", 0.5}}}), "", {"y must be a whole number"}},
      {"set_unread.json", layout(one, {{"set", {{"999", 1}}}}), "", {": set: no gauge reads variable 999", "reads 61"}},
      {"set_not_id.json", layout(one, {{"set", {{"x61", 1}}}}), "", {"set: \"x61\" is not a variable id"}},
      {"set_unread_option.json", layout(one), "--set 74=100", {"--set: no gauge reads variable 74"}},
      {"many_gauges.json", layout(std::vector<json>(33, Entry(kClimb, 0, 0))), "", {"33 gauges", "at most 32"}},
      {"huge_picture.json", layout(one, {{"size", {8192, 8192}}}), "--scale 2", {"16384 x 16384 pixels"}},
      {"tall_gauge.json", layout({Entry(kClimb, 0, 0, 8192)}), "", {"gauges[0]", "its size 8192 x 8902 is above 8192"}},
      {"huge_gauge.json", layout({Entry(kClimb, 0, 0, 7000)}), "--scale 3", {"gauges[0]", "too large"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = WriteText(c.name, c.text);
    const std::string args = "panel " + path + " " + c.args + " -o " + OutputPath("refused.png");
    const CommandResult run = RunHost(args);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    if (c.args.empty()) {
      EXPECT_NE(run.err.find(path + ": "), std::string::npos) << run.err;
    }
    for (const std::string& says : c.says) EXPECT_NE(run.err.find(says), std::string::npos) << run.err;
    EXPECT_TRUE(CommandErrorKind(args).has_value());
  }
  const CommandResult missing = RunHost("panel " + OutputPath("no_such_layout.json") + " -o " + OutputPath("x.png"));
  EXPECT_EQ(missing.exit_code, 2);
  EXPECT_NE(missing.err.find("no_such_layout.json"), std::string::npos) << missing.err;
}

TEST(PanelFilm, EachFrameIsOneCycleOfEveryGaugeAtItsTime) {
  const PanelLayout layout = ReadPanelLayout(WriteLayout("film.json", ThreeGauges()));
  auto panel = Panel::Open(layout);
  const FilmTiming timing{2, 4, 2, 5};  // 2 s of flight at 2 s a second, 5 frames a second
  std::vector<double> times;
  std::vector<uint64_t> cycles;
  PlayFilm(*panel, timing, [](double t) { return std::map<int32_t, double>{{61, 50 * t}, {65, -100 * t}}; },
           {{65, 300}}, 1.0, [&](int64_t frame, double time, const Canvas& picture) {
             EXPECT_EQ(frame, int64_t(times.size()));
             EXPECT_TRUE(HasSize(picture, 1000, 420));
             times.push_back(time);
             cycles.push_back(panel->gauge(0).cycles());
             const GaugeState state = panel->gauge(0).State();
             EXPECT_EQ(state.variables.at(0).host_value, 50 * time);
             EXPECT_EQ(panel->values().at(65), 300) << "the fixed value wins over the flight's";
           });
  EXPECT_EQ(times, (std::vector<double>{2, 2.4, 2.8, 3.2, 3.6, 4}));
  EXPECT_EQ(cycles, (std::vector<uint64_t>{2, 3, 4, 5, 6, 7}));  // a settling cycle, then one a frame

  const struct {
    FilmTiming timing;
    int64_t frames;
  } counts[] = {{{0, 0, 1, 18}, 1}, {{0, 1, 1, 18}, 19}, {{0, 10, 4, 18}, 46}, {{0, 0.99, 1, 2}, 2}, {{0.1, 0.7, 0.3, 10}, 21}};
  for (const auto& c : counts) EXPECT_EQ(c.timing.Frames(), c.frames) << c.timing.from << " to " << c.timing.to;
}

TEST(PanelFilm, AFrameAtSteadyValuesIsTheStill) {
  const PanelLayout layout = ReadPanelLayout(WriteLayout("steady.json", ThreeGauges()));
  const std::map<int32_t, double> values = {{61, 137.5}, {74, 1234.5}, {75, 88}, {65, -1733}};
  auto still = Panel::Open(layout, values);
  still->Step(Panel::Steps::kSettle);
  const Canvas expected = still->Draw(1.5);
  auto film = Panel::Open(layout);
  Canvas last;
  PlayFilm(*film, FilmTiming{0, 1, 1, 3}, [&](double) { return values; }, {}, 1.5,
           [&](int64_t, double, const Canvas& picture) { last = picture; });
  EXPECT_TRUE(SamePixels(last, render::PanelBox{0, 0, expected.width, expected.height}, expected));
}

// A film's frame is composed from what changed since the frame before: a
// resized gauge resampled only where its picture changed, a grown gauge's
// face kept, a gauge over nothing redrawn and copied only where its needles
// were and are. Each frame is still the panel composed afresh: the
// background resampled, every gauge drawn by a new renderer and resampled
// whole over it; and every pixel that differs from the frame before lies in
// a part the panel says changed. The flight moves every needle, then holds
// them for a second. One panel is shown over its background, the airspeed
// shrunk by an uneven ratio and hanging off the panel's left edge, the
// altimeter grown, the climb indicator overlapping it as it is; the other is
// see-through, its gauges side by side. Each panel plays its film at three
// scales in turn.
TEST(PanelFilm, EachFrameIsThePanelComposedAfresh) {
  json behind = ThreeGauges({250, 400, 0});
  behind["background"] = std::string(GAUGE_SOURCE_DIR) + "/docs/panel/panel_background.bmp";
  behind["gauges"][0]["x"] = -30;
  json over_nothing = ThreeGauges();
  over_nothing["background"] = "transparent";
  const auto flight = [](double t) {
    const double u = std::min(t, 2.0) + std::max(0.0, t - 3);  // held from 2 s to 3 s
    return std::map<int32_t, double>{{61, 60 + 45 * u}, {74, 300 + 700 * u}, {75, 100 + u}, {65, 1500 * std::cos(u)}};
  };
  for (const auto& [name, layout_json] : {std::pair{"behind", behind}, std::pair{"over_nothing", over_nothing}}) {
    SCOPED_TRACE(name);
    const PanelLayout layout = ReadPanelLayout(WriteLayout(std::string("afresh_") + name + ".json", layout_json));
    const Canvas background = layout.background.empty() ? Canvas() : ReadPanelBackground(layout);
    auto panel = Panel::Open(layout);
    for (const double scale : {1.0, 0.6, 1.5}) {
      SCOPED_TRACE(scale);
      int64_t frames = 0, changed_pixels = 0, pixels = 0;
      Canvas previous;
      PlayFilm(*panel, FilmTiming{0, 4, 1, {4, 1}}, flight, {}, scale, [&](int64_t frame, double, const Canvas& picture) {
        SCOPED_TRACE(frame);
        ++frames;
        Canvas afresh(picture.width, picture.height);
        if (!layout.transparent) afresh.Fill(Panel::kPanelColour);
        render::DrawResampled(afresh, background, render::PanelBox{0, 0, afresh.width, afresh.height},
                              render::Edges::kExtended);
        for (size_t i = 0; i < panel->size(); ++i) {
          const render::PanelBox box = panel->Box(i, scale);
          const GaugePicture gauge = panel->gauge(i).Picture();
          render::Renderer renderer;
          Canvas drawn;
          std::string error;
          ASSERT_TRUE(renderer.Render(gauge.scene, std::max(1.0, double(box.width) / gauge.scene.width), drawn, error))
              << error;
          render::DrawResampled(afresh, drawn, box);
        }
        ASSERT_TRUE(SamePixels(picture, render::PanelBox{0, 0, afresh.width, afresh.height}, afresh));
        if (frame > 0) {
          Canvas marked = previous;  // the frame before, with what changed since marked
          for (const render::PanelBox& part : panel->changed())
            for (int y = part.y; y < part.y + part.height; ++y)
              for (int x = part.x; x < part.x + part.width; ++x) marked.at(x, y) = picture.at(x, y), ++changed_pixels;
          pixels += int64_t(picture.width) * picture.height;
          ASSERT_TRUE(SamePixels(picture, render::PanelBox{0, 0, picture.width, picture.height}, marked));
        }
        previous = picture;
      });
      EXPECT_EQ(frames, 17);
      // Over nothing, a frame redoes about where the needles were and are.
      if (layout.transparent && scale == 1.0) {
        EXPECT_LT(changed_pixels, pixels / 5);
      }
    }
  }
}

// A flight in the stand's profile form: the airspeed and the altitude
// rising for 8 s, then steady to 10 s; the climb rate its derivative.
std::string WriteFlight() {
  std::string csv = "time_s,61,74,65\n";
  for (int t = 0; t <= 10; ++t) {
    const int rising = std::min(t, 8);
    csv += std::to_string(t) + "," + std::to_string(10 * rising) + "," + std::to_string(100 * rising) + "," +
           (t < 8 ? "19500" : "0") + "\n";
  }
  return WriteText("flight.csv", csv);
}

// The frames of an animated WebP, as canvases (the panel is opaque, so
// straight and premultiplied pixels are the same), and the time each one
// ends, in ms. (The encoder merges a frame the same as the one before into
// it, so the frames are fewer than were added where the picture stood still.)
std::vector<Canvas> WebpFrames(const std::string& path, std::vector<int>& ends) {
  const std::vector<uint8_t> bytes = ReadBytes(path);
  WebPData data{bytes.data(), bytes.size()};
  WebPAnimDecoderOptions options;
  WebPAnimDecoderOptionsInit(&options);
  options.color_mode = MODE_RGBA;
  std::vector<Canvas> frames;
  WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
  if (!decoder) return frames;
  WebPAnimInfo info;
  WebPAnimDecoderGetInfo(decoder, &info);
  while (WebPAnimDecoderHasMoreFrames(decoder)) {
    uint8_t* rgba = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(decoder, &rgba, &timestamp)) break;
    ends.push_back(timestamp);
    Canvas& frame = frames.emplace_back(int(info.canvas_width), int(info.canvas_height));
    std::memcpy(frame.pixels.data(), rgba, frame.pixels.size() * 4);
  }
  WebPAnimDecoderDelete(decoder);
  return frames;
}

TEST(PanelFilm, AWebpFilmHasAFrameForEachStepOfTheFlightAtItsValues) {
  const std::string layout = WriteLayout("three.json", ThreeGauges());
  const std::string film = OutputPath("film.webp");
  // 10 s of flight at 2 s a second, 4 frames a second: a frame every 0.5 s of flight.
  const CommandResult run = RunHost("panel " + layout + " --flight " + WriteFlight() +
                                    " --fps 4 --speed 2 --set 75=42 --json -o " + film);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  std::vector<int> ends;
  const std::vector<Canvas> frames = WebpFrames(film, ends);
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(ends.back(), 21 * 250) << "21 frames of 250 ms";
  EXPECT_GE(frames.size(), 16u) << "a frame for every step while the needles move";
  EXPECT_TRUE(HasSize(frames[0], 1000, 420));
  const json described = json::parse(run.out);
  ASSERT_EQ(described["frames"].size(), 21u);
  EXPECT_EQ(described["fps"], 4);
  for (size_t k = 0; k < 21; ++k) {
    const json& frame = described["frames"][k];
    const double time = 0.5 * double(k);
    EXPECT_EQ(frame["time"], time);
    std::map<int, double> landing;
    for (const json& v : frame["gauges"][1]["variables"]) landing[v["id"]] = v["host_value"];
    EXPECT_DOUBLE_EQ(landing[74], 100 * std::min(time, 8.0)) << "at " << time << " s";
    EXPECT_EQ(landing[75], 42) << "--set holds through the film";
    EXPECT_EQ(landing[335], 2) << "the layout's value";
    EXPECT_DOUBLE_EQ(frame["gauges"][0]["variables"][0]["host_value"].get<double>(), 10 * std::min(time, 8.0));
  }
  // After 2 s at steady values the last frame is the still at its time.
  const PanelRun still = RunPanel(layout, "--flight " + WriteFlight() + " --at 10 --set 75=42");
  EXPECT_TRUE(SamePixels(frames.back(), render::PanelBox{0, 0, still.picture.width, still.picture.height}, still.picture));
  EXPECT_FALSE(SamePixels(frames.front(), render::PanelBox{0, 0, still.picture.width, still.picture.height}, still.picture));
}

TEST(PanelStill, AtAMomentOfAFlightIsTheStillAtItsValues) {
  const std::string layout = WriteLayout("three.json", ThreeGauges());
  // At 2.5 s the flight is half way between its rows at 2 and 3 s.
  const PanelRun at = RunPanel(layout, "--flight " + WriteFlight() + " --at 2.5");
  const PanelRun set = RunPanel(layout, "--set 61=25 --set 74=250 --set 65=19500");
  EXPECT_TRUE(SamePixels(at.picture, render::PanelBox{0, 0, set.picture.width, set.picture.height}, set.picture));
  EXPECT_EQ(at.described["gauges"], set.described["gauges"]);
}

TEST(PanelFilm, AnMp4FilmIsH264InYuv420WithEvenSidesAndItsIndexFirst) {
  // An odd-sized panel: ffmpeg pads it by a row and a column.
  const json layout = {{"size", {501, 351}}, {"gauges", {Entry(kClimb, 100, 10)}}};
  const std::string film = OutputPath("film.mp4");
  std::filesystem::remove(film);
  const CommandResult run =
      RunHost("panel " + WriteLayout("odd.json", layout) + " --flight " + WriteFlight() + " --fps 5 --speed 5 -o " + film);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const CommandResult probe = RunShell("ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                                       "stream=codec_name,width,height,pix_fmt,nb_read_frames -of csv=p=0 " + film);
  ASSERT_EQ(probe.exit_code, 0) << probe.err;
  EXPECT_EQ(probe.out, "h264,502,352,yuv420p,11\n");  // 10 s at 5 s a second, 5 frames a second
  const std::vector<uint8_t> bytes = ReadBytes(film);
  const std::string text(bytes.begin(), bytes.end());
  EXPECT_LT(text.find("moov"), text.find("mdat")) << "+faststart puts the index before the frames";
}

TEST(PanelFilm, RefusedFilmsGetOneLine) {
  const std::string layout = WriteLayout("three.json", ThreeGauges());
  const std::string flight = WriteFlight();
  const struct {
    std::string args, says;
    std::string path = "";  // PATH for gauge-host, when not the usual one
  } cases[] = {
      {"--flight " + flight + " -o " + OutputPath("unmade.mp4"), "no ffmpeg on PATH", "/nonexistent"},
      {"--at 3 -o " + OutputPath("x.png"), "--at takes a time in a flight"},
      {"--fps 10 -o " + OutputPath("x.png"), "are for a flight"},
      {"--flight " + flight + " --at 3 --fps 10 -o " + OutputPath("x.png"), "--at draws one still"},
      {"--flight " + flight + " --at 11 -o " + OutputPath("x.png"), "--at 11 lies outside the flight, which lasts 10 s"},
      {"--flight " + flight + " --at 12:00:00 -o " + OutputPath("x.png"), "flight.csv has no date; give seconds from its start"},
      {"--flight " + flight + " --fps 0 -o " + OutputPath("film.webp"), "--fps"},
      {"--flight " + flight + " --from 6 --to 4 -o " + OutputPath("film.webp"), "--to 4 comes before --from 6"},
      {"--flight " + flight + " --speed 0 -o " + OutputPath("film.webp"), "--speed must lie above 0"},
      {"--flight " + flight + " --speed 0.001 -o " + OutputPath("film.webp"), "more than the 2000 a WebP takes"},
      {"--flight " + flight + " -o " + OutputPath("film.gif"), "a film is written as WebP, QuickTime, WebM, PNG folder or MP4"},
      {"--flight " + flight + " -o " + OutputPath("still.png"), "a film is written as WebP, QuickTime, WebM, PNG folder or MP4"},
      {"--flight " + OutputPath("no_such_flight.csv") + " -o " + OutputPath("film.webp"), "no_such_flight.csv"},
      {"--flight " + flight + " --set 1234=5 -o " + OutputPath("film.webp"), "--set: no gauge reads variable 1234"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const std::string command = "panel " + layout + " " + c.args;
    const CommandResult run =
        c.path.empty() ? RunHost(command)
                       : RunShell("PATH=" + c.path + " " + std::string(GAUGE_HOST_COMMAND) + " " + command);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
  }
  EXPECT_FALSE(std::filesystem::exists(OutputPath("unmade.mp4"))) << "no film is left behind";
}

}  // namespace
}  // namespace gauge::test
