// gauge-host panel's films for video editors and camera clips, on the
// shipped modules: transparent panels, the editors' formats decoded back
// with ffmpeg, a film lined up with a clip made here, the panel laid onto
// that clip, and what every refusal and interruption leaves (one line, no
// file).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "flight/flight_clock.h"
#include "render_measure.h"
#include "test_clips.h"

namespace gauge::test {
namespace {

using nlohmann::json;

const std::string kAirspeed = ShippedModule("Ostrel_Airspeed");
const std::string kClimb = ShippedModule("Velkor_Climb");

std::string WriteText(const std::string& name, const std::string& text) {
  const std::string path = OutputPath(name);
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// Two gauges with space between them, on nothing.
std::string TransparentLayout(const std::string& background = "transparent") {
  const json layout = {{"size", {520, 300}},
                       {"background", background},
                       {"gauges",
                        {{{"module", kAirspeed}, {"x", 0}, {"y", 10}},
                         {{"module", kClimb}, {"x", 300}, {"y", 0}, {"width", 200}}}}};
  return WriteText("transparent.json", layout.dump());
}

// 20 s of flight in the stand's profile form: the airspeed rising 5 kt a
// second, the climb rate falling; no date of its own.
std::string Flight() {
  std::string csv = "time_s,61,65\n";
  for (int t = 0; t <= 20; ++t) csv += std::to_string(t) + "," + std::to_string(40 + 5 * t) + "," + std::to_string(1000 - 100 * t) + "\n";
  return WriteText("flight.csv", csv);
}
const std::string kFlightStart = "2025-06-20T11:47:03Z";

// Probes one stream's entries as "a,b,c".
std::string Probe(const std::string& file, const std::string& entries, const std::string& stream = "v:0") {
  const CommandResult r = RunShell("ffprobe -v error -select_streams " + stream + " -count_frames -show_entries stream=" +
                                   entries + " -of csv=p=0 " + ShellQuote(file));
  std::string out = r.out;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

Canvas Still(const std::string& layout, const std::string& args) {
  const std::string png = OutputPath("still.png");
  const CommandResult r = RunHost("panel " + layout + " " + args + " -o " + png);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  Canvas still;
  std::string error;
  EXPECT_TRUE(render::ReadPng(png, still, error)) << error;
  return still;
}

TEST(TransparentPanel, DrawsNothingUnderTheGaugesAndKeepsTheirOwnSeeThroughPixels) {
  const Canvas still = Still(TransparentLayout(), "--set 61=80 --set 65=500");
  ASSERT_TRUE(HasSize(still, 520, 300));
  // Between the gauges, below the airspeed, beside the climb indicator, the
  // round case's corner and those between the climb indicator's screws.
  for (const auto& [x, y] : {std::pair{288, 120}, {100, 295}, {518, 2}, {2, 12}, {303, 60}, {310, 212}})
    EXPECT_EQ(still.at(x, y).a, 0) << "at " << x << ", " << y;
  // The airspeed at its own size: exactly what render draws, alpha and all.
  const Canvas alone = RenderedBy(kAirspeed, "--set 61=80");
  int opaque = 0, edges = 0;
  for (int y = 0; y < alone.height; ++y)
    for (int x = 0; x < alone.width; ++x) {
      ASSERT_EQ(still.at(x, y + 10), alone.at(x, y)) << "at " << x << ", " << y;
      opaque += alone.at(x, y).a == 255;
    }
  // The grown climb indicator's rim blends into nothing: partly covered
  // pixels, premultiplied (no colour brighter than its cover).
  for (int y = 0; y < 217; ++y)
    for (int x = 300; x < 500; ++x) {
      const Rgba p = still.at(x, y);
      if (p.a > 0 && p.a < 255) ++edges;
      ASSERT_TRUE(p.r <= p.a && p.g <= p.a && p.b <= p.a) << "at " << x << ", " << y;
    }
  EXPECT_GT(opaque, alone.width * alone.height / 2);
  EXPECT_GT(edges, 100);
}

TEST(EditorFilms, EachFormatDecodesBackWithItsCodecAlphaAndFrames) {
  const std::string layout = TransparentLayout(), flight = Flight();
  // 4 s of flight at 5 frames a second: 21 frames.
  const std::string args = "--flight " + flight + " --from 10 --to 14 --fps 5 ";
  const struct {
    std::string output, extra, probe, decoder;
  } cases[] = {
      {"film.mov", "", "qtrle,520,300,argb,21", ""},
      {"prores.mov", "--codec prores", "prores,520,300,yuva444p12le,21", ""},
      {"film.webm", "", "vp9,520,300,yuv420p,21", "libvpx-vp9"},
  };
  // The still at 12 s is frame 10 of each film.
  const std::vector<uint8_t> still = render::StraightRgba(Still(layout, "--flight " + flight + " --at 12"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    const std::string film = OutputPath(c.output);
    const CommandResult r = RunHost("panel " + layout + " " + args + c.extra + " -o " + film);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(Probe(film, "codec_name,pix_fmt,width,height,nb_read_frames"), c.probe);
    const auto frames = DecodedFrames(film, 520, 300, c.decoder);
    ASSERT_EQ(frames.size(), 21u);
    size_t exact = 0, clear = 0, kept_clear = 0;
    for (size_t i = 0; i < still.size(); i += 4) {
      exact += std::equal(&still[i], &still[i + 4], &frames[10][i]);
      clear += still[i + 3] == 0;
      kept_clear += still[i + 3] == 0 && frames[10][i + 3] < 8;
    }
    if (c.output == "film.mov") {
      EXPECT_EQ(exact, still.size() / 4) << "QuickTime Animation is lossless";
    }
    EXPECT_GT(clear, still.size() / 4 / 5);
    EXPECT_GE(kept_clear, clear * 95 / 100) << "the see-through pixels stay see-through";
  }
  const CommandResult alpha = RunShell("ffprobe -v error -show_entries stream_tags=alpha_mode -of csv=p=0 " +
                                       ShellQuote(OutputPath("film.webm")));
  EXPECT_EQ(alpha.out, "1\n");

  // A folder of PNGs: one a frame, numbered from 1, each the very pixels.
  const std::string folder = OutputPath("frames");
  std::filesystem::remove_all(folder);
  const CommandResult r = RunHost("panel " + layout + " " + args + "-o " + folder + "/");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 21);
  Canvas eleventh;
  std::string error;
  ASSERT_TRUE(render::ReadPng(folder + "/000011.png", eleventh, error)) << error;
  EXPECT_EQ(render::StraightRgba(eleventh), still);

  // An opaque panel's MP4 stays yuv420p; a transparent one is refused for it.
  const CommandResult mp4 = RunHost("panel " + layout + " " + args + "-o " + OutputPath("refused.mp4"));
  EXPECT_EQ(mp4.exit_code, 2);
  EXPECT_NE(mp4.err.find("a transparent panel keeps its alpha only in a .mov, .webm, PNG folder (DIR/) or .webp film"),
            std::string::npos) << mp4.err;
  EXPECT_FALSE(std::filesystem::exists(OutputPath("refused.mp4")));
}

// Where the kernel refuses to hand a pipe our pages (vmsplice), the frames
// are copied into it instead: the film is the same, frame for frame.
TEST(EditorFilms, AKernelWithoutVmspliceGetsTheSameFilm) {
  const std::string layout = TransparentLayout(), flight = Flight();
  const std::string args = "--flight " + flight + " --from 10 --to 14 --fps 5 -o ";
  const std::string handed = OutputPath("handed.mov"), copied = OutputPath("copied.mov");
  ASSERT_EQ(RunHost("panel " + layout + " " + args + handed).exit_code, 0);
  // A sanitized gauge-host checks that its runtime comes first; the stand-in is preloaded before it.
  const CommandResult r = RunShell("LD_PRELOAD=" + ShellQuote(GAUGE_NO_VMSPLICE) +
                                   " ASAN_OPTIONS=\"${ASAN_OPTIONS:-}:verify_asan_link_order=0\" timeout 60 " +
                                   GAUGE_HOST_COMMAND + " panel " + layout + " " + args + copied);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto frames = DecodedFrames(copied, 520, 300);
  ASSERT_EQ(frames.size(), 21u);
  EXPECT_TRUE(frames == DecodedFrames(handed, 520, 300));
}

struct Clip {
  std::string path;
  double start;  // its creation_time
};

// A 3 s clip at 30000/1001 frames a second with a tone, 5 s into the flight.
Clip MakeTestClip(const std::string& name = "camera.mp4", const std::string& creation = "2025-06-20T11:47:08Z") {
  const Clip clip{OutputPath(name), *ParseUtcInstant(creation)};
  MakeClip(clip.path, {.size = "640x360", .rate = "30000/1001", .seconds = 3, .creation_time = creation});
  return clip;
}

TEST(ClipFilm, LiesOverTheClipFrameForFrameAndSaysHow) {
  const Clip clip = MakeTestClip();
  const std::string layout = TransparentLayout(), flight = Flight();
  const std::string film = OutputPath("synced.mov");
  const std::string base = "panel " + layout + " --flight " + flight + " --flight-start " + kFlightStart +
                           " --video " + clip.path + " -o " + film;
  const CommandResult r = RunHost(base);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // 90 frames: the last one 89 x 1001 / 30000 s after the first.
  EXPECT_EQ(r.out, "clip 11:47:08.0 to 11:47:11.0 UTC = flight 5.0 s to 8.0 s\n");
  EXPECT_EQ(Probe(film, "r_frame_rate,nb_read_frames"), "30000/1001,90");

  // With --json: each frame's time, and the alignment.
  const CommandResult described = RunHost(base + " --offset -2.5 --json");
  ASSERT_EQ(described.exit_code, 0) << described.err;
  const json d = json::parse(described.out);
  EXPECT_EQ(d["alignment"]["flight_from"], 2.5);
  EXPECT_EQ(d["fps"], "30000/1001");
  ASSERT_EQ(d["frames"].size(), 90u);
  EXPECT_DOUBLE_EQ(d["frames"][45]["time"].get<double>(), 2.5 + 45 * 1001.0 / 30000);
  EXPECT_DOUBLE_EQ(d["frames"][45]["gauges"][0]["variables"][0]["host_value"].get<double>(),
                   40 + 5 * (2.5 + 45 * 1001.0 / 30000));

  // --clip-start replaces the creation_time; past the flight's end its last values hold.
  const CommandResult late = RunHost(base + " --clip-start 2025-06-20T11:47:21.5Z --json");
  ASSERT_EQ(late.exit_code, 0) << late.err;
  const json l = json::parse(late.out);
  EXPECT_DOUBLE_EQ(l["alignment"]["held_at_end"].get<double>(), 18.5 + 89 * 1001.0 / 30000 - 20);
  EXPECT_EQ(l["frames"][89]["gauges"][0]["variables"][0]["host_value"], 140) << "the flight's last airspeed";
  const CommandResult late_line = RunHost(base + " --clip-start 2025-06-20T11:47:21.5Z");
  EXPECT_NE(late_line.out.find("; the flight's last values held over the clip's last 1.5 s"), std::string::npos)
      << late_line.out;
}

TEST(ClipComposite, LaysThePanelOntoTheClipAndChangesNothingElse) {
  const Clip clip = MakeTestClip();
  const std::string out = OutputPath("composite.mp4");
  const std::string base = "panel " + TransparentLayout() + " --flight " + Flight() + " --flight-start " + kFlightStart +
                           " --over " + clip.path + " --panel-width 260 -o " + out;
  const CommandResult r = RunHost(base + " --json");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const json d = json::parse(r.out);
  // Half size at the bottom right, 2 % of 360 (7 pixels) from the edges.
  EXPECT_EQ(d["width"], 260);
  EXPECT_EQ(d["height"], 150);
  EXPECT_EQ(d["place"], (json{{"x", 640 - 7 - 260}, {"y", 360 - 7 - 150}}));
  EXPECT_EQ(Probe(out, "codec_name,pix_fmt,width,height,r_frame_rate,nb_read_frames"), "h264,640,360,yuv420p,30000/1001,90");
  EXPECT_EQ(Probe(out, "codec_name", "a:0"), Probe(clip.path, "codec_name", "a:0")) << "the sound copied";
  const std::vector<uint8_t> bytes = ReadBytes(out);
  const std::string text(bytes.begin(), bytes.end());
  EXPECT_LT(text.find("moov"), text.find("mdat")) << "the index first";

  // Against the clip itself: the panel's box differs, the rest only by the
  // encoder's loss.
  const auto made = DecodedFrames(out, 640, 360), camera = DecodedFrames(clip.path, 640, 360);
  ASSERT_EQ(made.size(), camera.size());
  for (const size_t k : {size_t(0), size_t(60)}) {
    double outside = 0, inside = 0;
    int n_outside = 0, n_inside = 0;
    for (int y = 0; y < 360; ++y)
      for (int x = 0; x < 640; ++x) {
        const bool panel = x >= 373 && x < 633 && y >= 203 && y < 353;
        const size_t i = (size_t(y) * 640 + x) * 4;
        const double diff = (std::abs(made[k][i] - camera[k][i]) + std::abs(made[k][i + 1] - camera[k][i + 1]) +
                             std::abs(made[k][i + 2] - camera[k][i + 2])) / 3.0;
        (panel ? inside : outside) += diff;
        ++(panel ? n_inside : n_outside);
      }
    EXPECT_LT(outside / n_outside, 2.0) << "frame " << k;
    EXPECT_GT(inside / n_inside, 10.0) << "frame " << k;
  }

  // Corners and a given place, on a clip of a few frames.
  const std::string short_clip = OutputPath("short.mp4");
  MakeClip(short_clip, {.size = "640x360", .rate = "30", .seconds = 0.2, .creation_time = "2025-06-20T11:47:08Z"});
  const struct {
    std::string place;
    int x, y;
  } places[] = {{"top-left", 7, 7}, {"top-right", 373, 7}, {"bottom-left", 7, 203}, {"100,-20", 100, -20}};
  for (const auto& p : places) {
    const CommandResult placed =
        RunHost("panel " + TransparentLayout() + " --flight " + Flight() + " --flight-start " + kFlightStart +
                " --over " + short_clip + " --panel-width 260 -o " + out + " --place " + p.place + " --json");
    ASSERT_EQ(placed.exit_code, 0) << placed.err;
    EXPECT_EQ(json::parse(placed.out)["place"], (json{{"x", p.x}, {"y", p.y}})) << p.place;
  }
}

TEST(ClipFilm, RefusalsAreOneLineAndLeaveNoFile) {
  const Clip clip = MakeTestClip();
  const std::string untagged = OutputPath("untagged.mp4"), garbage = WriteText("garbage.mov", "no video here");
  MakeClip(untagged, {.seconds = 1, .creation_time = ""});
  const std::string tone = OutputPath("tone.m4a");
  ASSERT_EQ(RunShell("ffmpeg -hide_banner -loglevel error -y -f lavfi -i sine=duration=1 -c:a aac " + tone).exit_code, 0);
  // An ffmpeg that lists no VP9 encoder.
  const std::string bin = OutputPath("lacking_bin");
  std::filesystem::create_directories(bin);
  std::ofstream(bin + "/ffmpeg") << "#!/bin/sh\necho ' V....D libx264              H.264'\necho ' V..... qtrle   QuickTime'\n";
  std::filesystem::permissions(bin + "/ffmpeg", std::filesystem::perms::owner_all);
  const std::string full_folder = OutputPath("full_folder");
  std::filesystem::create_directories(full_folder);
  std::ofstream(full_folder + "/keep.txt") << "mine";

  const std::string flight = "--flight " + Flight() + " ";
  const std::string dated = flight + "--flight-start " + kFlightStart + " ";
  const std::string film = OutputPath("refused.mov");
  const struct {
    std::string args, says, path = "";
  } cases[] = {
      {dated + "--video " + garbage + " -o " + film, garbage + ": ffprobe cannot read it"},
      {dated + "--video " + tone + " -o " + film, tone + ": no video stream in it"},
      {dated + "--video " + clip.path + " --over " + clip.path + " -o " + film, "give one of them"},
      {flight + "--video " + clip.path + " -o " + film, "the flight carries no date and time: give its first row's UTC time with --flight-start"},
      {dated + "--video " + untagged + " -o " + film, "the clip carries no creation_time"},
      {dated + "--video " + clip.path + " --clip-start 2025-06-20T12:00:00Z -o " + film,
       "the clip (2025-06-20T12:00:00Z to 2025-06-20T12:00:03Z) lies wholly outside the flight "
       "(2025-06-20T11:47:03Z to 2025-06-20T11:47:23Z)"},
      {dated + "--video " + clip.path + " --clip-start 11:47 -o " + film, "--clip-start takes a UTC time"},
      {dated + "--video " + clip.path + " --offset soon -o " + film, "--offset"},
      {dated + "--video " + clip.path + " --fps 10 -o " + film, "takes the clip's frame rate and length"},
      {dated + "--over " + clip.path + " -o " + film, "--over writes the clip with the panel on it as an MP4"},
      {dated + "--over " + clip.path + " --place middle -o " + OutputPath("o.mp4"), "--place takes top-left"},
      {dated + "--over " + clip.path + " --panel-width 1000 -o " + OutputPath("o.mp4"), "does not fit the 640 x 360 clip"},
      {dated + "--video " + clip.path + " --place top-left -o " + film, "give the clip with --over"},
      {flight + "--codec prores -o " + OutputPath("x.mp4"), "--codec chooses a .mov film's codec"},
      {flight + "--codec h265 -o " + film, "--codec takes qtrle"},
      {flight + "-o " + OutputPath("film.webm"), "this ffmpeg has no libvpx-vp9 encoder", bin},
      {flight + "-o " + full_folder + "/", "this one holds files"},
      {flight + "-o " + OutputPath("film.avi"), "a film is written as WebP, QuickTime, WebM, PNG folder or MP4"},
      {flight + "--speed 0.001 -o " + OutputPath("long.webp"), "more than the 2000 a WebP takes (it is held whole"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const std::string command = "panel " + TransparentLayout() + " " + c.args;
    const CommandResult r =
        c.path.empty() ? RunHost(command) : RunShell("PATH=" + c.path + ":$PATH " + std::string(GAUGE_HOST_COMMAND) + " " + command);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  EXPECT_FALSE(std::filesystem::exists(film));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(full_folder), {}), 1);
}

// The files in `folder` whose names start with `prefix`.
int FilesStartingWith(const std::string& folder, const std::string& prefix) {
  int n = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    n += entry.path().filename().string().starts_with(prefix);
  return n;
}

TEST(LongFilm, SaysItsLengthFirstAndCtrlCLeavesNoFile) {
  const std::string folder = OutputPath("interrupted");
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const std::string film = folder + "/long.mov", err = folder + "/../interrupted.err";
  // 20 s at 0.01 s a second, 18 frames a second: 36,001 frames, no cap.
  const std::string command = std::string(GAUGE_HOST_COMMAND) + " panel " + TransparentLayout() + " --flight " +
                              Flight() + " --speed 0.01 -o " + film + " 2>" + err;
  const pid_t pid = fork();
  if (pid == 0) {
    execl("/bin/sh", "sh", "-c", ("exec " + command).c_str(), nullptr);
    _exit(127);
  }
  // Once ffmpeg has started writing, Ctrl-C.
  for (int i = 0; i < 600 && FilesStartingWith(folder, ".long.mov.partial") == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(FilesStartingWith(folder, ".long.mov.partial"), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  kill(pid, SIGINT);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2);
  const std::vector<uint8_t> said = ReadBytes(err);
  const std::string text(said.begin(), said.end());
  EXPECT_EQ(text, "the film has 36001 frames, 33:20 at 18 fps\ngauge-host panel: stopped by SIGINT (Ctrl-C): no film written\n");
  EXPECT_TRUE(std::filesystem::is_empty(folder)) << "neither the film nor its temporary file";
}

TEST(ClipComposite, AFailingFfmpegIsNamedByItsLastLineAndLeavesNoFile) {
  const Clip clip = MakeTestClip();
  const std::string bin = OutputPath("failing_bin");
  std::filesystem::create_directories(bin);
  // Lists its encoders as the real one does, then fails on the film.
  std::ofstream(bin + "/ffmpeg") << "#!/bin/sh\nif [ \"$2\" = -encoders ]; then exec /usr/bin/ffmpeg \"$@\"; fi\n"
                                    "cat >/dev/null\necho 'Error while filtering: Cannot allocate memory' >&2\nexit 1\n";
  std::filesystem::permissions(bin + "/ffmpeg", std::filesystem::perms::owner_all);
  const std::string out = OutputPath("failed/composite.mp4");
  std::filesystem::create_directories(OutputPath("failed"));
  const CommandResult r = RunShell("PATH=" + bin + ":$PATH " + std::string(GAUGE_HOST_COMMAND) + " panel " +
                                   TransparentLayout() + " --flight " + Flight() + " --flight-start " + kFlightStart +
                                   " --over " + clip.path + " -o " + out);
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("ffmpeg could not write " + out + ": Error while filtering: Cannot allocate memory"),
            std::string::npos) << r.err;
  EXPECT_TRUE(std::filesystem::is_empty(OutputPath("failed")));
}

TEST(ClipComposite, TheReadmesFrameIsWhatTheScriptDrawsNow) {
  // After a change to how the gauges or the films look: scripts/overlay_picture.sh docs/panel
  const std::string fresh = OutputPath("overlay_picture");
  const CommandResult r = RunShell("GAUGE_HOST=" + ShellQuote(GAUGE_HOST_COMMAND) + " bash " +
                                   ShellQuote(std::string(GAUGE_SOURCE_DIR) + "/scripts/overlay_picture.sh") + " " +
                                   ShellQuote(fresh));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  Canvas drawn, kept;
  std::string error;
  ASSERT_TRUE(render::ReadPng(fresh + "/overlay_frame.png", drawn, error)) << error;
  ASSERT_TRUE(render::ReadPng(std::string(GAUGE_SOURCE_DIR) + "/docs/panel/overlay_frame.png", kept, error)) << error;
  ASSERT_TRUE(HasSize(drawn, kept.width, kept.height));
  // H.264 may encode a little differently with another number of threads,
  // but a needle or a place that moved changes hundreds of pixels outright.
  size_t moved = 0;
  for (size_t i = 0; i < kept.pixels.size(); ++i) {
    const Rgba a = drawn.pixels[i], b = kept.pixels[i];
    moved += std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)}) > 48;
  }
  EXPECT_LE(moved, kept.pixels.size() / 10000);
}

}  // namespace
}  // namespace gauge::test
