// A gauge module driven the way the host simulator drives it, for every
// front end (the command line, the test stand, benchmarks and tests):
//
//   auto gauge = gauge::DrivenGauge::Start("dist/Velkor_Climb.gau", {{65, 1950}});
//   gauge->Settle();
//   gauge::GaugeState state = gauge->State();   // variables, results, events, areas
//   gauge::GaugePicture picture = gauge->Picture();
//
// It keeps what a long run needs and nothing more: the events the module
// sent (the last kKeptEvents); the session's own logs are emptied after
// every step.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "driver/gauge_picture.h"
#include "session/gauge_session.h"
#include "driver/gauge_state.h"

namespace gauge {

// What a child area's function sends when called at its box's centre.
struct AreaEvents {
  int area = 0;  // index in the mouse-area list
  std::vector<EventSent> events;
  std::string failure;  // why calling it failed, if it did
};

class DrivenGauge {
 public:
  static constexpr size_t kKeptEvents = 64;

  // Loads the module, gives it `values`, installs and initialises it.
  static std::unique_ptr<DrivenGauge> Start(const std::string& path, const std::map<int32_t, double>& values = {},
                                            const LoadOptions& options = {});
  // The same for a module already loaded (from bytes, or with a session's
  // own options).
  static std::unique_ptr<DrivenGauge> Start(std::unique_ptr<GaugeSession> session,
                                            const std::map<int32_t, double>& values = {});

  void Set(int32_t id, double value) { session_->SetVariable(id, value); }
  void Set(const std::map<int32_t, double>& values);

  // One update cycle; its chain of elements with their results.
  const std::vector<ElementSnapshot>& Cycle();
  // Two update cycles, so that the chain shows the variables now set: an
  // element may use a figure that a later element computes (the landing
  // altimeter's drum reads the metres its needle stores), which one cycle
  // would show from the values before.
  const std::vector<ElementSnapshot>& Settle();
  // A click on face pixel (x, y), as the host delivers it to the
  // registered list's child area holding it.
  GaugeClick Click(int32_t x, int32_t y);
  // Calls each child area's mouse function at its box's centre and returns
  // what each sends; the events are not logged as sent.
  std::vector<AreaEvents> ProbeAreas();

  // The last cycle's chain (empty before the first).
  const std::vector<ElementSnapshot>& chain() const { return chain_; }
  uint64_t cycles() const { return cycles_; }
  std::vector<VariableRead> VariablesRead() const;
  const std::deque<EventSent>& events() const { return events_; }
  GaugeState State() const;
  // The picture of the last cycle's chain, and the areas clicks go to.
  GaugePicture Picture() const { return PictureOf(*session_, chain_); }
  std::vector<render::AreaOutline> ClickableAreas() const { return gauge::ClickableAreas(*session_); }

  GaugeSession& session() { return *session_; }
  const GaugeSession& session() const { return *session_; }

 private:
  explicit DrivenGauge(std::unique_ptr<GaugeSession> session) : session_(std::move(session)) {}
  // Keeps the events the session recorded since the last step, then
  // empties its logs.
  void Absorb();
  void Keep(const std::vector<EventSent>& sent, int64_t time_ms);

  std::unique_ptr<GaugeSession> session_;
  std::vector<ElementSnapshot> chain_;
  uint64_t cycles_ = 0;
  std::deque<EventSent> events_;
  uint64_t next_event_ = 1;
};

}  // namespace gauge
