#include "stand_floods.h"

#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>

#include "served_stand.h"
#include "spread.h"

namespace gauge::bench {
namespace {

using test::ConnectFrom;
using test::SendAll;
using test::ServedStand;
using namespace std::chrono_literals;

// A change request's target: the floods never get as far as a module.
constexpr char kChange[] = "/api/frames?scale=1";

// Sleeps `time`, in short steps, unless `stop` is set first.
void Pause(const std::atomic<bool>& stop, Clock::duration time) {
  for (const auto end = Clock::now() + time; !stop && Clock::now() < end;) std::this_thread::sleep_for(20ms);
}

// `body` on `count` threads (each told its number) until the destructor.
class Flood {
 public:
  Flood(int count, const std::function<void(int, const std::atomic<bool>&)>& body) {
    for (int i = 0; i < count; ++i) threads_.emplace_back([this, body, i] { body(i, stop_); });
  }
  ~Flood() {
    stop_ = true;
    for (std::thread& t : threads_) t.join();
  }

 private:
  std::atomic<bool> stop_ = false;
  std::vector<std::thread> threads_;
};

// The request's head as a client of `stand` sends it, unfinished (no blank line).
std::string Head(const ServedStand& stand, const std::string& method, const std::string& target) {
  std::string head = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(stand.port()) + "\r\n";
  if (!stand.token().empty()) head += "Authorization: Bearer " + stand.token() + "\r\n";
  return head;
}

// Whether the stand has closed `fd` (without waiting).
bool Closed(int fd) {
  char byte;
  return recv(fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK) == 0;
}

// A connection that sends a header a byte every 2 s, then another when the
// stand closes it.
void DribbleHeaders(const ServedStand& stand, const std::atomic<bool>& stop) {
  while (!stop) {
    const int fd = ConnectFrom("127.0.0.2", stand.host(), stand.port());
    if (fd >= 0 && SendAll(fd, Head(stand, "GET", "/api/modules")))
      for (Pause(stop, 2s); !stop && !Closed(fd) && SendAll(fd, "X"); Pause(stop, 2s)) {
      }
    if (fd >= 0) close(fd);
    Pause(stop, 100ms);
  }
}

// A kept connection that asks for one module every 4 s (the first after
// `offset`, so that the connections take turns).
void HoldConnection(const ServedStand& stand, Clock::duration offset, const std::atomic<bool>& stop) {
  test::StandClient client = stand.Client("127.0.0.3");
  client.set_timeout(60s);
  for (Pause(stop, offset); !stop; Pause(stop, 4s)) client.Get("/api/modules");
}

struct Waits {
  Spread spread;
  int unanswered = 0;
};

// A normal client's page loads, each on a new connection as a new visit
// makes it: 100 of them 50 ms apart, or as many as 60 s allow.
Waits PageWaits(const ServedStand& stand) {
  std::vector<double> ms;
  int unanswered = 0;
  for (const auto end = Clock::now() + 60s; ms.size() < 100 && Clock::now() < end;) {
    test::StandClient client = stand.Client();
    client.set_timeout(60s);
    const auto start = Clock::now();
    const auto reply = client.Get("/");
    ms.push_back(Ms(Clock::now() - start));
    if (!reply || reply->status != 200) ++unanswered;
    std::this_thread::sleep_for(50ms);
  }
  return {SpreadOf(ms), unanswered};
}

// Sends `bytes` again and again on `fd` until `total` bytes, the stand
// closes the connection or 30 s pass.
void Stream(int fd, const std::string& bytes, size_t total) {
  const auto end = Clock::now() + 30s;
  for (size_t sent = 0; sent < total && Clock::now() < end && SendAll(fd, bytes); sent += bytes.size()) {
  }
}

// 60 MB of zeros, gzip-compressed (about 61 KB).
std::string GzipBomb() {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
  std::vector<unsigned char> zeros(1 << 20), out(1 << 20);
  std::string bomb;
  for (int mb = 0; mb < 60; ++mb) {
    z.next_in = zeros.data();
    z.avail_in = uInt(zeros.size());
    const int flush = mb == 59 ? Z_FINISH : Z_NO_FLUSH;
    do {
      z.next_out = out.data();
      z.avail_out = uInt(out.size());
      deflate(&z, flush);
      bomb.append(reinterpret_cast<char*>(out.data()), out.size() - z.avail_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  return bomb;
}

// Connections from four addresses (their share each) that sent `bytes` and
// hold on for 3 s: what the stand buffers for unfinished requests.
void HoldUnfinished(const ServedStand& stand, const std::string& bytes) {
  std::vector<int> open;
  for (const char* source : {"127.0.0.5", "127.0.0.6", "127.0.0.7", "127.0.0.8"})
    for (int i = 0; i < 32; ++i)
      if (const int fd = ConnectFrom(source, stand.host(), stand.port()); fd >= 0) {
        SendAll(fd, bytes);
        open.push_back(fd);
      }
  std::this_thread::sleep_for(3s);
  for (const int fd : open) close(fd);
}

// Bodies: a chunked one of 300 MB, four of 61 KB that inflate to 60 MB,
// 128 of 60 KB held short of their 64 KB.
void BodyFloods(const ServedStand& stand) {
  const std::string type = "Content-Type: application/json\r\n";
  if (const int fd = ConnectFrom("127.0.0.1", stand.host(), stand.port()); fd >= 0) {
    SendAll(fd, Head(stand, "POST", kChange) + type + "Transfer-Encoding: chunked\r\n\r\n");
    Stream(fd, "10000\r\n" + std::string(0x10000, ' ') + "\r\n", 300u << 20);
    close(fd);
  }
  const std::string bomb = GzipBomb();
  {
    Flood bombs(4, [&](int, const std::atomic<bool>&) {
      const int fd = ConnectFrom("127.0.0.1", stand.host(), stand.port());
      if (fd < 0) return;
      SendAll(fd, Head(stand, "POST", kChange) + type + "Content-Encoding: gzip\r\nContent-Length: " +
                      std::to_string(bomb.size()) + "\r\n\r\n" + bomb);
      test::ReadReply(fd, 30s);
      close(fd);
    });
  }
  HoldUnfinished(stand, Head(stand, "POST", kChange) + type + "Content-Length: 65536\r\n\r\n" + std::string(61440, ' '));
}

// Headers: 2,000,000 fields on one connection, then 128 connections holding
// 15 KB of fields each.
void HeaderFloods(const ServedStand& stand) {
  if (const int fd = ConnectFrom("127.0.0.1", stand.host(), stand.port()); fd >= 0) {
    SendAll(fd, Head(stand, "GET", "/api/modules"));
    std::string fields;
    for (int i = 0; i < 8192; ++i) fields += "X-a: 1\r\n";
    Stream(fd, fields, 2'000'000 * 8);
    close(fd);
  }
  std::string fields = Head(stand, "GET", "/api/modules");
  while (fields.size() < 15 * 1024) fields += "X-Filler: " + std::string(60, 'a') + "\r\n";
  HoldUnfinished(stand, fields);
}

// What a stand that has loaded the page and drawn each gauge (`modules`, by path) holds.
void WarmUp(const ServedStand& stand, const std::vector<std::string>& modules) {
  test::StandClient client = stand.Client();
  client.Get("/");
  client.Get("/api/modules");
  std::string panel;
  for (const std::string& module : modules)
    panel += (panel.empty() ? "{\"" : ", \"") + std::filesystem::path(module).stem().string() + "\": {}";
  for (int i = 0; i < 20; ++i) client.Post(kChange, panel + "}");
  std::this_thread::sleep_for(200ms);
}

}  // namespace

std::string FloodRows(const std::string& command, const std::vector<std::string>& modules) {
  std::vector<std::string> args = modules;
  args.insert(args.end(), {"--port", "0"});
  std::ostringstream out;
  char line[300];
  out << "| a normal client's page load (GET / on a new connection) while | median ms | p99 ms | max ms | unanswered |\n"
         "|---|---|---|---|---|\n";
  // A fresh stand, the flood that `flood_on` starts on it, `settle` for
  // it to take hold, then the normal client's waits.
  using FloodOn = std::function<std::unique_ptr<Flood>(const ServedStand&)>;
  const auto waits_row = [&](const char* what, Clock::duration settle, const FloodOn& flood_on) {
    ServedStand stand(command, args);
    if (stand.port() == 0) return;
    WarmUp(stand, modules);
    const std::unique_ptr<Flood> flood = flood_on(stand);  // ends before the stand
    std::this_thread::sleep_for(settle);
    const Waits waits = PageWaits(stand);
    std::snprintf(line, sizeof line, "| %s | %.1f | %.1f | %.1f | %d |\n", what, waits.spread.median, waits.spread.p99,
                  waits.spread.max, waits.unanswered);
    out << line;
  };
  waits_row("nothing else is connected", 0s, [](const ServedStand&) { return nullptr; });
  waits_row("40 slow clients send their headers, a byte every 2 s each", 2s, [](const ServedStand& stand) {
    return std::make_unique<Flood>(40, [&stand](int, const std::atomic<bool>& stop) { DribbleHeaders(stand, stop); });
  });
  waits_row("48 kept connections ask again every 4 s each", 5s, [](const ServedStand& stand) {
    return std::make_unique<Flood>(48, [&stand](int i, const std::atomic<bool>& stop) {
      HoldConnection(stand, std::chrono::milliseconds(i * 4000 / 48), stop);
    });
  });

  out << "\n| memory of gauge-host serve (" << modules.size() << " gauges) under | idle RSS MB | peak RSS MB | peak above idle MB |\n"
         "|---|---|---|---|\n";
  const std::pair<const char*, void (*)(const ServedStand&)> floods[] = {
      {"body floods: a chunked body of 300 MB, 4 gzip bodies of 61 KB inflating to 60 MB, 128 held bodies of 60 KB",
       BodyFloods},
      {"header floods: 2,000,000 fields on one connection, 128 connections holding 15 KB of fields", HeaderFloods},
  };
  for (const auto& [what, flood_on] : floods) {
    ServedStand stand(command, args);
    if (stand.port() == 0) continue;
    WarmUp(stand, modules);
    const double idle = double(stand.MemoryKb("VmRSS")) / 1024;
    flood_on(stand);
    const double peak = double(stand.MemoryKb("VmHWM")) / 1024;
    std::snprintf(line, sizeof line, "| %s | %.1f | %.1f | %.1f |\n", what, idle, peak, peak - idle);
    out << line;
  }
  return out.str();
}

}  // namespace gauge::bench
