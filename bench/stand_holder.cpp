/*
 * Measures a gauge-host stand under what one token holder or a local program can do, and returns
 * the results as Markdown tables. HolderRows starts a fresh ServedStand for each table or row and
 * skips it when the stand reports port 0. It drives the stand from client threads and reads memory
 * from the stand's VmRSS and VmHWM, or times replies with Clock and Ms and summarises them through
 * SpreadOf. Upload builds the 16 MB bodies that several tables share, ManyColumns builds the wide
 * file, and PostFlight sends either one to the flight endpoint.
 */
#include "stand_holder.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include "served_stand.h"
#include "spread.h"

namespace gauge::bench {
namespace {

using test::ServedStand;
using test::StandClient;
using namespace std::chrono_literals;

constexpr size_t kUpload = 16u << 20;  // the largest upload the stand takes

// 16 MB: `header`, then `line`(row) for row 0, 1, ... as long as they fit.
std::string Upload(const std::string& header, const std::function<std::string(size_t)>& line) {
  // The size check comes before each append, so the result never exceeds kUpload. With 4096-comma
  // lines, exactly 4096 rows fit; with two-byte ",\n" lines, 8,388,608 rows fit.
  std::string bytes = header;
  bytes.reserve(kUpload);
  for (size_t row = 0;; ++row) {
    const std::string next = line(row);
    if (bytes.size() + next.size() > kUpload) return bytes;
    bytes += next;
  }
}

// The file an audit made: a header of 120,000 columns (972 KB) and one row.
std::string ManyColumns() {
  std::string header = "time_s", row = "0";
  // Column names are 1000 + i % 9000, always four digits, so they repeat every 9000 columns:
  // column 0 and column 9000 are both "1000".
  for (int i = 0; i < 120000; ++i) {
    header.append(",").append(std::to_string(1000 + i % 9000));
    row += ",1";
  }
  return header + "\n" + row + "\n";
}

std::optional<test::HttpReply> PostFlight(StandClient& client, const std::string& bytes) {
  return client.Send("POST", "/api/flight?file=upload.csv", bytes, {{"Content-Type", "application/octet-stream"}});
}

// "200 x1, 503 x3": the statuses of `replies` (0: no answer).
std::string Statuses(const std::vector<int>& statuses) {
  // std::map keeps the statuses in ascending order, so {503, 200, 503} gives "200 x1, 503 x2", and
  // 0 (no answer) comes first.
  std::map<int, int> count;
  for (const int s : statuses) ++count[s];
  std::string text;
  for (const auto& [status, n] : count) text += (text.empty() ? "" : ", ") + std::to_string(status) + " x" + std::to_string(n);
  return text;
}

}  // namespace

std::string HolderRows(const std::string& command, const std::vector<std::string>& modules) {
  std::vector<std::string> args = modules;
  args.insert(args.end(), {"--port", "0"});
  std::ostringstream out;
  char line[400];

  out << "| memory of gauge-host serve (" << modules.size()
      << " gauges) under a token holder's uploads | idle RSS MB | peak RSS MB | peak above idle MB | answers |\n"
         "|---|---|---|---|---|\n";
  // All three bodies are built once and shared by the upload rows and the later tables.
  const std::string commas = Upload("", [](size_t) { return std::string(4096, ','); });
  const std::string lines = Upload("", [](size_t) { return ",\n"; });
  const std::string numbers =
      Upload("time_s,61,65,74\n", [](size_t row) { return std::to_string(row) + ".5,101.25,-3.5,1520.75\n"; });
  const struct {
    const char* what;
    const std::string* bytes;
    int clients;
  } uploads[] = {
      {"one 16 MB upload of commas (one line)", &commas, 1},
      {"one 16 MB upload of \",\\n\" lines", &lines, 1},
      {"one 16 MB CSV of numbers (four columns)", &numbers, 1},
      {"four 16 MB uploads of commas at once", &commas, 4},
      {"four 16 MB CSVs of numbers at once", &numbers, 4},
  };
  for (const auto& u : uploads) {
    ServedStand stand(command, args);
    if (stand.port() == 0) continue;
    // One request is made before measuring, so idle RSS already includes what serving a first
    // request loads.
    StandClient(stand.Client()).Get("/api/modules");
    const double idle = double(stand.MemoryKb("VmRSS")) / 1024;
    // Each thread writes only its own slot, so no lock is needed. A slot stays 0 when no reply
    // came.
    std::vector<int> statuses(size_t(u.clients));
    std::vector<std::thread> clients;
    for (int c = 0; c < u.clients; ++c)
      clients.emplace_back([&, c] {
        StandClient client = stand.Client();
        client.set_timeout(120s);
        const auto reply = PostFlight(client, *u.bytes);
        statuses[size_t(c)] = reply ? reply->status : 0;
      });
    for (std::thread& t : clients) t.join();
    // VmHWM is the process's peak RSS so far, so peak minus idle is the rise caused by these
    // uploads alone.
    const double peak = double(stand.MemoryKb("VmHWM")) / 1024;
    std::snprintf(line, sizeof line, "| %s | %.1f | %.1f | %.1f | %s |\n", u.what, idle, peak, peak - idle,
                  Statuses(statuses).c_str());
    out << line;
  }

  out << "\n| a token holder's page requests (the module list, on a kept connection) while | median ms | p99 ms | "
         "max ms | unanswered | SIGTERM to exit ms |\n|---|---|---|---|---|---|\n";
  {
    const std::string columns = ManyColumns();
    ServedStand stand(command, args);
    if (stand.port() != 0) {
      std::atomic<bool> stop = false;
      std::vector<std::thread> uploaders;
      for (int c = 0; c < 4; ++c)
        uploaders.emplace_back([&] {
          StandClient client = stand.Client();
          client.set_timeout(5s);
          while (!stop) PostFlight(client, columns);
        });
      // This gives the uploads time to start before the page timings begin.
      std::this_thread::sleep_for(1s);
      StandClient page = stand.Client();
      page.set_timeout(20s);
      std::vector<double> ms;
      int unanswered = 0;
      for (int i = 0; i < 200; ++i) {
        const auto start = Clock::now();
        const auto reply = page.Get("/api/modules");
        ms.push_back(Ms(Clock::now() - start));
        if (!reply || reply->status != 200) ++unanswered;
        std::this_thread::sleep_for(50ms);
      }
      // stop_ms covers only the stand.Stop call, made while the four uploaders are still posting.
      const auto signalled = Clock::now();
      stand.Stop(SIGTERM);
      const double stop_ms = Ms(Clock::now() - signalled);
      stop = true;
      for (std::thread& t : uploaders) t.join();
      const Spread spread = SpreadOf(ms);
      std::snprintf(line, sizeof line, "| four clients upload the 120,000-column file (972 KB) again and again | %.1f | %.1f | %.1f | %d | %.0f |\n",
                    spread.median, spread.p99, spread.max, unanswered, stop_ms);
      out << line;
    }
  }

  out << "\n| SIGTERM while | to exit ms |\n|---|---|\n";
  if (ServedStand stand(command, args); stand.port() != 0) {
    std::thread uploader([&] {
      StandClient client = stand.Client();
      client.set_timeout(60s);
      PostFlight(client, numbers);
    });
    std::this_thread::sleep_for(1s);  // the body is in (loopback) and being read
    const auto signalled = Clock::now();
    stand.Stop(SIGTERM);
    std::snprintf(line, sizeof line, "| a 16 MB CSV of numbers is read | %.0f |\n", Ms(Clock::now() - signalled));
    out << line;
    uploader.join();
  }

  out << "\n| the page's fetches while a local program opens bare connections as fast as it can | fetches | failed | "
         "failed % | bare connections opened |\n|---|---|---|---|---|\n";
  for (const bool fresh : {true, false}) {
    ServedStand stand(command, args);
    if (stand.port() == 0) continue;
    std::atomic<bool> stop = false;
    std::atomic<int> opened = 0;
    std::thread churn([&] {
      std::deque<int> bare;
      while (!stop) {
        // The oldest connection is closed once more than 200 are held, so at most about 200 stay
        // open while `opened` counts every one.
        if (const int fd = test::ConnectFrom("127.0.0.1", stand.host(), stand.port()); fd >= 0) bare.push_back(fd), ++opened;
        if (bare.size() > 200) close(bare.front()), bare.pop_front();
      }
      for (const int fd : bare) close(fd);
    });
    std::this_thread::sleep_for(500ms);
    // The page's files without the token and its API calls with it, as the page fetches them.
    std::optional<StandClient> files, api;
    int fetches = 0, failed = 0;
    for (int i = 0; i < 300; ++i) {
      // In the fresh pass both clients are rebuilt on every iteration. In the kept pass they are
      // built only once. The files client gets an empty token, as the page's own file fetches do.
      // Each of the 300 iterations makes two fetches, 600 in all.
      if (fresh || !files) files.emplace(stand.host(), stand.port(), ""), api.emplace(stand.Client());
      for (const bool page_file : {true, false}) {
        const auto reply = page_file ? files->Get("/") : api->Get("/api/modules");
        ++fetches;
        if (!reply || reply->status != 200) ++failed;
      }
    }
    stop = true;
    churn.join();
    std::snprintf(line, sizeof line, "| %s | %d | %d | %.2f | %d |\n",
                  fresh ? "each fetch on a new connection" : "fetches on kept connections", fetches, failed,
                  100.0 * failed / fetches, opened.load());
    out << line;
  }

  out << "\n| small requests (the module list) from four clients after one large answer | requests | refused | answer MB |\n"
         "|---|---|---|---|\n";
  if (ServedStand stand(command, args); stand.port() != 0) {
    StandClient uploader = stand.Client();
    uploader.set_timeout(120s);
    // The answer is kept so that its body size can be reported in MB.
    const auto answer = PostFlight(uploader, numbers);
    std::atomic<int> refused = 0;
    std::vector<std::thread> clients;
    for (int c = 0; c < 4; ++c)
      clients.emplace_back([&] {
        StandClient client = stand.Client();
        for (int i = 0; i < 100; ++i) {
          const auto reply = client.Get("/api/modules");
          // Any reply other than 200, including no reply at all, counts as refused. Four clients
          // at 100 requests each give the fixed 400 in the row.
          refused += reply && reply->status == 200 ? 0 : 1;
        }
      });
    for (std::thread& t : clients) t.join();
    std::snprintf(line, sizeof line, "| after a flight's answer | 400 | %d | %.1f |\n", refused.load(),
                  answer ? double(answer->body.size()) / (1 << 20) : 0.0);
    out << line;
  }
  return out.str();
}

}  // namespace gauge::bench
