// The panel's film on the stand, through the real gauge-host serve over
// loopback: each format made from an uploaded flight and handed over as a
// file (QuickTime Animation decoding to the very frames `gauge-host panel`
// films), its progress, one film at a time, Cancel and SIGTERM leaving
// nothing in the stand's temporary folder, and every bad request refused
// in one line.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "host_test_support.h"
#include "served_stand.h"
#include "test_clips.h"

namespace {

using gauge::test::HttpReply;
using gauge::test::RunHost;
using gauge::test::RunShell;
using gauge::test::ScratchPath;
using gauge::test::ShellQuote;
using gauge::test::ShippedModule;
using gauge::test::StandClient;
using nlohmann::json;

constexpr char kBytes[] = "application/octet-stream";

// One gauge on a panel of its own size, opaque or see-through.
std::string Layout(const std::string& name, bool transparent) {
  const std::string path = ScratchPath(name);
  json layout = {{"size", {300, 300}}, {"gauges", {{{"module", ShippedModule("Ostrel_Airspeed")}, {"x", 0}, {"y", 0}}}}};
  if (transparent) layout["background"] = "transparent";
  std::ofstream(path) << layout;
  return path;
}

// A 600 s flight in the profile form: long enough to be cancelled while made.
std::string FlightText() {
  std::string text = "time_s,61\n";
  for (int t = 0; t <= 600; t += 10) text += std::to_string(t) + "," + std::to_string(50 + t / 10) + "\n";
  return text;
}

// gauge-host serve ARGS with TMPDIR at a fresh `temp`, for the child only.
std::unique_ptr<gauge::test::ServedStand> ServeWithTemp(const std::vector<std::string>& args, const std::string& temp) {
  std::filesystem::remove_all(temp);
  std::filesystem::create_directories(temp);
  const char* own = std::getenv("TMPDIR");
  const std::string kept = own ? own : "";
  setenv("TMPDIR", temp.c_str(), 1);
  auto served = std::make_unique<gauge::test::ServedStand>(GAUGE_HOST_COMMAND, args);
  if (own) setenv("TMPDIR", kept.c_str(), 1);
  else unsetenv("TMPDIR");
  return served;
}

std::vector<std::string> FilesUnder(const std::string& folder) {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) files.push_back(entry.path().filename().string());
  return files;
}

json Parsed(const std::optional<HttpReply>& r) { return r ? json::parse(r->body, nullptr, false) : json(); }

// The film's state, asked until it is no longer being made (a minute at most).
json Finished(StandClient& client) {
  json state;
  for (int i = 0; i < 600; ++i) {
    state = Parsed(client.Get("/api/film"));
    if (state["state"] != "making") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return state;
}

std::string Probe(const std::string& file) {
  return RunShell("ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                  "stream=codec_name,pix_fmt,width,height,nb_read_frames -of csv=p=0 " + ShellQuote(file)).out;
}

// Each format from an uploaded flight: started (202), done, handed over
// with its name and type, decoding to its frames; QuickTime Animation to
// exactly the frames `gauge-host panel` films from the same flight.
TEST(ServeFilm, EachFormatIsMadeOnTheStandAndHandedOverWhole) {
  const std::string layout = Layout("opaque.json", false), temp = ScratchPath("film_tmp");
  const std::string flight = ScratchPath("climb.csv");
  std::ofstream(flight) << FlightText();
  auto served = ServeWithTemp({"--panel", layout, "--port", "0"}, temp);
  ASSERT_GT(served->port(), 0) << served->line();
  StandClient client = served->Client();
  EXPECT_EQ(Parsed(client.Get("/api/film")), json({{"state", "none"}}));
  // 10 s to 12 s at 3 frames a second: 7 frames.
  const struct {
    std::string format, file, type, probe;
  } cases[] = {
      {"mov", "climb.mov", "video/quicktime", "qtrle,300,300,argb,7\n"},
      {"prores", "climb.mov", "video/quicktime", "prores,300,300,yuva444p12le,7\n"},
      {"webm", "climb.webm", "video/webm", "vp9,300,300,yuv420p,7\n"},
      {"mp4", "climb.mp4", "video/mp4", "h264,300,300,yuv420p,7\n"},
      {"webp", "climb.webp", "image/webp", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    const auto started = client.Post("/api/film?format=" + c.format + "&from=10&to=12&fps=3&file=climb.csv",
                                     FlightText(), kBytes);
    ASSERT_TRUE(started);
    EXPECT_EQ(started->status, 202) << started->body;
    EXPECT_EQ(Parsed(started)["frames"], 7);
    const json done = Finished(client);
    ASSERT_EQ(done["state"], "done") << done;
    EXPECT_EQ(done["frame"], 7);
    EXPECT_EQ(done["file"], c.file);
    const auto film = client.Get("/api/film/file");
    ASSERT_TRUE(film && film->status == 200);
    EXPECT_EQ(film->Header("content-type"), c.type);
    EXPECT_EQ(film->Header("content-disposition"), "attachment; filename=\"" + c.file + "\"");
    EXPECT_EQ(film->body.size(), done["bytes"].get<size_t>());
    const std::string saved = ScratchPath("saved_" + c.format + "_" + c.file);
    std::ofstream(saved, std::ios::binary) << film->body;
    if (!c.probe.empty()) {
      EXPECT_EQ(Probe(saved), c.probe);
    } else {
      EXPECT_EQ(film->body.substr(0, 4), "RIFF");
      EXPECT_EQ(film->body.substr(8, 4), "WEBP");
    }
    if (c.format == "mov") {
      const std::string command = ScratchPath("command.mov");
      const auto made = RunHost("panel " + layout + " --flight " + flight + " --from 10 --to 12 --fps 3 -o " + command);
      ASSERT_EQ(made.exit_code, 0) << made.err;
      EXPECT_EQ(gauge::test::DecodedFrames(saved, 300, 300), gauge::test::DecodedFrames(command, 300, 300));
    }
    EXPECT_EQ(FilesUnder(temp), std::vector<std::string>{"film" + std::filesystem::path(c.file).extension().string()})
        << "the finished film alone, the one before gone";
  }
  const auto head = client.Send("HEAD", "/api/film/file", "", {});
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->body, "");
  EXPECT_EQ(served->Stop(SIGTERM), 0);
  EXPECT_TRUE(FilesUnder(temp).empty()) << "the stand's films go with it";
}

// While a film is made: its progress, a second refused (and its upload
// too, as another upload is), no file yet; Cancel leaves nothing, and the
// stand makes the next one. SIGTERM stops a film being made.
TEST(ServeFilm, OneFilmAtATimeCancelledOrStoppedLeavesNothing) {
  const std::string layout = Layout("opaque.json", false), temp = ScratchPath("film_tmp");
  auto served = ServeWithTemp({"--panel", layout, "--port", "0"}, temp);
  StandClient client = served->Client();
  const auto start = [&](const std::string& query) { return client.Post("/api/film?" + query, FlightText(), kBytes); };
  const auto started = start("format=webm&fps=30");  // 18,001 frames of VP9: minutes
  ASSERT_TRUE(started && started->status == 202) << (started ? started->body : "no answer");
  EXPECT_EQ(Parsed(started)["frames"], 18001);
  json before = Parsed(client.Get("/api/film")), after;
  for (int i = 0; i < 300 && (after = Parsed(client.Get("/api/film")))["frame"] <= before["frame"]; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(after["state"], "making");
  EXPECT_GT(after["frame"], before["frame"]) << "the progress moves";
  const auto second = start("format=mov&to=10");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->status, 409);
  EXPECT_NE(Parsed(second)["error"].get<std::string>().find("a film is being made (frame "), std::string::npos)
      << second->body;
  EXPECT_EQ(client.Get("/api/film/file")->status, 409);
  EXPECT_FALSE(std::filesystem::is_empty(temp)) << "the film's folder";

  const auto cancelled = client.Post("/api/film/cancel", "{}");
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(cancelled->status, 200) << cancelled->body;
  EXPECT_EQ(Parsed(cancelled)["state"], "cancelled");
  EXPECT_TRUE(FilesUnder(temp).empty()) << "no partial film";
  EXPECT_EQ(client.Get("/api/film/file")->status, 404);
  EXPECT_EQ(client.Post("/api/film/cancel", "{}")->status, 409) << "nothing to cancel";

  // The next film, from a file whose name would break the answer's header.
  ASSERT_EQ(start("format=mov&from=0&to=1&file=..%2F%22a%22%0D%0AX-Evil%3A%201.csv")->status, 202) << "the next film";
  EXPECT_EQ(Finished(client)["state"], "done");
  const auto film = client.Get("/api/film/file");
  ASSERT_TRUE(film && film->status == 200);
  EXPECT_EQ(film->Header("x-evil"), "");
  EXPECT_EQ(film->Header("content-disposition"), "attachment; filename=\"_a__x0d_x0aX-Evil__1.mov\"");

  ASSERT_EQ(start("format=mov&fps=30")->status, 202);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(served->Stop(SIGTERM), 0) << "SIGTERM stops the film (no exit within 20 s is -2)";
  EXPECT_TRUE(FilesUnder(temp).empty());
}

// A film the panel cannot make (a gauge that names a bitmap it lacks) ends
// as failed, with the panel's own line, and leaves nothing.
TEST(ServeFilm, AFilmThatFailsSaysWhyAndLeavesNothing) {
  const std::string layout = ScratchPath("missing_art.json"), temp = ScratchPath("film_tmp");
  std::ofstream(layout) << json{
      {"size", {600, 300}},
      {"gauges",
       {{{"module", ShippedModule("Ostrel_Airspeed")}, {"x", 0}, {"y", 0}},
        {{"module", std::string(GAUGE_MODULE_BUILD_DIR) + "/tests/fixture_modules/render/RenderFixtureMissingArt.gau"},
         {"x", 300},
         {"y", 0}}}}};
  auto served = ServeWithTemp({"--panel", layout, "--port", "0"}, temp);
  ASSERT_GT(served->port(), 0) << served->line();
  StandClient client = served->Client();
  const auto started = client.Post("/api/film?to=1", FlightText(), kBytes);
  ASSERT_TRUE(started && started->status == 202) << (started ? started->body : "no answer");
  const json failed = Finished(client);
  EXPECT_EQ(failed["state"], "failed") << failed;
  const std::string error = failed.value("error", "");
  EXPECT_NE(error.find("names bitmap 200, which is missing"), std::string::npos) << error;
  EXPECT_EQ(error.find('\n'), std::string::npos);
  EXPECT_EQ(client.Get("/api/film/file")->status, 404);
  EXPECT_TRUE(std::filesystem::is_empty(temp)) << "nothing left";
}

// Each bad request to film is refused in one line, and no film starts.
TEST(ServeFilm, BadRequestsAreRefusedInOneLine) {
  const std::string temp = ScratchPath("film_tmp");
  auto served = ServeWithTemp({"--panel", Layout("clear.json", true), "--port", "0"}, temp);
  StandClient client = served->Client();
  const std::string flight = FlightText();
  const struct {
    std::string method, target, body, type;
    int status;
    std::string error;  // the start of the line
  } cases[] = {
      {"POST", "/api/film?format=avi", flight, kBytes, 400, "format must be mov (QuickTime Animation), prores"},
      {"POST", "/api/film?format=mp4", flight, kBytes, 400, "the panel is transparent: an MP4 is opaque"},
      {"POST", "/api/film?from=-1", flight, kBytes, 400, "from -1 lies outside the flight, which lasts 600 s"},
      {"POST", "/api/film?to=601", flight, kBytes, 400, "to 601 lies outside the flight, which lasts 600 s"},
      {"POST", "/api/film?from=20&to=10", flight, kBytes, 400, "to 10 comes before from 20"},
      {"POST", "/api/film?from=ten", flight, kBytes, 400, "from is not a number of seconds: \"ten\""},
      {"POST", "/api/film?fps=0", flight, kBytes, 400, "fps must lie from 1 to 60"},
      {"POST", "/api/film?fps=2.5", flight, kBytes, 400, "fps is not a whole number: \"2.5\""},
      {"POST", "/api/film?format=webp&fps=60", flight, kBytes, 400, "the film would have 36001 frames, more than the 2000"},
      {"POST", "/api/film?file=log.csv", "time_s,61\n0,50\n5,oops\n", kBytes, 400, "log.csv: line 3"},
      {"POST", "/api/film", flight, "application/json", 415, ""},
      {"POST", "/api/film/cancel", "[]", "application/json", 400, ""},
      {"GET", "/api/film/frames", "", "", 404, "nothing at \"GET /api/film/frames\""},
      {"GET", "/api/film/file", "", "", 404, "no film is done"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target);
    const auto r = client.Send(c.method, c.target, c.body, {{"Content-Type", c.type}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status) << r->body;
    const json answer = Parsed(r);
    ASSERT_TRUE(answer.contains("error")) << r->body;
    const std::string line = answer["error"];
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_EQ(line.substr(0, c.error.size()), c.error);
  }
  EXPECT_EQ(Parsed(client.Get("/api/film")), json({{"state", "none"}}));
  EXPECT_TRUE(FilesUnder(temp).empty());

  // The limits of an upload: a flight over 16 MB refused as soon as its
  // header is in, and one large body (over 64 KB) at a time.
  const std::string head = "POST /api/film?to=1 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(served->port()) +
                           "\r\nAuthorization: Bearer " + served->token() +
                           "\r\nContent-Type: application/octet-stream\r\nContent-Length: ";
  const int over = gauge::test::ConnectFrom("127.0.0.1", served->host(), served->port());
  ASSERT_TRUE(gauge::test::SendAll(over, head + std::to_string((16u << 20) + 1) + "\r\n\r\n"));
  const auto refused = gauge::test::ReadReply(over, std::chrono::seconds(20));
  close(over);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 413);
  EXPECT_EQ(Parsed(refused)["error"], "the request body is larger than 16777216 bytes");
  std::string large = "time_s,61\n";
  for (int t = 0; large.size() < 100000; ++t) large += std::to_string(t) + ",60\n";
  const int first = gauge::test::ConnectFrom("127.0.0.1", served->host(), served->port());
  ASSERT_TRUE(gauge::test::SendAll(first, head + std::to_string(large.size()) + "\r\n\r\n" + large.substr(0, 50000)));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto busy = client.Post("/api/film?to=1", large, kBytes);
  ASSERT_TRUE(busy);
  EXPECT_EQ(busy->status, 503) << busy->body;
  ASSERT_TRUE(gauge::test::SendAll(first, large.substr(50000)));
  const auto taken = gauge::test::ReadReply(first, std::chrono::seconds(20));
  close(first);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->status, 202) << taken->body;

  // A stand without a panel has nothing to film.
  gauge::test::ServedStand plain(GAUGE_HOST_COMMAND, {ShippedModule("Ostrel_Airspeed"), "--port", "0"});
  StandClient plain_client = plain.Client();
  const auto none = plain_client.Post("/api/film", flight, kBytes);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->status, 404);
  EXPECT_EQ(Parsed(none)["error"], "no panel to film: start gauge-host serve with --panel LAYOUT.json");
}

}  // namespace
