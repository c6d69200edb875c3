#include "driven_gauge.h"

#include <algorithm>
#include <chrono>

#include "record_fields.h"

namespace gauge {
namespace {

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

bool ReadsVariable(const ServiceCall& call) {
  return call.service == Service::ReadVariable || call.service == Service::BindVariable;
}

}  // namespace

std::unique_ptr<DrivenGauge> DrivenGauge::Start(const std::string& path, const std::map<int32_t, double>& values,
                                                const LoadOptions& options) {
  return Start(GaugeSession::Load(path, options), values);
}

std::unique_ptr<DrivenGauge> DrivenGauge::Start(std::unique_ptr<GaugeSession> session,
                                                const std::map<int32_t, double>& values) {
  std::unique_ptr<DrivenGauge> gauge(new DrivenGauge(std::move(session)));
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
  const ClickResult click = session_->Click(x, y);
  const size_t sent = Absorb(click.area_index);
  GaugeClick answer{x, y, click.hit, click.area_index, click.function, click.result, {}};
  answer.events.assign(events_.end() - std::min(sent, events_.size()), events_.end());
  return answer;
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
    try {
      session_->CallWord(area.function, {uint32_t(area.x + area.width / 2), uint32_t(area.y + area.height / 2)});
    } catch (const HostError& error) {
      probe.failure = error.what();
    }
    for (const ServiceCall& call : session_->service_calls())
      if (call.service == Service::SendEvent && call.args.size() >= 2)
        probe.events.push_back({0, call.args[0], call.args[1], int(i), 0});
    session_->ClearLogs();
  }
  return probes;
}

size_t DrivenGauge::Absorb(int area) {
  const int64_t now = NowMs();
  size_t sent = 0;
  for (const ServiceCall& call : session_->service_calls()) {
    if (call.service == Service::SendEvent && call.args.size() >= 2) {
      events_.push_back({next_event_++, call.args[0], call.args[1], area, now});
      ++sent;
      if (events_.size() > kKeptEvents) events_.pop_front();
    } else if (ReadsVariable(call) && reader_calls_.size() < kKeptReaders &&
               session_->module().contains(call.args[0], layout::Variable::kSize)) {
      bool known = false;
      for (const ServiceCall& seen : reader_calls_)
        known = known || (seen.service == call.service && seen.args[0] == call.args[0]);
      if (!known) reader_calls_.push_back(call);
    }
  }
  session_->ClearLogs();
  return sent;
}

std::vector<VariableRead> DrivenGauge::VariablesRead() const {
  return gauge::VariablesRead(*session_, reader_calls_);
}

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
