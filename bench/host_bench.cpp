// The stand-in host's speed: emulated calls of AirspeedNeedleValue per
// second (counting and audit off), and the time to render one frame of each
// shipped gauge at native size, next to Cairo compositing the same bitmaps
// with the same transforms in the same run. Google Benchmark; besides its
// console output, a markdown table goes to the file named by --markdown=.
//
//   host_bench DIST_DIR [--markdown=FILE] [benchmark flags]
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <numbers>

#include "gauge_functions.h"
#include "driven_gauge.h"
#include "scene.h"

namespace {

using gauge::GaugeSession;
namespace render = gauge::render;

std::string dist_dir;

std::unique_ptr<gauge::DrivenGauge> Started(const std::string& module,
                                           const std::map<int32_t, double>& variables = {}) {
  return gauge::DrivenGauge::Start(dist_dir + "/" + module + ".gau", variables);
}

// The needle function called again and again; with `write_value`, the host
// first stores a new airspeed into its record, as the driver does per update.
void AirspeedNeedleCalls(benchmark::State& state, bool write_value) {
  auto gauge = Started("Ostrel_Airspeed");
  const gauge::test::ValueFunction needle = gauge::test::ValueFunctions(gauge->session()).at(0);
  gauge::Emulator& emu = gauge->session().emulator();
  emu.WriteDouble(needle.variable + gauge::layout::Variable::value, 123.4);
  double airspeed = 0;
  for (auto _ : state) {
    if (write_value) {
      emu.WriteDouble(needle.variable + gauge::layout::Variable::value, airspeed);
      airspeed = airspeed < 420 ? airspeed + 0.7 : -5;
    }
    benchmark::DoNotOptimize(emu.CallDouble(needle.callback, std::span<const uint32_t>(&needle.variable, 1)));
  }
  state.SetItemsProcessed(state.iterations());
}

// What one guest access to the stack costs in this emulator: a loop of
// 1,000 stores (or loads) in one call. Every guest store takes the
// emulator's slow path, its check for translated code on the written page,
// which bounds the call rate: AirspeedNeedleValue stores its caller's x87
// control word once per call.
void GuestStackAccesses(benchmark::State& state, bool stores) {
  gauge::Emulator emu;
  constexpr uint32_t kAccesses = 1000;
  const uint8_t access = stores ? 0x89 : 0x8B;  // mov [esp-8], eax or mov eax, [esp-8]
  // mov ecx, [esp+4]; again: access; dec ecx; jnz again; ret 4
  const uint8_t code[] = {0x8B, 0x4C, 0x24, 0x04, access, 0x44, 0x24, 0xF8, 0x49, 0x75, 0xF9, 0xC2, 0x04, 0x00};
  const uint32_t loop = emu.AddCode(code);
  for (auto _ : state) benchmark::DoNotOptimize(emu.CallWord(loop, std::span<const uint32_t>(&kAccesses, 1)));
  state.SetItemsProcessed(state.iterations() * kAccesses);
}

// Loading a shipped module (the session's destruction is not timed), and
// the emulator with its stubs and service tables alone.
void ModuleLoad(benchmark::State& state, const std::string& module) {
  const std::string path = dist_dir + "/" + module + ".gau";
  for (auto _ : state) {
    auto session = GaugeSession::Load(path);
    state.PauseTiming();
    session.reset();
    state.ResumeTiming();
  }
}

void EmulatorSetUp(benchmark::State& state) {
  for (auto _ : state) {
    auto emulator = std::make_unique<gauge::Emulator>();
    gauge::Sequence sequence;
    gauge::VariableStore variables;
    gauge::RecordMap records;
    gauge::CrtStubs stubs(*emulator);
    gauge::HostServiceTables services(*emulator, sequence, variables, records);
    state.PauseTiming();
    emulator.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(EmulatorSetUp)->Unit(benchmark::kMillisecond);

// With repetitions, the spread of the call rate as well as its median.
const auto kFastest = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
const auto kSlowest = [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); };
BENCHMARK_CAPTURE(AirspeedNeedleCalls, call, false)->ComputeStatistics("min", kFastest)->ComputeStatistics("max", kSlowest);
BENCHMARK_CAPTURE(AirspeedNeedleCalls, store_value_and_call, true)
    ->ComputeStatistics("min", kFastest)
    ->ComputeStatistics("max", kSlowest);
BENCHMARK_CAPTURE(GuestStackAccesses, stores, true);
BENCHMARK_CAPTURE(GuestStackAccesses, loads, false);

// One gauge after an update with these variables, as a scene to draw.
struct GaugeScene {
  std::unique_ptr<gauge::DrivenGauge> gauge;
  gauge::GaugePicture picture;
  render::Scene bitmaps_only;  // the scene without its text
};

GaugeScene SceneOf(const std::string& module, const std::map<int32_t, double>& variables) {
  GaugeScene g;
  g.gauge = Started(module, variables);
  g.gauge->Settle();
  g.picture = g.gauge->Picture();
  g.bitmaps_only = g.picture.scene;
  std::erase_if(g.bitmaps_only.items, [](const render::DrawItem& item) {
    return std::holds_alternative<render::TextItem>(item);
  });
  return g;
}

// Each shipped module (DIST_DIR/modules.txt) by name, with the variables of
// the state its folder's pictures.txt renders ("render --set ID=VALUE ...").
std::map<std::string, std::map<int32_t, double>> scenes;

bool ReadScenes() {
  std::ifstream list(dist_dir + "/modules.txt");
  for (std::string folder, module; list >> folder >> module;) {
    std::ifstream pictures(std::string(GAUGE_SOURCE_DIR) + "/" + folder + "/pictures.txt");
    auto& variables = scenes[module];
    for (std::string line; std::getline(pictures, line);) {
      if (!line.starts_with("render ")) continue;
      std::istringstream words(line.substr(7));
      int32_t id;
      double value;
      char equals;
      for (std::string word; words >> word;)
        if (word == "--set" && words >> id >> equals >> value && equals == '=') variables[id] = value;
    }
  }
  return !scenes.empty();
}

// The frames of one scene drawn again and again, as an animation draws
// them: the bitmaps stay unchanged, which the renderer is told, or (with
// `compare_bitmaps`) it compares them with what it prepared, as it must
// for a picture of unknown bitmaps.
void OurRenderer(benchmark::State& state, const std::string& module, bool with_text, bool compare_bitmaps) {
  const GaugeScene g = SceneOf(module, scenes.at(module));
  render::Renderer renderer;
  render::Canvas canvas;
  std::string error;
  const auto bitmaps =
      compare_bitmaps ? render::Renderer::Bitmaps::kMayHaveChanged : render::Renderer::Bitmaps::kUnchanged;
  for (auto _ : state)
    if (!renderer.Render(with_text ? g.picture.scene : g.bitmaps_only, 1.0, canvas, error, bitmaps))
      state.SkipWithError(error.c_str());
}

// The floor for a frame: copying a picture of the canvas's size into it.
void FrameCopy(benchmark::State& state, const std::string& module) {
  const GaugeScene g = SceneOf(module, scenes.at(module));
  const render::Canvas source(g.bitmaps_only.width, g.bitmaps_only.height);
  render::Canvas canvas(source.width, source.height);
  for (auto _ : state) {
    std::memcpy(canvas.pixels.data(), source.pixels.data(), source.pixels.size() * sizeof(render::Rgba));
    benchmark::ClobberMemory();
  }
}

// The same bitmaps as Cairo image surfaces: premultiplied ARGB, index 0
// transparent.
cairo_surface_t* SurfaceOf(const gauge::IndexedBitmap& bitmap) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, bitmap.width, bitmap.height);
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < bitmap.height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + y * stride);
    for (int x = 0; x < bitmap.width; ++x) {
      const uint8_t index = bitmap.at(x, y);
      const gauge::Rgb c = bitmap.palette[index];
      row[x] = index == 0 ? 0 : 0xFF000000u | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b;
    }
  }
  cairo_surface_mark_dirty(s);
  return s;
}

// A window's opening as an alpha mask: opaque wherever the window does not
// show its surround.
cairo_surface_t* OpeningOf(const gauge::IndexedBitmap& window) {
  const uint8_t surround = render::SurroundIndex(window);
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, window.width, window.height);
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < window.height; ++y)
    for (int x = 0; x < window.width; ++x) data[y * stride + x] = window.at(x, y) == surround ? 0 : 255;
  cairo_surface_mark_dirty(s);
  return s;
}

// Sets a surface as the source placed as the renderer places a bitmap: its
// pixel `pivot` on gauge point `anchor`, turned clockwise by `degrees`,
// bilinear. Changes the transform.
void SetTurnedSource(cairo_t* cr, cairo_surface_t* surface, render::Point anchor, render::Point pivot,
                     double degrees) {
  cairo_translate(cr, anchor.x + 0.5, anchor.y + 0.5);
  cairo_rotate(cr, degrees * std::numbers::pi / 180);
  cairo_translate(cr, -(pivot.x + 0.5), -(pivot.y + 0.5));
  cairo_set_source_surface(cr, surface, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
}

// Paints a surface placed so.
void PaintTurned(cairo_t* cr, cairo_surface_t* surface, render::Point anchor, render::Point pivot, double degrees) {
  cairo_save(cr);
  SetTurnedSource(cr, surface, anchor, pivot, degrees);
  cairo_paint(cr);
  cairo_restore(cr);
}

void CairoCompositing(benchmark::State& state, const std::string& module) {
  const GaugeScene g = SceneOf(module, scenes.at(module));
  std::map<const gauge::IndexedBitmap*, cairo_surface_t*> surfaces, openings;
  for (const render::DrawItem& item : g.bitmaps_only.items) {
    if (const auto* image = std::get_if<render::ImageItem>(&item)) surfaces[image->bitmap] = SurfaceOf(*image->bitmap);
    if (const auto* sprite = std::get_if<render::SpriteItem>(&item)) {
      surfaces[sprite->bitmap] = SurfaceOf(*sprite->bitmap);
      if (sprite->window) openings[sprite->window] = OpeningOf(*sprite->window);
    }
  }
  cairo_surface_t* target =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, g.bitmaps_only.width, g.bitmaps_only.height);
  cairo_t* cr = cairo_create(target);  // one context for the run, as our side keeps one renderer
  const std::vector<render::DrawItem>& items = g.bitmaps_only.items;
  const bool face_first = !items.empty() && std::holds_alternative<render::ImageItem>(items.front());
  for (auto _ : state) {
    // A face first replaces the whole canvas (transparent outside it): the
    // clear and the face in one pass, as our side draws it.
    if (!face_first) {
      cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
      cairo_paint(cr);
    }
    cairo_set_operator(cr, face_first ? CAIRO_OPERATOR_SOURCE : CAIRO_OPERATOR_OVER);
    for (const render::DrawItem& item : items) {
      if (const auto* image = std::get_if<render::ImageItem>(&item)) {
        PaintTurned(cr, surfaces[image->bitmap], image->position, image->origin, image->angle);
      } else if (const auto* sprite = std::get_if<render::SpriteItem>(&item)) {
        const render::Point pivot{sprite->origin.x - sprite->position.x, sprite->origin.y - sprite->position.y};
        if (!sprite->window) {
          PaintTurned(cr, surfaces[sprite->bitmap], sprite->origin, pivot, -sprite->turn);
        } else {  // the turned sprite as the source, masked by the opening in one pass
          cairo_save(cr);
          SetTurnedSource(cr, surfaces[sprite->bitmap], sprite->origin, pivot, -sprite->turn);
          cairo_identity_matrix(cr);  // the source keeps its transform; the opening does not turn
          cairo_mask_surface(cr, openings[sprite->window], sprite->position.x, sprite->position.y);
          cairo_restore(cr);
        }
      }
      cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    }
    cairo_surface_flush(target);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(target);
  for (auto& [bitmap, surface] : surfaces) cairo_surface_destroy(surface);
  for (auto& [bitmap, surface] : openings) cairo_surface_destroy(surface);
}

// Prints the console report and keeps each run (each median, with
// repetitions) for the markdown table: a call rate with its spread over the
// repetitions, a render time with its ratio to the frame-copy floor of the
// same gauge in the same run.
class TableReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      const std::string name = r.run_name.str();
      const auto items = r.counters.find("items_per_second");
      const double rate = items != r.counters.end() ? items->second.value / 1e6 : 0;
      if (r.repetitions > 1 && r.run_type == Run::RT_Aggregate && r.aggregate_name == "min") slowest_rate_[name] = rate;
      if (r.repetitions > 1 && r.run_type == Run::RT_Aggregate && r.aggregate_name == "max") fastest_rate_[name] = rate;
      // With repetitions, the median stands for the benchmark.
      if (r.repetitions > 1 && (r.run_type != Run::RT_Aggregate || r.aggregate_name != "median")) continue;
      const double us = r.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(r.time_unit) * 1e6;
      rows_.push_back({name, us, rate, r.repetitions});
    }
  }

  std::string table() const {
    std::string table = "| benchmark | CPU time per iteration | rate |\n|---|---:|---:|\n";
    for (const Row& row : rows_) {
      char line[256];
      if (row.rate > 0) {
        std::string spread;
        if (slowest_rate_.count(row.name) && fastest_rate_.count(row.name)) {
          char text[96];
          std::snprintf(text, sizeof text, " (%.2f to %.2f over %lld runs)", slowest_rate_.at(row.name),
                        fastest_rate_.at(row.name), static_cast<long long>(row.repetitions));
          spread = text;
        }
        std::snprintf(line, sizeof line, "| %s | %.3f us | %.2f million/s%s |\n", row.name.c_str(), row.us,
                      row.rate, spread.c_str());
      } else if (const double floor = FloorOf(row.name); floor > 0) {
        std::snprintf(line, sizeof line, "| %s | %.1f us | %.2f x floor |\n", row.name.c_str(), row.us, row.us / floor);
      } else if (row.us >= 1000) {
        std::snprintf(line, sizeof line, "| %s | %.2f ms | |\n", row.name.c_str(), row.us / 1000);
      } else {
        std::snprintf(line, sizeof line, "| %s | %.1f us | |\n", row.name.c_str(), row.us);
      }
      table += line;
    }
    return table;
  }

 private:
  struct Row {
    std::string name;
    double us, rate;
    int64_t repetitions;
  };
  // The floor_memcpy time of the gauge of a Render/GAUGE/ours row (0: none).
  double FloorOf(const std::string& name) const {
    const size_t gauge_end = name.find('/', 7);
    if (name.rfind("Render/", 0) != 0 || gauge_end == std::string::npos || name.find("/ours", gauge_end) != gauge_end)
      return 0;
    const std::string floor = name.substr(0, gauge_end) + "/floor_memcpy";
    for (const Row& row : rows_)
      if (row.name == floor) return row.us;
    return 0;
  }

  std::vector<Row> rows_;
  std::map<std::string, double> slowest_rate_, fastest_rate_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argv[1][0] == '-') {
    std::fprintf(stderr, "usage: host_bench DIST_DIR [--markdown=FILE] [benchmark flags]\n");
    return 2;
  }
  dist_dir = argv[1];
  std::string markdown;
  std::vector<char*> args = {argv[0]};
  for (int i = 2; i < argc; ++i) {
    if (std::strncmp(argv[i], "--markdown=", 11) == 0) markdown = argv[i] + 11;
    else args.push_back(argv[i]);
  }
  if (!ReadScenes()) {
    std::fprintf(stderr, "host_bench: %s/modules.txt lists no module: run scripts/build.sh first\n", dist_dir.c_str());
    return 2;
  }
  for (const auto& [module, variables] : scenes)
    benchmark::RegisterBenchmark(("Load/" + module).c_str(), ModuleLoad, module)->Unit(benchmark::kMillisecond);
  for (const auto& [module, variables] : scenes) {
    benchmark::RegisterBenchmark(("Render/" + module + "/ours").c_str(), OurRenderer, module, false, false)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("Render/" + module + "/cairo").c_str(), CairoCompositing, module)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("Render/" + module + "/ours_with_text").c_str(), OurRenderer, module, true, false)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("Render/" + module + "/ours_comparing_bitmaps").c_str(), OurRenderer, module, false,
                                 true)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("Render/" + module + "/floor_memcpy").c_str(), FrameCopy, module)
        ->Unit(benchmark::kMicrosecond);
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  TableReporter reporter;
  try {
    benchmark::RunSpecifiedBenchmarks(&reporter);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "host_bench: %s\n", e.what());
    return 2;
  }
  if (!markdown.empty()) {
    FILE* f = std::fopen(markdown.c_str(), "w");
    if (!f) {
      std::fprintf(stderr, "host_bench: cannot write %s\n", markdown.c_str());
      return 2;
    }
    std::fputs(reporter.table().c_str(), f);
    std::fclose(f);
  }
  return 0;
}
