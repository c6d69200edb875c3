/*
 * Runs one gauge file for the stand's requests under mutex_. StartBuild makes a build outside the
 * lock: the file's bytes, a settled view, each read variable's range and the probed area events.
 * Replace swaps it in, draws once, and swaps back if that draw throws. Reload and Restart take
 * replacing_, so only one of them builds at a time. When a call through Guarded throws anything
 * but a RequestError, error_ keeps its text and guarded requests answer 409 until Replace clears
 * it. Frames carry the whole picture or changed runs against sent_, the last picture sent.
 */
#include "serve/gauge_stand.h"

#include <chrono>
#include <filesystem>

#include "render/annotate.h"
#include "render/canvas.h"
#include "serve/frame_bytes.h"
#include "base/host_error.h"
#include "driver/known_variables.h"
#include "driver/variable_units.h"
#include "base/shown_text.h"
#include "pe/pe_image.h"
#include "driver/state_json.h"
#include "session/variable_declaration.h"

namespace gauge::serve {

void RequireScale(double scale) {
  // The negated test also refuses NaN.
  if (!(scale >= 1 && scale <= render::kMaxFrameScale))
    throw RequestError(400, "scale must lie between 1 and " + std::to_string(int(render::kMaxFrameScale)));
}

namespace {

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

GaugeStand::GaugeStand(const std::string& path, const std::map<int32_t, double>& initial)
    : path_(path), name_(ShownText(std::filesystem::path(path).stem().string())), values_(initial) {
  // Read outside the try, so an unreadable path throws from the constructor, while a file that
  // reads but fails to start leaves its text in error_.
  std::vector<uint8_t> file = PeImage::ReadBytes(path);  // a mistyped path: nothing to show a card for
  try {
    // A null how: BuildJsonLocked then gives no "how" for the first build.
    Replace(std::move(file), nullptr);
  } catch (const std::exception& e) {
    error_ = e.what();
  }
}

GaugeStand::Build GaugeStand::StartBuild(std::vector<uint8_t> file, const std::map<int32_t, double>& values) {
  Build build;
  build.view = std::make_unique<GaugeView>(DrivenGauge::Start(GaugeSession::LoadBytes(file), values));
  build.view->Step(GaugeView::Steps::kSettle);
  // One range for each variable the gauge reads; SetLocked refuses ids without one, and
  // StateLocked looks them up with at().
  for (const VariableRead& read : build.view->gauge().VariablesRead())
    build.ranges[read.id] = DeriveRange(file, read.id, build.view->gauge().chain());
  try {  // on a copy of its own, so that the stand's gauge sends nothing
    // A second session from the same bytes and values; a failed probe only empties the events.
    build.area_events = DrivenGauge::Start(GaugeSession::LoadBytes(file), values)->ProbeAreas();
  } catch (const std::exception&) {
    build.area_events.clear();  // the legend then names no events
  }
  build.file = std::move(file);
  return build;
}

void GaugeStand::Replace(std::vector<uint8_t> file, const char* how) {
  std::map<int32_t, double> values;
  {
    std::lock_guard lock(mutex_);
    // Copied under the lock, so the slow build runs without holding mutex_.
    values = values_;
  }
  DeclareVariablesBeside(path_);  // the sessions start from bytes, not from the path
  Build build = StartBuild(std::move(file), values);
  std::lock_guard lock(mutex_);
  // After the swap, build holds the previous build's parts.
  SwapLocked(build);
  // Draws once, so that a module that draws nothing stops here and the
  // renderer has found its fonts before requests run in parallel.
  try {
    view_->Draw(1);
  } catch (...) {
    // On the first load view_ was null, so it is null again after this swap and nothing is
    // redrawn; the exception reaches the constructor, which keeps its text.
    SwapLocked(build);  // back to the build that ran, drawn again as it was
    if (view_ && error_.empty()) view_->Draw(1);
    throw;
  }
  error_.clear();
  load_error_.clear();
  // Counts only the builds that took their place and drew.
  ++build_;
  replaced_ = how;
  replaced_ms_ = NowMs();
}

// Exchanges the running build with `build`.
void GaugeStand::SwapLocked(Build& build) {
  std::swap(good_file_, build.file);
  std::swap(view_, build.view);
  std::swap(ranges_, build.ranges);
  std::swap(area_events_, build.area_events);
}

void GaugeStand::Reload() {
  // mutex_ is held only to copy values and to swap, so other requests go on during the build.
  std::lock_guard replacing(replacing_);
  try {
    Replace(PeImage::ReadBytes(path_), "reloaded");
  } catch (const std::exception& e) {
    std::lock_guard lock(mutex_);
    load_error_ = e.what();
    // A failed reload leaves the running build in place; only when none runs does the error stop
    // requests.
    if (!view_) error_ = load_error_;  // no build has run: the card says why
  }
}

Json GaugeStand::Restart() {
  std::lock_guard replacing(replacing_);
  std::vector<uint8_t> file;
  {
    std::lock_guard lock(mutex_);
    // Restarts from the last good bytes, so a broken file on disk cannot spoil a restart; with no
    // good build the file is read again.
    file = good_file_;
  }
  try {
    Replace(file.empty() ? PeImage::ReadBytes(path_) : std::move(file), "restarted");
  } catch (const std::exception& e) {
    std::lock_guard lock(mutex_);
    error_ = e.what();
    // Unlike a failed reload, a failed restart stops the stand even if the previous build was
    // swapped back.
    throw RequestError(409, name_ + " has stopped: " + error_);
  }
  return Describe();
}

std::string GaugeStand::Error() {
  std::lock_guard lock(mutex_);
  return error_;
}

std::vector<VariableRead> GaugeStand::VariablesRead() {
  std::lock_guard lock(mutex_);
  // A stopped stand reports no variables.
  return error_.empty() ? view_->gauge().VariablesRead() : std::vector<VariableRead>{};
}

void GaugeStand::RequireRunning() const {
  // Called with mutex_ held.
  if (!error_.empty()) throw RequestError(409, name_ + " has stopped: " + error_);
}

template <class Step>
auto GaugeStand::Guarded(Step&& step) {
  RequireRunning();
  try {
    // Request errors pass through and leave the gauge running; any other exception stops it.
    return step();
  } catch (const RequestError&) {
    throw;
  } catch (const std::exception& e) {
    error_ = e.what();
    throw RequestError(409, name_ + " has stopped: " + error_);
  }
}

// Which build runs: its number, how and when it took its place (after the
// first) and why a newer file did not.
Json GaugeStand::BuildJsonLocked() const {
  Json build = {{"number", build_}};
  // replaced_ is null after the first build, so "how" and "at_ms" appear only after a reload or
  // restart.
  if (replaced_) build.update({{"how", replaced_}, {"at_ms", replaced_ms_}});
  if (!load_error_.empty()) build["load_error"] = load_error_;
  return build;
}

Json GaugeStand::StateLocked() const {
  // A stopped stand's state gives only its name, its error and the build.
  if (!error_.empty()) return {{"name", name_}, {"error", error_}, {"build", BuildJsonLocked()}};
  Json state = StateJson(view_->gauge().State());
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
  // Each child area's number (as the outlines show it) and name, and what
  // its function sends.
  const GaugeAreas areas = view_->Areas();
  for (Json& area : state["areas"]) {
    const int index = area["index"].get<int>();
    // Areas matched by index; an area with no match gets no number or name.
    for (const NamedArea& named : areas.areas())
      if (named.index == index) {
        area["number"] = named.number;
        area["name"] = named.name;
      }
    for (const AreaEvents& sent : area_events_)
      if (sent.area == index) {
        // Each matching entry resets the list, so only the last entry for an area shows.
        area["events"] = Json::array();
        for (const EventSent& e : sent.events) area["events"].push_back(EventJson(e));
      }
  }
  // Strips between two child areas where a click reaches neither, with the
  // areas' numbers.
  state["gaps"] = Json::array();
  for (const render::AreaGap& g : areas.Gaps())
    state["gaps"].push_back({{"x", g.x}, {"y", g.y}, {"width", g.width}, {"height", g.height}, {"first", g.first},
                             {"second", g.second}});
  // Results that draw nothing meaningful (a value function's NaN).
  if (const std::vector<std::string>& warnings = view_->gauge().session().result_warnings(); !warnings.empty())
    state["warnings"] = warnings;
  state["name"] = name_;
  state["build"] = BuildJsonLocked();
  return state;
}

Json GaugeStand::Describe() {
  std::lock_guard lock(mutex_);
  Json state = StateLocked();
  // Only a running gauge has a face size and units.
  if (error_.empty()) {
    state["gauge_name"] = view_->gauge().session().gauge_name();
    const GaugeView::Size face = view_->Face();
    state["width"] = face.width;
    state["height"] = face.height;
    // The units a flight's column may give each variable in (the page's
    // mapping form offers them), besides the host's own.
    for (Json& variable : state["variables"]) {
      Json units = Json::array();
      for (const VariableUnit& unit : VariableUnits(variable["id"].get<int32_t>(), true)) units.push_back(unit.name);
      variable["units"] = units;
    }
  }
  return state;
}

void GaugeStand::SetLocked(const std::map<int32_t, double>& values) {
  RequireRunning();
  for (const auto& [id, value] : values)
    if (!ranges_.count(id)) throw RequestError(404, name_ + " reads no variable " + std::to_string(id));
  Guarded([&] {
    view_->Set(values);
    view_->Step(GaugeView::Steps::kSettle);
  });
  // Kept only after setting and settling succeed; Replace starts later builds from these values.
  for (const auto& [id, value] : values) values_[id] = value;
}

Json GaugeStand::Set(const std::map<int32_t, double>& values) {
  std::lock_guard lock(mutex_);
  SetLocked(values);
  return StateLocked();
}

std::vector<uint8_t> GaugeStand::Picture(double scale, bool areas) {
  // The scale is checked before the lock is taken.
  RequireScale(scale);
  std::lock_guard lock(mutex_);
  return Guarded([&] {
    std::vector<uint8_t> png;
    std::string error;
    if (!render::EncodePng(view_->Draw(scale, areas), png, error)) throw HostError(ErrorKind::kRender, error);
    return png;
  });
}

std::string GaugeStand::Frame(const std::map<int32_t, double>& values, double scale, bool areas, uint64_t base,
                              std::optional<PixelPoint> click) {
  RequireScale(scale);
  std::lock_guard lock(mutex_);
  // Goes through SetLocked's own checks, so an unknown id answers 404 before anything is drawn.
  if (!values.empty()) SetLocked(values);
  return Guarded([&] {
    Json extra = Json::object();
    // The click runs before the draw, so the frame shows its effect.
    if (click) extra["click"] = ClickLocked(click->x, click->y);
    return FrameLocked(scale, areas, base, extra);
  });
}

GaugeView::Size GaugeStand::FaceSize() {
  std::lock_guard lock(mutex_);
  return error_.empty() ? view_->Face() : GaugeView::Size{};
}

std::string GaugeStand::FrameLocked(double scale, bool areas, uint64_t base, const Json& extra) {
  const render::Canvas& canvas = view_->Draw(scale, areas);
  std::vector<uint8_t> rgba = render::StraightRgba(canvas);
  // Runs are sent only when the page names the last frame sent at the same size; e.g. base 7 after
  // frame 7 at the same scale gives runs, while base 0 or a new scale gives the whole picture.
  const bool on_base = base != 0 && base == sent_.number && canvas.width == sent_.width &&
                       canvas.height == sent_.height;
  const std::string spans = on_base ? ChangedSpans(sent_.rgba, rgba) : std::string();
  Json state = StateLocked();
  state.update(extra);
  state["picture"] = {{"width", canvas.width}, {"height", canvas.height}, {"frame", sent_.number + 1}};
  if (on_base) state["picture"]["base"] = base;
  const std::string text = JsonText(state);
  std::string frame;
  // The frame is the 4-byte JSON length, the JSON, then runs or the whole RGBA picture.
  frame.reserve(4 + text.size() + (on_base ? spans.size() : rgba.size()));
  AppendWord(frame, uint32_t(text.size()));
  frame.append(text);
  if (on_base)
    frame.append(spans);
  else
    frame.append(reinterpret_cast<const char*>(rgba.data()), rgba.size());
  // sent_ is one for the whole stand, so any caller's frame becomes the base that the next request
  // must name to get runs.
  sent_ = {sent_.number + 1, canvas.width, canvas.height, std::move(rgba)};
  return frame;
}

Json GaugeStand::ClickLocked(int32_t x, int32_t y) {
  const GaugeClick click = view_->gauge().Click(x, y);
  Json answer = ClickJson(click);
  // Only a miss is looked into further by the view.
  if (!click.hit) answer["missed"] = view_->Missed(x, y);
  return answer;
}

Json GaugeStand::Click(int32_t x, int32_t y) {
  std::lock_guard lock(mutex_);
  return Guarded([&] {
    Json answer = ClickLocked(x, y);
    // The state is read after the click, so it shows what the click changed.
    answer["state"] = StateLocked();
    return answer;
  });
}

}  // namespace gauge::serve
