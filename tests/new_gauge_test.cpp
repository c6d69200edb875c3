// scripts/new_gauge.sh, in scratch copies of the source tree: a new gauge
// started from the landing altimeter builds (the modules alone, with the
// gauge-host already built) into a module that gauge-host info names as
// made, that verify agrees with natively, and that the previews, the install
// notes and the release zip take from the one list line it added, and the
// script names what was copied and still needs changing; a plain dial made
// from the template holds nothing of another gauge, draws its own face,
// brings its own test into the test build, and passes check and verify, and
// scripts/dev.sh serves it and has the stand load each rebuild; bad
// arguments are one line and exit 2 with nothing written.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "host_test_support.h"
#include "served_stand.h"

namespace {

using namespace gauge::test;

// The source tree as git knows it (committed or not, ignored files left
// out), copied to a scratch folder.
std::string CopyOfTheTree(const std::string& name) {
  const std::string tree = ScratchPath(name);
  const CommandResult r = RunShell("rm -rf " + ShellQuote(tree) + " && mkdir -p " + ShellQuote(tree) + " && cd " +
                                   ShellQuote(GAUGE_SOURCE_DIR) +
                                   " && git ls-files -z -co --exclude-standard | tar --null --ignore-failed-read -T - -cf - "
                                   "2>/dev/null | tar -x -C " + ShellQuote(tree));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return tree;
}

CommandResult NewGauge(const std::string& tree, const std::string& args) {
  return RunShell("cd " + ShellQuote(tree) + " && bash scripts/new_gauge.sh " + args);
}

// Every path in the tree and the list's text: what a refused run must leave as it was.
std::string Snapshot(const std::string& tree) {
  return RunShell("cd " + ShellQuote(tree) + " && find . | LC_ALL=C sort && cat cmake/modules.cmake").out;
}

std::string ReadText(const std::string& path) {
  const std::vector<uint8_t> bytes = ReadBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// The new module Myra_Fuel from the landing altimeter, its modules built in
// the copy (only the new one: the shipped ones come from dist/), then the
// previews and the release zip made there. One test: the build is its cost.
class NewGaugeMade : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_ = CopyOfTheTree("new_gauge_made");
    made_ = NewGauge(tree_, "Myra_Fuel landing_altimeter");
    ASSERT_EQ(made_.exit_code, 0) << made_.err;
    const std::string dist = tree_ + "/dist";
    const CommandResult build =
        RunShell("mkdir -p " + ShellQuote(dist) + " && cp " + ShellQuote(GAUGE_DIST_DIR) + "/*.gau " +
                 ShellQuote(GAUGE_DIST_DIR) + "/*.variables.json " + ShellQuote(dist) + " && cd " + ShellQuote(tree_) +
                 " && bash scripts/build_modules.sh build/modules dist Myra_Fuel" +
                 " && GAUGE_HOST=" + ShellQuote(GAUGE_HOST_COMMAND) + " bash scripts/previews.sh" +
                 " && SOURCE_DATE_EPOCH=1796983200 GAUGE_VERIFY_INPUTS=1000 GAUGE_HOST=" +
                 ShellQuote(GAUGE_HOST_COMMAND) + " bash scripts/package.sh dist/release");
    ASSERT_EQ(build.exit_code, 0) << build.out << build.err;
    zip_ = RunShell("ls " + ShellQuote(dist) + "/release/*.zip").out;
    ASSERT_FALSE(zip_.empty());
    zip_.pop_back();
  }
  std::string Built() const { return tree_ + "/dist/Myra_Fuel.gau"; }

  void ExpectTheFolderUnderTheNewNamesAndOneListLine() const;
  void ExpectInfoToNameTheGaugeAndTheVersionResourceTheModule() const;
  void ExpectVerifyToAgreeNatively() const;
  void ExpectPreviewsNotesAndZipToTakeItFromTheList() const;

  std::string tree_, zip_;
  CommandResult made_;
};

void NewGaugeMade::ExpectTheFolderUnderTheNewNamesAndOneListLine() const {
  EXPECT_EQ(made_.err, "");
  EXPECT_TRUE(made_.out.starts_with("myra_fuel/: the new module Myra_Fuel.gau")) << made_.out;
  // What the copy still holds of the landing altimeter, named for change.
  for (const char* still : {"Copied from landing_altimeter and still Tavoran_Landing's, to change:\n",
                            "  myra_fuel.cpp: functions LandingNeedleValue LandingDrumValue ",
                            "  install_notes.txt: a landing altimeter in metres (the description),\n",
                            "  variables.json: Tavoran_Landing's variables 74 75 335\n"})
    EXPECT_NE(made_.out.find(still), std::string::npos) << still << " not in\n" << made_.out;
  for (const char* file : {"Myra_Fuel.def", "Myra_Fuel.rc", "myra_fuel.cpp", "CMakeLists.txt", "install_notes.txt",
                           "pictures.txt", "variables.json", "art/myra_fuel_art.cpp", "art/face.bmp", "art/needle.bmp", "art/drum.bmp",
                           "art/drum_window.bmp"})
    EXPECT_TRUE(std::filesystem::is_regular_file(tree_ + "/myra_fuel/" + file)) << file;
  EXPECT_TRUE(ReadBytes(tree_ + "/myra_fuel/art/face.bmp") ==
              ReadBytes(std::string(GAUGE_SOURCE_DIR) + "/landing_altimeter/art/face.bmp"));
  // The drawing registers under the new folder and draws into it.
  const std::string drawing = ReadText(tree_ + "/myra_fuel/art/myra_fuel_art.cpp");
  EXPECT_NE(drawing.find(R"(Registration face{"myra_fuel", "face", "myra_fuel/art/face.bmp")"), std::string::npos);
  EXPECT_EQ(drawing.find("landing_altimeter/"), std::string::npos);
  // The list gained exactly the one line, after the others.
  const std::string list = ReadText(tree_ + "/cmake/modules.cmake");
  const std::string original = ReadText(std::string(GAUGE_SOURCE_DIR) + "/cmake/modules.cmake");
  const size_t end = original.find("\n)\n");
  ASSERT_NE(end, std::string::npos);
  EXPECT_EQ(list, original.substr(0, end) + "\n  myra_fuel:Myra_Fuel" + original.substr(end));
  EXPECT_NE(RunShell("ls -d " + ShellQuote(tree_) + "/.new_gauge.*").exit_code, 0) << "a staging folder is left";
}

void NewGaugeMade::ExpectInfoToNameTheGaugeAndTheVersionResourceTheModule() const {
  const CommandResult info = RunHost("info --json " + ShellQuote(Built()));
  ASSERT_EQ(info.exit_code, 0) << info.err;
  const nlohmann::json j = nlohmann::json::parse(info.out);
  EXPECT_EQ(j["gauge_name"], "Myra_Fuel");
  const nlohmann::json& strings = j["version"]["strings"];
  EXPECT_EQ(strings["FileDescription"], "Myra_Fuel gauge");
  EXPECT_EQ(strings["InternalName"], "Myra_Fuel");
  EXPECT_EQ(strings["OriginalFilename"], "Myra_Fuel.gau");
  // The rest is the landing altimeter's: the same size, variables and events.
  const CommandResult from = RunHost("info --json " + ShellQuote(ShippedModule("Tavoran_Landing")));
  ASSERT_EQ(from.exit_code, 0) << from.err;
  const nlohmann::json f = nlohmann::json::parse(from.out);
  EXPECT_EQ(j["size"], f["size"]);
  const auto ids_and_units = [](const nlohmann::json& variables) {
    std::vector<std::pair<int, std::string>> seen;
    for (const auto& v : variables) seen.emplace_back(v["id"], v["unit"]);
    return seen;
  };
  EXPECT_EQ(ids_and_units(j["variables"]), ids_and_units(f["variables"]));
  const auto events = [](const nlohmann::json& areas) {
    std::vector<std::string> codes;
    for (const auto& area : areas)
      for (const auto& e : area.value("events", nlohmann::json::array())) codes.push_back(e["code"]);
    return codes;
  };
  EXPECT_EQ(events(j["areas"]), events(f["areas"]));
  EXPECT_FALSE(events(j["areas"]).empty());
}

void NewGaugeMade::ExpectVerifyToAgreeNatively() const {
  const CommandResult r = RunHost("verify " + ShellQuote(Built()) + " --inputs 1000");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("agree"), std::string::npos) << r.out;
}

void NewGaugeMade::ExpectPreviewsNotesAndZipToTakeItFromTheList() const {
  EXPECT_EQ(ReadText(tree_ + "/dist/modules.txt"),
            ReadText(std::string(GAUGE_DIST_DIR) + "/modules.txt") + "myra_fuel Myra_Fuel\n");
  for (const char* preview : {"Myra_Fuel.png", "Myra_Fuel.webp"})
    EXPECT_GT(ReadBytes(tree_ + "/dist/preview/" + preview).size(), 1000u) << preview;
  const std::string notes = ReadText(tree_ + "/dist/INSTALL.txt");
  EXPECT_NE(notes.find("\nMyra_Fuel.gau, a landing altimeter"), std::string::npos);
  EXPECT_NE(notes.find("\n  gauge name  \"Myra_Fuel\"\n"), std::string::npos);
  const CommandResult listing = RunShell("unzip -Z1 " + ShellQuote(zip_));
  ASSERT_EQ(listing.exit_code, 0) << listing.err;
  for (const char* entry : {"/Myra_Fuel.gau\n", "/previews/Myra_Fuel.png\n", "/Tavoran_Landing.gau\n"})
    EXPECT_NE(listing.out.find(entry), std::string::npos) << entry << " not in " << listing.out;
  const CommandResult zipped = RunShell("unzip -p " + ShellQuote(zip_) + " '*/Myra_Fuel.gau'");
  EXPECT_TRUE(std::vector<uint8_t>(zipped.out.begin(), zipped.out.end()) == ReadBytes(Built()));
}

TEST_F(NewGaugeMade, BuildsAModuleThatInfoVerifyPreviewsAndPackageTake) {
  {
    SCOPED_TRACE("the folder and the list");
    ExpectTheFolderUnderTheNewNamesAndOneListLine();
  }
  {
    SCOPED_TRACE("info");
    ExpectInfoToNameTheGaugeAndTheVersionResourceTheModule();
  }
  {
    SCOPED_TRACE("verify");
    ExpectVerifyToAgreeNatively();
  }
  {
    SCOPED_TRACE("previews, notes and zip");
    ExpectPreviewsNotesAndZipToTakeItFromTheList();
  }
}

// A plain dial from the template: a g-meter reading host variable 59, made
// in a copy of the tree (its bitmaps drawn there by the artwork generator),
// its module built there with the shipped ones beside it from dist/.
class PlainGaugeMade : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_ = CopyOfTheTree("plain_gauge_made");
    made_ = NewGauge(tree_, "Gmeter --variable 59 --range -2..6 --size 240x250 --variable-name g-load --unit g");
    ASSERT_EQ(made_.exit_code, 0) << made_.out << made_.err;
    const std::string dist = tree_ + "/dist";
    const CommandResult build =
        RunShell("mkdir -p " + ShellQuote(dist) + " && cp " + ShellQuote(GAUGE_DIST_DIR) + "/*.gau " +
                 ShellQuote(GAUGE_DIST_DIR) + "/*.variables.json " + ShellQuote(dist) + " && cd " + ShellQuote(tree_) +
                 " && bash scripts/build_modules.sh build/modules dist Gmeter");
    ASSERT_EQ(build.exit_code, 0) << build.out << build.err;
  }
  std::string Built() const { return tree_ + "/dist/Gmeter.gau"; }
  std::string tree_;
  CommandResult made_;
};

// Width and height of an uncompressed bottom-up BMP.
std::pair<int32_t, int32_t> BmpSize(const std::string& path) {
  const std::vector<uint8_t> b = ReadBytes(path);
  if (b.size() < 26) return {0, 0};
  return {int32_t(Word(b, 18)), int32_t(Word(b, 22))};
}

TEST_F(PlainGaugeMade, HoldsNothingOfAnotherGaugeAndPassesCheckAndVerify) {
  EXPECT_EQ(made_.err, "");
  EXPECT_TRUE(made_.out.starts_with("gmeter/: the new module Gmeter.gau (gauge name \"Gmeter\"), a plain dial of "
                                    "variable 59 over -2..6,\n240 x 250 pixels"))
      << made_.out;
  // Exactly the template's files, and no word of a shipped gauge in them.
  const CommandResult files = RunShell("cd " + ShellQuote(tree_ + "/gmeter") + " && find . -type f | LC_ALL=C sort");
  EXPECT_EQ(files.out,
            "./CMakeLists.txt\n./Gmeter.def\n./Gmeter.rc\n./art/face.bmp\n./art/gmeter_art.cpp\n./art/needle.bmp\n"
            "./gmeter.cpp\n./gmeter_test.cpp\n./install_notes.txt\n./pictures.txt\n./variables.json\n");
  const CommandResult others =
      RunShell("grep -rIli -e ostrel -e tavoran -e velkor -e airspeed -e landing -e altimeter -e climb -e 'vertical speed' " +
               ShellQuote(tree_ + "/gmeter"));
  EXPECT_EQ(others.out, "") << "names another gauge";
  EXPECT_NE(ReadText(tree_ + "/gmeter/gmeter.cpp").find("double __stdcall GmeterNeedleValue(ModuleVariable* variable)"),
            std::string::npos);
  EXPECT_EQ(BmpSize(tree_ + "/gmeter/art/face.bmp"), std::make_pair(240, 250));
  EXPECT_NE(ReadText(tree_ + "/gmeter/install_notes.txt").find("  variable    59, the g-load, in g: the dial runs from -2 to\n"),
            std::string::npos);
  EXPECT_NE(ReadText(tree_ + "/gmeter/pictures.txt").find("sheet --var 59 --values -2,0,2,4,6\n"), std::string::npos);
  // The folder's own test is a target of the test build, which the artwork's configure run set up.
  const CommandResult targets = RunShell("cmake --build " + ShellQuote(tree_ + "/build/artwork") + " --target help");
  EXPECT_NE(targets.out.find("gmeter_gauge_test"), std::string::npos);

  // The host names variable 59 from the gauge's declaration.
  const CommandResult info = RunHost("info --json " + ShellQuote(Built()));
  ASSERT_EQ(info.exit_code, 0) << info.err;
  const nlohmann::json j = nlohmann::json::parse(info.out);
  EXPECT_EQ(j["gauge_name"], "Gmeter");
  EXPECT_EQ(j["size"], (nlohmann::json{{"width", 240}, {"height", 250}}));
  ASSERT_EQ(j["variables"].size(), 1u);
  EXPECT_EQ(j["variables"][0]["label"], "g-load (59)");
  EXPECT_EQ(j["variables"][0]["unit"], "g");

  const CommandResult check = RunHost("check " + ShellQuote(Built()));
  EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
  EXPECT_NE(check.out.find("sweep of g-load (59) over -2 to 6"), std::string::npos) << check.out;
  const CommandResult verify = RunHost("verify " + ShellQuote(Built()) + " --inputs 1000");
  EXPECT_EQ(verify.exit_code, 0) << verify.out << verify.err;
}

// The needle's angle at variable 59 = 2 on the stand, with the build's number.
std::pair<double, int> AngleAtTwo(gauge::test::StandClient& client) {
  const auto r = client.Post("/api/modules/Gmeter/variables", R"({"59": 2})", "application/json");
  if (!r || r->status != 200) return {0, 0};
  const nlohmann::json state = nlohmann::json::parse(r->body, nullptr, false);
  return {state["elements"][1]["results"][0]["value"].get<double>(), state["build"]["number"].get<int>()};
}

// scripts/dev.sh on the new gauge (with the gauge-host built here): it serves
// the module, rebuilds it when its source changes, the stand loads the new
// build in place, and Ctrl-C stops the stand with it.
TEST_F(PlainGaugeMade, DevScriptServesItAndLoadsEachRebuild) {
  setenv("GAUGE_HOST", GAUGE_HOST_COMMAND, 1);
  setenv("GAUGE_SETUP_DONE", "1", 1);  // the tree's setup ran as the gauge was made
  gauge::test::ServedStand dev({"/bin/bash", tree_ + "/scripts/dev.sh", "Gmeter", "--port", "0"});
  unsetenv("GAUGE_HOST");
  unsetenv("GAUGE_SETUP_DONE");
  ASSERT_GT(dev.port(), 0) << dev.line();
  auto client = dev.Client();
  EXPECT_EQ(AngleAtTwo(client), std::make_pair(270.0, 1));  // 135 + 4 x 270 / 8 degrees

  // The scale ends at 315 degrees now: 135 + 4 x 180 / 8 at 2, once rebuilt and reloaded.
  const std::string source = tree_ + "/gmeter/gmeter.cpp";
  std::string text = ReadText(source);
  const size_t at = text.find("kHighAngle = 405.0");
  ASSERT_NE(at, std::string::npos);
  std::ofstream(source, std::ios::binary) << text.replace(at, 18, "kHighAngle = 315.0");
  std::pair<double, int> now;
  for (int i = 0; i < 1200 && (now = AngleAtTwo(client)).second < 2; ++i)  // a build takes seconds; a busy machine more
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(now, std::make_pair(225.0, 2)) << dev.NextLine(0);
  EXPECT_EQ(dev.NextLine(1000), "dev.sh: built build/modules/gmeter/Gmeter.gau");

  EXPECT_EQ(dev.Stop(SIGINT), 130);
  EXPECT_LT(gauge::test::ConnectFrom("127.0.0.1", dev.host(), dev.port()), 0) << "the stand outlived dev.sh";
}

// Refused arguments, in a copy of the tree that also lists a module whose
// source has no gauge name (found missing only after the other checks).
TEST(NewGaugeRefused, OneLineExitTwoAndNothingWritten) {
  const std::string tree = CopyOfTheTree("new_gauge_refused");
  const CommandResult broken = RunShell(
      "cd " + ShellQuote(tree) + " && cp -R climb broken && cd broken && mv Velkor_Climb.def Broken_Gauge.def && "
      "mv Velkor_Climb.rc Broken_Gauge.rc && sed -i '/^char gauge_name/d' climb.cpp && "
      "sed -i 's/^  climb:Velkor_Climb$/&\\n  broken:Broken_Gauge/' ../cmake/modules.cmake && "
      "grep -q broken:Broken_Gauge ../cmake/modules.cmake");
  ASSERT_EQ(broken.exit_code, 0) << broken.err;
  const std::string before = Snapshot(tree);
  const std::string long_name(49, 'a');
  const struct {
    std::string args, says;
  } cases[] = {
      {"", "usage: scripts/new_gauge.sh NAME --variable ID"},
      {"Myra_Fuel", "a new plain gauge needs --variable ID"},
      {"Myra_Fuel climb extra", "usage: scripts/new_gauge.sh NAME --variable ID"},
      {"Myra_Fuel climb --variable 59", "usage: scripts/new_gauge.sh NAME --variable ID"},
      {"Myra_Fuel --variable", "usage: scripts/new_gauge.sh NAME --variable ID"},
      {"Myra_Fuel --variable 59 --colour red", "usage: scripts/new_gauge.sh NAME --variable ID"},
      {"Myra_Fuel --variable 0", "--variable '0' is not a host variable id"},
      {"Myra_Fuel --variable 5x", "--variable '5x' is not a host variable id"},
      {"Myra_Fuel --variable 9999999999", "--variable '9999999999' is not a host variable id"},
      {"Myra_Fuel --variable 59 --range 1-5", "--range '1-5' is not LOW..HIGH"},
      {"Myra_Fuel --variable 59 --range 6..-2", "--range '6..-2': LOW is not below HIGH"},
      {"Myra_Fuel --variable 59 --range 1..1.0", "--range '1..1.0': LOW is not below HIGH"},
      {"Myra_Fuel --variable 59 --size big", "--size 'big' is not WxH"},
      {"Myra_Fuel --variable 59 --size 20x300", "--size '20x300' is outside 64x64 to 1024x1024 pixels"},
      {"Myra_Fuel --variable 59 --unit 'a\"b'", "'a\"b' is not a plain name or unit"},
      {"Myra_Fuel --variable 59 --variable-name ''", "--variable-name is empty"},
      {"'' climb", "NAME '' is not a C identifier"},
      {"9lives climb", "NAME '9lives' is not a C identifier"},
      {"my-gauge climb", "NAME 'my-gauge' is not a C identifier"},
      {"'my gauge' climb", "NAME 'my gauge' is not a C identifier"},
      {long_name + " climb", "NAME '" + long_name + "' is longer than 48 characters"},
      {"Ostrel_Airspeed climb", "NAME 'Ostrel_Airspeed' is taken: Ostrel_Airspeed is already a listed module"},
      {"velkor_CLIMB airspeed", "NAME 'velkor_CLIMB' is taken: Velkor_Climb is already a listed module"},
      {"FrameFixture climb", "NAME 'FrameFixture' is taken: the module build already has a target FrameFixture"},
      {"Ostrel_Airspeed_code climb",
       "NAME 'Ostrel_Airspeed_code' is taken: the module build already has a target Ostrel_Airspeed_code"},
      {"Climb airspeed", "NAME 'Climb' is taken: folder climb/ exists"},
      {"Host climb", "NAME 'Host' is taken: folder host/ exists"},
      {"Dist climb", "NAME 'Dist' is taken: folder dist/ is the build's"},
      {"Myra_Fuel altimeter", "FROM 'altimeter' is not a listed module's folder; one of: airspeed landing_altimeter climb broken"},
      {"Myra_Fuel frame", "FROM 'frame' is not a listed module's folder"},
      {"Myra_Fuel ../climb", "FROM '../climb' is not a listed module's folder"},
      {"Myra_Fuel broken", "FROM 'broken' has no gauge name"},
      {"Climb --variable 59", "NAME 'Climb' is taken: folder climb/ exists"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const CommandResult r = NewGauge(tree, c.args);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("new_gauge.sh: " + c.says)) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
    EXPECT_EQ(Snapshot(tree), before);
  }
}

}  // namespace
