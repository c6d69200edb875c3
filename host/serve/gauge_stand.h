// One module on the live test stand: its driven gauge (see DrivenGauge),
// used by one request at a time (modules are not re-entrant), the ranges
// offered for its variables, the picture of its last cycle kept while it
// is unchanged, and the frame answers built on the one the caller holds.
// A module that faults stops its own stand with a one-line error; the
// stands of other modules go on. A new build of the module file takes the
// running one's place (Reload), keeping the values set; a stopped stand
// starts again from its last good build (Restart).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "driver/driven_gauge.h"
#include "driver/gauge_view.h"
#include "driver/state_json.h"
#include "serve/variable_ranges.h"

namespace gauge::serve {

// A request the stand refuses: its HTTP status and a one-line reason.
class RequestError : public std::runtime_error {
 public:
  RequestError(int status, const std::string& message) : std::runtime_error(message), status_(status) {}
  int status() const { return status_; }

 private:
  int status_;
};

// A picture's scale the stand draws at (1 to render::kMaxFrameScale), or a
// 400 RequestError.
void RequireScale(double scale);

class GaugeStand {
 public:
  // Starts the module with the `initial` values of the variables it reads
  // and settles it. A module that fails here is a stopped stand; only a
  // file that cannot be read throws (HostError, kFile).
  explicit GaugeStand(const std::string& path, const std::map<int32_t, double>& initial = {});

  const std::string& name() const { return name_; }  // the file stem (ShownText)
  const std::string& path() const { return path_; }
  // Reads the module file again, a new build: started with the values set
  // last, settled and drawn, it takes the running build's place and the
  // state's "build" number goes up. A build that does not load, start or
  // draw (a file still being written, say) changes nothing that runs: the
  // state's "load_error" says why, until a build loads.
  void Reload();
  // Starts the last build that loaded again (the file, if none has), with
  // the values set last that it took without fault: a stopped stand runs
  // again. Returns the state as Describe() does; a 409 when it stops again.
  Json Restart();
  // Why the module stopped (empty while it runs), and the variables it
  // reads: what `serve` reports at start.
  std::string Error();
  std::vector<VariableRead> VariablesRead();

  // The module's state (StateJson()) with each variable's range (and a
  // switch's choices), what each mouse area's function sends and the gaps
  // between areas, and the units a flight's column may give each variable
  // in: everything the page shows.
  Json Describe();
  // Sets the variables, runs an update cycle and returns the state.
  // Unknown ids are a 404 RequestError; a stopped stand a 409.
  Json Set(const std::map<int32_t, double>& values);
  // The last cycle's picture as a PNG at `scale` (1 to render::kMaxFrameScale), with the click
  // areas outlined when `areas`.
  std::vector<uint8_t> Picture(double scale, bool areas);
  // What the page draws after a change, in one answer: sets the variables
  // and runs an update cycle (none when `values` is empty), then the state
  // and the picture. Laid out as a 4-byte little-endian length of the
  // state's JSON, the JSON, the pixels. The state's "picture" gives the
  // width and height in pixels and the number of this frame; the pixels
  // are straight RGBA bytes, top row first, as a canvas takes them. When
  // `base` is the number of the frame this stand answered last (the one
  // the caller holds) and the size is the same, "picture" says so as
  // "base" and the pixels are only those that changed (ChangedSpans()).
  // A `click` on a gauge pixel comes after the cycle; the state's "click"
  // then says what it hit (as Click() does).
  std::string Frame(const std::map<int32_t, double>& values, double scale, bool areas, uint64_t base = 0,
                    std::optional<PixelPoint> click = std::nullopt);
  // A click on gauge pixel (x, y): what it hit, and the state after it.
  Json Click(int32_t x, int32_t y);
  // The face's size in gauge pixels ({0, 0} for a stand that has stopped).
  GaugeView::Size FaceSize();

 private:
  // One build of the module, started with some values and settled.
  struct Build {
    std::vector<uint8_t> file;
    std::unique_ptr<GaugeView> view;
    std::map<int32_t, ValueRange> ranges;  // of the variables it reads, by id
    std::vector<AreaEvents> area_events;   // what each child area's function sends
  };
  static Build StartBuild(std::vector<uint8_t> file, const std::map<int32_t, double>& values);
  // Starts `file` and puts it in the running build's place once it has
  // drawn, the state's "build" then saying `how` ("reloaded", "restarted";
  // nothing for the first); throws, leaving the stand as it was, when it
  // fails on the way.
  void Replace(std::vector<uint8_t> file, const char* how);
  void SwapLocked(Build& build);
  void SetLocked(const std::map<int32_t, double>& values);
  Json StateLocked() const;
  Json BuildJsonLocked() const;
  // A click's answer (ClickJson), with what a click that no area took fell
  // on as "missed".
  Json ClickLocked(int32_t x, int32_t y);
  // The frame answer of the state now; `extra` keys join the state.
  std::string FrameLocked(double scale, bool areas, uint64_t base, const Json& extra);
  void RequireRunning() const;
  // Runs `step`; a fault stops the stand and is answered as 409.
  template <class Step>
  auto Guarded(Step&& step);

  std::mutex mutex_;
  std::mutex replacing_;  // one Reload() or Restart() at a time
  std::string path_;
  std::string name_;
  std::string error_;  // why the stand stopped; empty while it runs
  std::string load_error_;  // why the newest file did not take the running build's place
  std::map<int32_t, double> values_;  // the initial values and those set since without fault
  uint64_t build_ = 0;       // builds that have run: 1 for the first
  const char* replaced_ = nullptr;  // how the running build took its place, after the first
  int64_t replaced_ms_ = 0;  // and when
  std::vector<uint8_t> good_file_;  // the running build's file
  std::unique_ptr<GaugeView> view_;
  std::map<int32_t, ValueRange> ranges_;
  std::vector<AreaEvents> area_events_;
  // The last frame answered, which a caller's next frame may build on.
  struct Sent {
    uint64_t number = 0;
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
  } sent_;
};

}  // namespace gauge::serve
