// The panel's film, made on the stand for its page: the layout played through
// an uploaded flight (PlayFilm, as `gauge-host panel --flight` films it) on a
// thread of its own, never on the HTTP workers, into a folder of its own
// under the system's temporary folder. Its progress is asked for while it
// runs; it stops at the next frame when cancelled or when the stand stops,
// and then leaves no file (the writer's temporary output goes with it). A
// finished film stays on disk until the next one starts or the stand stops,
// and is handed over from there, never held in memory.
//
// One film at a time: another is refused while one is being made.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "driver/state_json.h"
#include "flight/flight_profile.h"
#include "panel/panel_layout.h"

namespace gauge::serve {

// The most the stand keeps of one film on disk; past it the film stops.
inline constexpr uintmax_t kMaxStandFilmBytes = uintmax_t{1} << 30;

// What the page asks for.
struct FilmOrder {
  std::string_view flight;  // the flight file's bytes
  std::string file;         // its name: messages, and the film's ("climb.csv": "climb.mov")
  std::string format;       // a FilmJob format: "mov", "prores", "webm", "mp4", "webp"
  std::optional<double> from, to;  // seconds of the flight; none: its start, its end
  int fps = 18;
};

class FilmJob {
 public:
  // `stopping` is raised when the stand stops: a film being made stops too.
  explicit FilmJob(const std::atomic<bool>* stopping) : stopping_(stopping) {}
  ~FilmJob();  // a film being made is cancelled; the folder goes
  FilmJob(const FilmJob&) = delete;
  FilmJob& operator=(const FilmJob&) = delete;

  // The formats, as the stand's page offers them: "mov (QuickTime
  // Animation), prores (ProRes 4444 in .mov), webm, mp4, webp".
  static std::string Formats();

  // Reads the flight and starts its film of `layout` (its gauges started
  // with `initial` under the flight's values). Throws RequestError 409 while
  // a film is being made, HostError (one line) for a flight, format, range
  // or rate it cannot film.
  void Start(const PanelLayout& layout, const std::map<int32_t, double>& initial, const FlightOptions& options,
             FilmOrder order);
  // {"state": "none" | "making" | "done" | "failed" | "cancelled", "format",
  //  "file", "frame", "frames", "bytes" (when done), "error" (when failed)}
  Json Status() const;
  // Stops the film being made and waits for its files to go; false when none was.
  bool Cancel();

  struct Done {
    std::string path, file, type;  // where it is, the name it is offered as, its MIME type
  };
  // The finished film; none when no film is done.
  std::optional<Done> Film() const;

 private:
  void RefuseWhileMaking() const;  // 409, mutex_ held
  void Make(const PanelLayout& layout, const std::map<int32_t, double>& initial, FlightProfile flight);
  void Clear();  // joins the last film's thread and removes its folder (mutex_ held, or none running)

  const std::atomic<bool>* stopping_;
  mutable std::mutex mutex_;  // over what follows but the thread and the counters
  std::mutex thread_mutex_;   // over thread_: Start and Cancel join it
  std::thread thread_;
  std::atomic<bool> cancel_{false};
  std::atomic<int64_t> frame_{0};
  int64_t frames_ = 0;
  double from_ = 0, to_ = 0;
  int fps_ = 18;
  std::string state_ = "none", error_, format_, file_, folder_, path_;
};

}  // namespace gauge::serve
