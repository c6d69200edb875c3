// One module on the live test stand: its driven gauge (see DrivenGauge),
// used by one request at a time (modules are not re-entrant), the ranges
// offered for its variables, the picture of its last cycle kept while it
// is unchanged, and the frame answers built on the one the caller holds.
// A module that faults stops its own stand with a one-line error; the
// stands of other modules go on.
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
  // Why the module stopped (empty while it runs), and the variables it
  // reads: what `serve` reports at start.
  std::string Error();
  std::vector<VariableRead> VariablesRead();

  // The module's state (StateJson()) with each variable's range (and a
  // switch's choices), what each mouse area's function sends and the gaps
  // between areas: everything the page shows.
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
  // Reads the module once and starts every session it needs from those bytes.
  void Start(const std::string& path, const std::map<int32_t, double>& initial);
  void SetLocked(const std::map<int32_t, double>& values);
  Json StateLocked() const;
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
  std::string name_;
  std::string error_;  // why the stand stopped; empty while it runs
  std::unique_ptr<GaugeView> view_;
  std::map<int32_t, ValueRange> ranges_;  // of the variables it reads, by id
  std::vector<AreaEvents> area_events_;   // what each child area's function sends
  // The last frame answered, which a caller's next frame may build on.
  struct Sent {
    uint64_t number = 0;
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
  } sent_;
};

}  // namespace gauge::serve
