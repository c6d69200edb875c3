// Reading a flight recording: a 5,000-fix IGC file (one fix a second, an IAS
// extension, as a logger writes it), read into the profile form from a file
// as gauge-host flight reads it; and, given the gauge-host binary, the peak
// memory of `gauge-host flight` on 16 MB files of several shapes (commas
// alone, rows of commas, the longest valid profile, an IGC file). Prints
// Markdown tables: the median and the slowest of the runs; the peak RSS
// against the file's size.
//
//   flight_bench [GAUGE_HOST]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "flight/flight_profile.h"
#include "spread.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFixes = 5000;
constexpr int kRuns = 41;
constexpr size_t kBigFile = 16u << 20;
constexpr double kMemoryGoal = 12;  // peak RSS at most this many times the file's size

// One B record of a thermalling climb at fix i: circles of about 300 m while
// climbing 1.5 m/s, the airspeed wavering around 90 km/h.
std::string Fix(int i) {
  const int clock = 10 * 3600 + i % 50000;
  const double a = i * 2 * M_PI / 40;
  const double latitude = 46 * 60000 + 80 * std::sin(a) + i % 50000 * 0.5;  // thousandths of a minute
  const double longitude = 7 * 60000 + 115 * std::cos(a);
  const int altitude = 800 + i % 50000 * 3 / 2;
  char line[64];
  std::snprintf(line, sizeof line, "B%02d%02d%02d%02d%05dN%03d%05dEA%05d%05d%03d\n", clock / 3600, clock / 60 % 60,
                clock % 60, int(latitude) / 60000, int(latitude) % 60000, int(longitude) / 60000, int(longitude) % 60000,
                altitude, altitude + 40, 90 + int(5 * std::sin(a / 3)));
  return line;
}

std::string IgcHeader() { return "AXBN001 bench flight\nHFDTE010626\nI013638IAS\n"; }

std::string IgcFile(size_t fixes) {
  std::string text = IgcHeader();
  for (size_t i = 0; i < fixes; ++i) text += Fix(int(i));
  return text;
}

// `head`, then `line(i)` repeated while the file stays within `size` bytes.
template <class Line>
std::string Filled(std::string head, size_t size, Line line) {
  for (size_t i = 0;; ++i) {
    const std::string next = line(i);
    if (head.size() + next.size() > size) return head;
    head += next;
  }
}

// The peak RSS of `host flight PATH ARGS...` in KB, and its exit code. (A
// child's peak counts what it held before exec: fork while small.)
std::pair<long, int> PeakKb(const std::string& host, const std::string& path, std::vector<std::string> args) {
  args.insert(args.begin(), {host, "flight", path});
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  return {usage.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

void Memory(const std::string& host) {
  struct Shape {
    const char* name;
    std::string (*text)();
    std::vector<std::string> args;
  };
  const Shape shapes[] = {
      {"commas, one line", [] { return std::string(kBigFile, ','); }, {}},
      {"rows of 1,000 commas under a header t,a (every row read and skipped)",
       [] { return Filled("t,a\n", kBigFile, [](size_t) { return std::string(1000, ',') + "\n"; }); },
       {"--time", "t", "--column", "a=74"}},
      {"the profile form, two columns",
       [] { return Filled("time_s,61\n", kBigFile, [](size_t i) { return std::to_string(i) + ",1\n"; }); }, {}},
      {"IGC, an IAS extension", [] { return Filled(IgcHeader(), kBigFile, [](size_t i) { return Fix(int(i)); }); }, {}},
  };
  const fs::path path = fs::temp_directory_path() / "flight_bench_big.csv";
  std::printf("\n| 16 MB file | exit | peak RSS | × file | goal |\n|---|---:|---:|---:|---|\n");
  for (const Shape& shape : shapes) {
    std::ofstream(path, std::ios::binary) << shape.text();
    const auto [kb, exit_code] = PeakKb(host, path.string(), shape.args);
    const double times = kb * 1024.0 / double(fs::file_size(path));
    std::printf("| %s | %d | %.1f MB | %.1f | at most %g×: %s |\n", shape.name, exit_code, kb / 1024.0, times, kMemoryGoal,
                times <= kMemoryGoal ? "met" : "missed");
  }
  fs::remove(path);
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path path = fs::temp_directory_path() / "flight_bench.igc";
  std::ofstream(path, std::ios::binary) << IgcFile(kFixes);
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
              uintmax_t(IgcFile(kFixes).size()), rows, spread.median, spread.max, spread.median <= 50 ? "met" : "missed");
  if (argc > 1) Memory(argv[1]);
}
