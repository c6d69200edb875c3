// Overlay films of the example panel with nothing under its gauges: our part
// (emulating every gauge, composing, converting to straight alpha, piping)
// next to the encoder alone on the same raw frames, for QuickTime Animation,
// ProRes 4444, VP9 with alpha and the panel laid onto a 1920 x 1080 clip;
// the overlay-only .mov's multiple of real time at 30 frames a second; and
// gauge-host's peak memory for a long film next to a short one. Writes a
// markdown table to --markdown= and prints it.
//
//   film_bench DIST_DIR GAUGE_HOST [--markdown=FILE] [--frames=N] [--long=N]
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "cpu_time.h"
#include "panel/panel.h"
#include "panel/panel_film.h"
#include "render/film_writer.h"
#include "panel_flight.h"
#include "spread.h"

namespace {

using gauge::bench::ChildrenCpuMs;
using gauge::bench::Clock;
using gauge::bench::Fixed;
using gauge::bench::CpuMs;
using gauge::bench::Ms;
using gauge::render::Canvas;
namespace fs = std::filesystem;

// The example panel's gauges on nothing, at 984 x 380.
std::string LayoutText(const std::string& dist) {
  return R"({"size": [984, 380], "background": "transparent", "gauges": [
      {"module": ")" + dist + R"(/Ostrel_Airspeed.gau", "x": 28, "y": 52},
      {"module": ")" + dist + R"(/Tavoran_Landing.gau", "x": 332, "y": 23},
      {"module": ")" + dist + R"(/Velkor_Climb.gau", "x": 656, "y": 27}], "set": {"335": 2}})";
}


struct Run {
  double wall_ms = 0, ours_ms = 0, ffmpeg_ms = 0;
};

// Films `frames` frames (drawn now, or the kept ones when `kept` is given)
// through `encoding`, optionally onto a clip.
Run Film(const gauge::PanelLayout& layout, const gauge::FilmTiming& timing, const std::string& path,
         const gauge::render::FilmFormat& format, const std::vector<Canvas>* kept) {
  Run run;
  const double children0 = ChildrenCpuMs(), cpu0 = CpuMs(CLOCK_PROCESS_CPUTIME_ID);
  const auto t0 = Clock::now();
  {
    const auto film = gauge::render::FilmKindOf(path)->open(path, format);
    if (kept) {
      for (const Canvas& frame : *kept) film->Add(frame);
    } else {
      auto panel = gauge::Panel::Open(layout);
      gauge::PlayFilm(*panel, timing, gauge::bench::MovingValues, {}, 1.0,
                      [&](int64_t, double, const Canvas& picture) { film->AddChanged(picture, panel->changed()); });
    }
    film->Finish();
  }
  run.wall_ms = Ms(Clock::now() - t0);
  run.ours_ms = CpuMs(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
  run.ffmpeg_ms = ChildrenCpuMs() - children0;
  fs::remove(path);
  return run;
}

// gauge-host's peak resident set (MB) for a command line, and whether it succeeded.
double PeakMb(const std::string& command, bool& ok) {
  const pid_t pid = fork();
  if (pid == 0) {
    execl("/bin/sh", "sh", "-c", ("exec " + command + " >/dev/null 2>&1").c_str(), nullptr);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return usage.ru_maxrss / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: film_bench DIST_DIR GAUGE_HOST [--markdown=FILE] [--frames=N] [--long=N]\n");
    return 2;
  }
  const std::string dist = fs::absolute(argv[1]).string(), host = fs::absolute(argv[2]).string();
  std::string markdown;
  int64_t frames = 150, long_film = 100000;
  for (int i = 3; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.starts_with("--markdown=")) markdown = arg.substr(11);
    else if (arg.starts_with("--frames=")) frames = std::stoll(arg.substr(9));
    else if (arg.starts_with("--long=")) long_film = std::stoll(arg.substr(7));
  }
  const fs::path work = fs::temp_directory_path() / ("film_bench_" + std::to_string(getpid()));
  fs::create_directories(work);
  const std::string layout_file = (work / "layout.json").string();
  std::ofstream(layout_file) << LayoutText(dist);
  const gauge::PanelLayout layout = gauge::ReadPanelLayout(layout_file);
  gauge::FilmTiming timing{0, double(frames - 1) / 30, 1, {30, 1}};

  // Memory: a long film and a short one of the same panel, through
  // gauge-host. Measured first, while this process is small: a child's peak
  // counts the memory it was forked with.
  const std::string flight = (work / "flight.csv").string();
  {
    std::ofstream csv(flight);
    csv << "time_s,61,65\n";
    for (int t = 0; t <= 3600; t += 10) csv << t << "," << 60 + 40 * std::sin(t / 100.0) << "," << 1000 * std::cos(t / 70.0) << "\n";
  }
  // A small panel (one gauge at 64 pixels) keeps the long film's time down: memory is what it measures.
  const std::string small = (work / "small.json").string();
  std::ofstream(small) << R"({"size": [64, 64], "background": "transparent", "gauges": [{"module": ")" + dist +
                              R"(/Ostrel_Airspeed.gau", "x": 0, "y": 0, "width": 64}]})";
  const auto peak = [&](int64_t n, bool& ok) {
    // n frames at 30 a second: n / 30 s of flight at speed 1.
    return PeakMb(host + " panel " + small + " --flight " + flight + " --fps 30 --to " + Fixed(double(n - 1) / 30, 4) +
                      " -o " + (work / "long.mov").string(),
                  ok);
  };
  bool short_ok = false, long_ok = false;
  const double short_mb = peak(1000, short_ok);
  const auto t0 = Clock::now();
  const double long_mb = peak(long_film, long_ok);
  const double long_s = Ms(Clock::now() - t0) / 1e3;
  const std::string memory = "\nPeak memory of gauge-host panel (a 64 x 64 panel to .mov): 1,000 frames " + Fixed(short_mb, 1) + " MB, " +
           std::to_string(long_film) + " frames " + Fixed(long_mb, 1) + " MB (" + Fixed(long_s, 0) + " s): " +
           Fixed(long_mb - short_mb, 1) + " MB more (goal: at most 64 MB more" +
           (short_ok && long_ok ? "" : "; A RUN FAILED") + ").\n";

  // The raw frames, kept for the encoders alone.
  std::vector<Canvas> kept;
  {
    auto panel = gauge::Panel::Open(layout);
    gauge::PlayFilm(*panel, timing, gauge::bench::MovingValues, {}, 1.0,
                    [&](int64_t, double, const Canvas& p) { kept.push_back(p); });
  }

  // A 1920 x 1080 clip at 30 frames a second, as long as the film, with a tone.
  const std::string clip = (work / "clip.mp4").string();
  const std::string seconds = Fixed(double(frames) / 30, 3);
  if (std::system(("ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=1920x1080:rate=30:duration=" + seconds +
                   " -f lavfi -i sine=duration=" + seconds + " -c:v libx264 -preset veryfast -c:a aac " + clip)
                      .c_str()) != 0) {
    std::fprintf(stderr, "film_bench: cannot make the clip\n");
    return 1;
  }

  struct Case {
    const char* name;
    const char* file;
    const char* codec;
    bool over;
  };
  const Case cases[] = {
      {"QuickTime Animation (.mov)", "film.mov", "", false},
      {"ProRes 4444 (.mov)", "film.mov", "prores", false},
      {"VP9 with alpha (.webm)", "film.webm", "", false},
      {"onto a 1920 x 1080 clip (--over, .mp4)", "film.mp4", "", true},
  };
  std::string table =
      "| film (984 x 380 panel, 30 frames/s) | end to end | encoder alone | our part / encoder alone (CPU) | goal |\n"
      "|---|---:|---:|---:|---|\n";
  double qtrle_fps = 0;
  for (const Case& c : cases) {
    const std::string path = (work / c.file).string();
    gauge::render::FilmFormat format{984, 380, timing.rate, c.codec, std::nullopt};
    if (c.over) format.over = gauge::render::Overlay{clip, 1920 - 22 - 984, 1080 - 22 - 380, true};
    const Run alone = Film(layout, timing, path, format, &kept);
    const Run whole = Film(layout, timing, path, format, nullptr);
    const double fps = double(frames) / (whole.wall_ms / 1e3);
    if (c.file == std::string("film.mov") && !*c.codec) qtrle_fps = fps;
    const double share = whole.ours_ms / alone.ffmpeg_ms;
    table += std::string("| ") + c.name + " | " + Fixed(fps, 1) + " frames/s | " +
             Fixed(double(frames) / (alone.wall_ms / 1e3), 1) + " frames/s | " + Fixed(100 * share, 0) + " % (" +
             Fixed(whole.ours_ms / double(frames), 2) + " ms a frame, ffmpeg " + Fixed(alone.ffmpeg_ms / double(frames), 2) +
             " ms) | at most 20 %: " + (share <= 0.2 ? "met" : "missed") + " |\n";
  }
  table += "\nAn overlay-only .mov (QuickTime Animation) of the example panel at 30 frames/s: " + Fixed(qtrle_fps, 1) +
           " frames/s, " + Fixed(qtrle_fps / 30, 2) + " x real time.\n";

  table += memory;
  double load[3] = {};
  getloadavg(load, 3);
  table += "\n" + std::to_string(frames) + " frames a film; load average " + Fixed(load[0], 2) + " during the run.\n";
  fs::remove_all(work);
  std::fputs(table.c_str(), stdout);
  if (!markdown.empty()) std::ofstream(markdown) << table;
  return 0;
}
