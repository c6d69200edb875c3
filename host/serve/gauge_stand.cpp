#include "serve/gauge_stand.h"

#include <filesystem>

#include "render/annotate.h"
#include "render/canvas.h"
#include "serve/frame_bytes.h"
#include "base/host_error.h"
#include "driver/known_variables.h"
#include "serve/safe_text.h"
#include "driver/state_json.h"

namespace gauge::serve {

void RequireScale(double scale) {
  if (!(scale >= 1 && scale <= GaugeStand::kMaxScale)) throw RequestError(400, "scale must lie between 1 and 3");
}

GaugeStand::GaugeStand(const std::string& path, const std::map<int32_t, double>& initial)
    : name_(ShownText(std::filesystem::path(path).stem().string())) {
  try {
    Start(path, initial);
  } catch (const HostError& e) {
    if (e.kind() == ErrorKind::kFile) throw;  // a mistyped path: nothing to show a card for
    error_ = e.what();
  } catch (const std::exception& e) {
    error_ = e.what();
  }
}

void GaugeStand::Start(const std::string& path, const std::map<int32_t, double>& initial) {
  gauge_ = DrivenGauge::Start(path, initial);
  gauge_->Settle();
  for (const VariableRead& read : gauge_->VariablesRead())
    ranges_[read.id] = DeriveRange(path, read.id, gauge_->chain());
  try {  // on a copy of its own, so that the stand's gauge sends nothing
    area_events_ = DrivenGauge::Start(path, initial)->ProbeAreas();
  } catch (const std::exception&) {
    area_events_.clear();  // the legend then names no events
  }
  // Draws once, so that a module that draws nothing stops here and the
  // renderer has found its fonts before requests run in parallel.
  DrawLocked(1, false);
}

std::string GaugeStand::Error() {
  std::lock_guard lock(mutex_);
  return error_;
}

std::vector<VariableRead> GaugeStand::VariablesRead() {
  std::lock_guard lock(mutex_);
  return error_.empty() ? gauge_->VariablesRead() : std::vector<VariableRead>{};
}

void GaugeStand::RequireRunning() const {
  if (!error_.empty()) throw RequestError(409, name_ + " has stopped: " + error_);
}

template <class Step>
auto GaugeStand::Guarded(Step&& step) {
  RequireRunning();
  try {
    return step();
  } catch (const RequestError&) {
    throw;
  } catch (const std::exception& e) {
    error_ = e.what();
    throw RequestError(409, name_ + " has stopped: " + error_);
  }
}

Json GaugeStand::StateLocked() const {
  if (!error_.empty()) return {{"name", name_}, {"error", error_}};
  Json state = StateJson(gauge_->State());
  for (Json& variable : state["variables"]) {
    const int32_t id = variable["id"].get<int32_t>();
    const ValueRange& range = ranges_.at(id);
    variable["range"] = {{"low", range.low}, {"high", range.high}, {"source", range.source}};
    const std::optional<KnownVariable> known = FindKnownVariable(id);
    if (known && known->kind == VariableKind::kSwitch)
      for (const SwitchChoice& choice : known->choices)
        variable["choices"].push_back({{"value", choice.value}, {"meaning", choice.meaning}});
    if (known && !known->conversion.unit.empty())
      variable["conversion"] = {{"unit", known->conversion.unit}, {"per", known->conversion.per}};
  }
  for (Json& area : state["areas"])
    for (const AreaEvents& sent : area_events_)
      if (sent.area == area["index"].get<int>()) {
        area["events"] = Json::array();
        for (const SentEvent& e : sent.events) area["events"].push_back(EventJson(e));
      }
  // Strips between two child areas where a click reaches neither, with the
  // areas' numbers as the outlines show them (1-based among the child areas).
  state["gaps"] = Json::array();
  for (const render::AreaGap& g : render::AreaGaps(gauge_->ClickableAreas()))
    state["gaps"].push_back({{"x", g.x}, {"y", g.y}, {"width", g.width}, {"height", g.height}, {"first", g.first},
                             {"second", g.second}});
  state["name"] = name_;
  return state;
}

Json GaugeStand::Describe() {
  std::lock_guard lock(mutex_);
  Json state = StateLocked();
  if (error_.empty()) {
    state["gauge_name"] = gauge_->session().gauge_name();
    state["width"] = width_;
    state["height"] = height_;
  }
  return state;
}

void GaugeStand::SetLocked(const std::map<int32_t, double>& values) {
  RequireRunning();
  for (const auto& [id, value] : values)
    if (!ranges_.count(id)) throw RequestError(404, name_ + " reads no variable " + std::to_string(id));
  Guarded([&] {
    gauge_->Set(values);
    gauge_->Settle();
  });
}

Json GaugeStand::Set(const std::map<int32_t, double>& values) {
  std::lock_guard lock(mutex_);
  SetLocked(values);
  return StateLocked();
}

std::vector<uint8_t> GaugeStand::Picture(double scale, bool areas) {
  RequireScale(scale);
  std::lock_guard lock(mutex_);
  return Guarded([&] {
    std::vector<uint8_t> png;
    std::string error;
    if (!render::EncodePng(DrawLocked(scale, areas), png, error)) throw HostError(ErrorKind::kRender, error);
    return png;
  });
}

std::string GaugeStand::Frame(const std::map<int32_t, double>& values, double scale, bool areas, uint64_t base) {
  RequireScale(scale);
  std::lock_guard lock(mutex_);
  if (!values.empty()) SetLocked(values);
  return Guarded([&] { return FrameLocked(scale, areas, base, Json::object()); });
}

std::string GaugeStand::ClickFrame(int32_t x, int32_t y, double scale, bool areas, uint64_t base) {
  RequireScale(scale);
  std::lock_guard lock(mutex_);
  return Guarded([&] { return FrameLocked(scale, areas, base, {{"click", ClickJson(gauge_->Click(x, y))}}); });
}

std::string GaugeStand::FrameLocked(double scale, bool areas, uint64_t base, const Json& extra) {
  const render::Canvas& canvas = DrawLocked(scale, areas);
  std::vector<uint8_t> rgba = render::StraightRgba(canvas);
  const bool on_base = base != 0 && base == sent_.number && canvas.width == sent_.width &&
                       canvas.height == sent_.height;
  const std::string spans = on_base ? ChangedSpans(sent_.rgba, rgba) : std::string();
  Json state = StateLocked();
  state.update(extra);
  state["picture"] = {{"width", canvas.width}, {"height", canvas.height}, {"frame", sent_.number + 1}};
  if (on_base) state["picture"]["base"] = base;
  const std::string text = JsonText(state);
  std::string frame;
  frame.reserve(4 + text.size() + (on_base ? spans.size() : rgba.size()));
  AppendWord(frame, uint32_t(text.size()));
  frame.append(text);
  if (on_base)
    frame.append(spans);
  else
    frame.append(reinterpret_cast<const char*>(rgba.data()), rgba.size());
  sent_ = {sent_.number + 1, canvas.width, canvas.height, std::move(rgba)};
  return frame;
}

const render::Canvas& GaugeStand::DrawLocked(double scale, bool areas) {
  GaugePicture picture = gauge_->Picture();
  const bool bitmaps_changed = kept_bitmaps_.Keep(picture);
  std::vector<render::AreaOutline> outlines;
  if (areas) outlines = gauge_->ClickableAreas();
  if (!bitmaps_changed && picture.scene == drawn_.scene && scale == drawn_.scale && areas == drawn_.areas &&
      outlines == drawn_.outlines)
    return drawn_.canvas;
  width_ = picture.scene.width;
  height_ = picture.scene.height;
  std::string error;
  drawn_.scale = 0;  // nothing kept until drawn
  if (!renderer_.Render(picture.scene, scale, drawn_.canvas, error, kept_bitmaps_.ForRenderer()))
    throw HostError(ErrorKind::kRender, error);
  kept_bitmaps_.MarkDrawn();
  if (areas) render::DrawAreaOutlines(drawn_.canvas, outlines, scale, renderer_.text());
  drawn_.scene = std::move(picture.scene);
  drawn_.scale = scale;
  drawn_.areas = areas;
  drawn_.outlines = std::move(outlines);
  return drawn_.canvas;
}

Json GaugeStand::Click(int32_t x, int32_t y) {
  std::lock_guard lock(mutex_);
  return Guarded([&] {
    Json answer = ClickJson(gauge_->Click(x, y));
    answer["state"] = StateLocked();
    return answer;
  });
}

}  // namespace gauge::serve
