/*
 * Wraps a GaugeSession so that after each step (start, cycle, click) the events the session logged
 * move into a bounded history, numbered and time-stamped, and the session's logs are emptied.
 * Start hands the values over before installing and initialising, so initialisation sees them.
 * Cycle keeps the last chain of element snapshots, which State and Picture then read. ProbeAreas
 * calls child areas' functions directly, and its events never enter that history.
 */
#include "driver/driven_gauge.h"

#include <algorithm>
#include <chrono>

#include "record_fields.h"

namespace gauge {
namespace {

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

std::unique_ptr<DrivenGauge> DrivenGauge::Start(const std::string& path, const std::map<int32_t, double>& values,
                                                const LoadOptions& options) {
  return Start(GaugeSession::Load(path, options), values);
}

std::unique_ptr<DrivenGauge> DrivenGauge::Start(std::unique_ptr<GaugeSession> session,
                                                const std::map<int32_t, double>& values) {
  std::unique_ptr<DrivenGauge> gauge(new DrivenGauge(std::move(session)));
  // Set before Install and Initialize, so the module starts from these values.
  gauge->Set(values);
  gauge->session_->Install(0);
  gauge->session_->Initialize();
  gauge->Absorb();
  return gauge;
}

void DrivenGauge::Set(const std::map<int32_t, double>& values) {
  for (const auto& [id, value] : values) session_->SetVariable(id, value);
}

const std::vector<ElementSnapshot>& DrivenGauge::Cycle() {
  try {
    chain_ = session_->RunUpdateCycle();
  } catch (...) {
    Absorb();  // what the module did before it failed still counts
    throw;
  }
  // Only a cycle that returned is counted; a throw leaves chain_ as it was before.
  ++cycles_;
  Absorb();
  return chain_;
}

const std::vector<ElementSnapshot>& DrivenGauge::Settle() {
  Cycle();
  return Cycle();
}

GaugeClick DrivenGauge::Click(int32_t x, int32_t y) {
  Absorb();
  GaugeClick click = session_->Click(x, y);
  session_->ClearLogs();
  const size_t sent = click.events.size();
  Keep(click.events, NowMs());
  // Replaces the click's events with their kept copies, which now carry number and time; min caps
  // the count at what is kept, so a click sending 70 events returns only the last 64.
  click.events.assign(events_.end() - std::min(sent, events_.size()), events_.end());
  return click;
}

std::vector<AreaEvents> DrivenGauge::ProbeAreas() {
  Absorb();
  std::vector<AreaEvents> probes;
  const std::vector<MouseAreaInfo> areas = session_->MouseAreas();
  for (size_t i = 0; i < areas.size(); ++i) {
    const MouseAreaInfo& area = areas[i];
    if (area.area_type != AreaType::kChild || !area.function) continue;
    AreaEvents& probe = probes.emplace_back(AreaEvents{int(i), {}, {}});
    if (!session_->module().contains(area.function)) {
      probe.failure = "its function lies outside the module";
      continue;
    }
    // Where this call's events begin in the session's log.
    const size_t first = session_->events_sent().size();
    try {
      // Integer halving picks the centre: a box 15 wide at x 10 is called at x 17.
      session_->CallArea(int(i), area, area.x + area.width / 2, area.y + area.height / 2);
    } catch (const HostError& error) {
      probe.failure = error.what();
    }
    // Events sent before a HostError still belong to this probe.
    for (size_t e = first; e < session_->events_sent().size(); ++e) {
      probe.events.push_back(session_->events_sent()[e]);
    }
    // Cleared without Keep, so probed events never reach events_.
    session_->ClearLogs();
  }
  return probes;
}

void DrivenGauge::Absorb() {
  Keep(session_->events_sent(), NowMs());
  session_->ClearLogs();
}

void DrivenGauge::Keep(const std::vector<EventSent>& sent, int64_t time_ms) {
  for (EventSent e : sent) {
    // Numbers rise across all steps; every event of one step gets the same time.
    e.number = next_event_++;
    e.time_ms = time_ms;
    events_.push_back(e);
    // The oldest is dropped first, so once more than kKeptEvents have come, the first kept number
    // is above 1.
    if (events_.size() > kKeptEvents) events_.pop_front();
  }
}

std::vector<VariableRead> DrivenGauge::VariablesRead() const { return gauge::VariablesRead(*session_); }

GaugeState DrivenGauge::State() const {
  GaugeState state;
  state.cycles = cycles_;
  state.variables = VariableStates(*session_, VariablesRead());
  for (const ElementSnapshot& element : chain_) state.elements.push_back(ResultsOf(element));
  state.events.assign(events_.begin(), events_.end());
  state.areas = session_->RegisteredMouseAreas();
  return state;
}

}  // namespace gauge
