// Reading a flight recording: a 5,000-fix IGC file (one fix a second, an IAS
// extension, as a logger writes it), read into the profile form from a file
// as gauge-host flight reads it. Prints a Markdown table: the median and the
// slowest of the runs.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "flight/flight_profile.h"
#include "spread.h"

namespace {

constexpr int kFixes = 5000;
constexpr int kRuns = 41;

// A thermalling climb: circles of about 300 m while climbing 1.5 m/s, the
// airspeed wavering around 90 km/h.
std::string IgcFile() {
  std::string text = "AXBN001 bench flight\nHFDTE010626\nI013638IAS\n";
  for (int i = 0; i < kFixes; ++i) {
    const int clock = 10 * 3600 + i;
    const double a = i * 2 * M_PI / 40;
    const double latitude = 46 * 60000 + 80 * std::sin(a) + i * 0.5;  // thousandths of a minute
    const double longitude = 7 * 60000 + 115 * std::cos(a);
    const int altitude = 800 + i * 3 / 2;
    char line[64];
    std::snprintf(line, sizeof line, "B%02d%02d%02d%02d%05dN%03d%05dEA%05d%05d%03d\n", clock / 3600, clock / 60 % 60,
                  clock % 60, int(latitude) / 60000, int(latitude) % 60000, int(longitude) / 60000, int(longitude) % 60000,
                  altitude, altitude + 40, 90 + int(5 * std::sin(a / 3)));
    text += line;
  }
  return text;
}

}  // namespace

int main() {
  namespace fs = std::filesystem;
  const fs::path path = fs::temp_directory_path() / "flight_bench.igc";
  std::ofstream(path, std::ios::binary) << IgcFile();
  std::vector<double> ms;
  size_t rows = 0;
  for (int run = 0; run < kRuns; ++run) {
    const auto start = gauge::bench::Clock::now();
    rows = gauge::ReadFlightFile(path.string()).times.size();
    ms.push_back(gauge::bench::Ms(gauge::bench::Clock::now() - start));
  }
  fs::remove(path);
  if (rows != kFixes) {
    std::fprintf(stderr, "flight_bench: read %zu rows of %d fixes\n", rows, kFixes);
    return 1;
  }
  const gauge::bench::Spread spread = gauge::bench::SpreadOf(ms);
  std::printf("| file | rows | median | slowest | goal |\n|---|---:|---:|---:|---|\n");
  std::printf("| IGC, %d fixes (%ju bytes) | %zu | %.2f ms | %.2f ms | at most 50 ms: %s |\n", kFixes,
              uintmax_t(IgcFile().size()), rows, spread.median, spread.max, spread.median <= 50 ? "met" : "missed");
}
