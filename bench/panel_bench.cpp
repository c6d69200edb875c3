// A three-gauge panel at 1024 x 768, filmed at 18 frames a second: the time
// of one frame's composition (every gauge's update cycle and picture, the
// resampling and the background) next to one memcpy of the panel's pixels,
// and a film's frames per second next to the encoder alone on the same raw
// frames (ffmpeg's H.264 for MP4, libwebp for WebP). Writes a markdown table
// to the file named by --markdown= and prints it.
//
//   panel_bench DIST_DIR BACKGROUND.bmp [--markdown=FILE] [--frames=N]
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

#include "panel/panel.h"
#include "panel/panel_film.h"
#include "render/film_writer.h"
#include "render/webp_film.h"
#include "cpu_time.h"
#include "panel_flight.h"
#include "spread.h"

namespace {

using gauge::bench::ChildrenCpuMs;
using gauge::bench::Clock;
using gauge::bench::Fixed;
using gauge::bench::CpuMs;
using gauge::bench::Ms;
using gauge::render::Canvas;

// The three gauges at 1024 x 768: the airspeed shrunk (or not), the
// altimeter grown, the climb indicator at its own size, over a background
// stretched to the panel.
gauge::PanelLayout BenchLayout(const std::string& dist, const std::string& background, bool shrunk) {
  const std::string text = R"({"size": [1024, 768], "background": ")" + background + R"(", "gauges": [
      {"module": ")" + dist + R"(/Ostrel_Airspeed.gau", "x": 40, "y": 200)" + (shrunk ? R"(, "width": 240)" : "") + R"(},
      {"module": ")" + dist + R"(/Tavoran_Landing.gau", "x": 320, "y": 150, "width": 360},
      {"module": ")" + dist + R"(/Velkor_Climb.gau", "x": 700, "y": 190}], "set": {"335": 2}})";
  return gauge::ParsePanelLayout(text, "bench layout");
}


}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: panel_bench DIST_DIR BACKGROUND.bmp [--markdown=FILE] [--frames=N]\n");
    return 2;
  }
  std::string markdown;
  int64_t frames = 180;
  for (int i = 3; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.starts_with("--markdown=")) markdown = arg.substr(11);
    else if (arg.starts_with("--frames=")) frames = std::stoll(arg.substr(9));
  }
  const std::string dist = std::filesystem::absolute(argv[1]).string();
  const std::string background = std::filesystem::absolute(argv[2]).string();
  const gauge::PanelLayout layout = BenchLayout(dist, background, true);
  const gauge::FilmTiming timing{0, double(frames - 1) / 18, 1, 18};

  // Composition alone, frame by frame (the median CPU time), and the film's
  // raw frames kept for the encoders.
  std::vector<Canvas> film;
  const auto composed = [&](const gauge::PanelLayout& played, bool keep) {
    auto panel = gauge::Panel::Open(played);
    std::vector<double> compose_ms;
    double start = CpuMs(CLOCK_THREAD_CPUTIME_ID);
    gauge::PlayFilm(*panel, timing, gauge::bench::MovingValues, {}, 1.0, [&](int64_t, double, const Canvas& picture) {
      compose_ms.push_back(CpuMs(CLOCK_THREAD_CPUTIME_ID) - start);
      if (keep) film.push_back(picture);
      start = CpuMs(CLOCK_THREAD_CPUTIME_ID);
    });
    return gauge::bench::SpreadOf(compose_ms).median;
  };
  const double compose = composed(layout, true);
  const double compose_unshrunk = composed(BenchLayout(dist, background, false), false);

  std::vector<double> copy_ms;
  Canvas copy(1024, 768);
  for (int i = 0; i < 200; ++i) {
    const double t0 = CpuMs(CLOCK_THREAD_CPUTIME_ID);
    std::memcpy(copy.pixels.data(), film[size_t(i) % film.size()].pixels.data(), copy.pixels.size() * 4);
    copy_ms.push_back(CpuMs(CLOCK_THREAD_CPUTIME_ID) - t0);
  }
  const double memcpy_ms = gauge::bench::SpreadOf(copy_ms).median;

  const std::string mp4 = std::filesystem::temp_directory_path() / ("panel_bench_" + std::to_string(getpid()) + ".mp4");
  const gauge::render::FilmFormat format{1024, 768, {18, 1}};
  // The encoders alone on the kept frames.
  const double ffmpeg0 = ChildrenCpuMs();
  auto t0 = Clock::now();
  {
    const auto video = gauge::render::FilmKindOf(mp4)->open(mp4, format);
    for (const Canvas& frame : film) video->Add(frame);
    video->Finish();
  }
  const double mp4_encoder_wall = Ms(Clock::now() - t0), mp4_encoder = ChildrenCpuMs() - ffmpeg0;
  double cpu0 = CpuMs(CLOCK_PROCESS_CPUTIME_ID);
  {
    const std::string webp = std::filesystem::temp_directory_path() / ("panel_bench_" + std::to_string(getpid()) + ".webp");
    const auto animation = gauge::render::OpenWebpFilm(webp, format);
    for (const Canvas& frame : film) animation->Add(frame);
    animation->Finish();
    std::filesystem::remove(webp);
  }
  const double webp_encoder = CpuMs(CLOCK_PROCESS_CPUTIME_ID) - cpu0;

  // The whole film: composing each frame and handing it to ffmpeg.
  auto filmed = gauge::Panel::Open(layout);
  t0 = Clock::now();
  cpu0 = CpuMs(CLOCK_PROCESS_CPUTIME_ID);
  {
    const auto video = gauge::render::FilmKindOf(mp4)->open(mp4, format);
    gauge::PlayFilm(*filmed, timing, gauge::bench::MovingValues, {}, 1.0,
                    [&](int64_t, double, const Canvas& picture) { video->Add(picture); });
    video->Finish();
  }
  const double mp4_film = Ms(Clock::now() - t0), ours_in_film = CpuMs(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
  std::filesystem::remove(mp4);

  const double n = double(film.size());
  double load[3] = {};
  getloadavg(load, 3);
  std::string table = "| measure | value | goal |\n|---|---:|---|\n";
  table += "| a panel frame composed (3 gauges, 1024 x 768; median CPU time) | " + Fixed(compose, 2) + " ms | |\n";
  table += "| one memcpy of the panel's pixels (median CPU time) | " + Fixed(memcpy_ms, 3) + " ms | |\n";
  table += "| composition / memcpy | " + Fixed(compose / memcpy_ms, 1) + " x | at most 3 x |\n";
  table += "| the same with the airspeed at its own size (nothing shrunk) / memcpy | " +
           Fixed(compose_unshrunk / memcpy_ms, 1) + " x (" + Fixed(compose_unshrunk, 2) + " ms) | |\n";
  table += "| MP4 film, end to end (wall clock) | " + Fixed(n / (mp4_film / 1e3), 1) + " frames/s | |\n";
  table += "| ffmpeg alone on the same raw frames (wall clock) | " + Fixed(n / (mp4_encoder_wall / 1e3), 1) +
           " frames/s | |\n";
  table += "| MP4: our part (emulating, composing, piping) / ffmpeg alone, CPU time | " +
           Fixed(100 * ours_in_film / mp4_encoder, 0) + " % | at most 30 % |\n";
  table += "| WebP: our composition / libwebp alone, CPU time | " + Fixed(100 * compose * n / webp_encoder, 0) +
           " % (libwebp " + Fixed(n / (webp_encoder / 1e3), 1) + " frames/s) | |\n";
  table += "\n" + std::to_string(film.size()) + " frames; load average " + Fixed(load[0], 2) + " during the run.\n";
  std::fputs(table.c_str(), stdout);
  if (!markdown.empty()) std::ofstream(markdown) << table;
  return 0;
}
