#include "gauge_stand.h"

#include <filesystem>

#include "annotate.h"
#include "canvas.h"
#include "frame_bytes.h"
#include "host_error.h"
#include "safe_text.h"
#include "element_results.h"

namespace gauge::serve {
namespace {

using nlohmann::json;

// An element's results as the command line names them (NamedResults()),
// its readout text apart.
json ElementJson(const ElementSnapshot& e) {
  const ElementCommon& common = Common(e);
  json element = {{"index", common.index}, {"role", common.role}, {"kind", ElementKindName(KindOf(e))}};
  json results = json::array();
  for (const NamedResult& r : NamedResults(e)) {
    if (r.text) {
      element["text"] = *r.text;
      continue;
    }
    json result = {{"name", r.name}, {"value", *r.value}};
    if (!r.unit.empty()) result["unit"] = r.unit;
    results.push_back(result);
  }
  element["results"] = results;
  return element;
}

// Who reads a variable, for people: a service's reader with the record it
// reads through, when the module's records name it.
std::string ReaderText(const GaugeSession& session, const VariableReader& reader) {
  if (reader.reader.rfind("element", 0) == 0) return reader.reader;
  const auto named = session.NameAddress(reader.record);
  return named ? reader.reader + " (" + named->record + ")" : reader.reader;
}

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

void RequireScale(double scale) {
  if (!(scale >= 1 && scale <= GaugeStand::kMaxScale)) throw RequestError(400, "scale must lie between 1 and 3");
}

GaugeStand::GaugeStand(const std::string& path)
    : name_(ShownText(std::filesystem::path(path).stem().string())), path_(path) {
  try {
    Start(path);
  } catch (const HostError& e) {
    if (e.kind() == ErrorKind::kFile) throw;  // a mistyped path: nothing to show a card for
    error_ = e.what();
  } catch (const std::exception& e) {
    error_ = e.what();
  }
}

void GaugeStand::Start(const std::string& path) {
  session_ = GaugeSession::Load(path);
  session_->Install(0);
  session_->Initialize();
  Cycle();
  for (VariableRead& read : VariablesRead(*session_)) {
    const int32_t id = read.id;
    Variable v{std::move(read), DeriveRange(path, id, chain_), {}};
    for (const VariableReader& r : v.read.readers) v.readers.push_back(ReaderText(*session_, r));
    values_[id] = session_->Variable(id);
    variables_.push_back(std::move(v));
  }
  TakeEvents();
  // Draws once, so that a module that draws nothing stops here and the
  // renderer has found its fonts before requests run in parallel.
  DrawLocked(1, false);
}

void GaugeStand::Cycle() {
  session_->RunUpdateCycle();  // an element may use what a later one computes (see `render`)
  chain_ = session_->RunUpdateCycle();
  cycles_ += 2;
}

void GaugeStand::TakeEvents() {
  for (const ServiceCall& call : session_->service_calls()) {
    if (call.service != Service::SendEvent || call.args.size() < 2) continue;
    events_.push_back({next_event_++, call.args[0], call.args[1], NowMs()});
    if (events_.size() > kKeptEvents) events_.pop_front();
  }
  session_->ClearLogs();  // a long-running stand keeps no growing log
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

json GaugeStand::StateLocked() const {
  json state = {{"name", name_}, {"cycles", cycles_}};
  if (!error_.empty()) {
    state["error"] = error_;
    return state;
  }
  json variables = json::array();
  for (const Variable& v : variables_) {
    variables.push_back({{"id", v.read.id},
                         {"readers", v.readers},
                         {"range", {{"low", v.range.low}, {"high", v.range.high}, {"source", v.range.source}}},
                         {"value", values_.at(v.read.id)},
                         {"module_value", RecordValue(*session_, v.read.readers[0].record)}});
  }
  json elements = json::array();
  for (const ElementSnapshot& e : chain_) elements.push_back(ElementJson(e));
  json events = json::array();
  for (const Event& e : events_)
    events.push_back({{"sequence", e.sequence}, {"code", e.code}, {"parameter", e.parameter}, {"time_ms", e.time_ms}});
  state["variables"] = variables;
  state["elements"] = elements;
  state["events"] = events;
  return state;
}

json GaugeStand::Describe() {
  std::lock_guard lock(mutex_);
  json state = StateLocked();
  if (error_.empty()) {
    state["gauge_name"] = session_->gauge_name();
    state["width"] = width_;
    state["height"] = height_;
  }
  return state;
}

void GaugeStand::SetLocked(const std::map<int32_t, double>& values) {
  RequireRunning();
  for (const auto& [id, value] : values)
    if (!values_.count(id)) throw RequestError(404, name_ + " reads no variable " + std::to_string(id));
  Guarded([&] {
    for (const auto& [id, value] : values) {
      values_[id] = value;
      session_->SetVariable(id, value);
    }
    Cycle();
    TakeEvents();
  });
}

json GaugeStand::Set(const std::map<int32_t, double>& values) {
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
  return Guarded([&] {
    const render::Canvas& canvas = DrawLocked(scale, areas);
    std::vector<uint8_t> rgba = render::StraightRgba(canvas);
    const bool on_base = base != 0 && base == sent_.number && canvas.width == sent_.width &&
                         canvas.height == sent_.height;
    const std::string spans = on_base ? ChangedSpans(sent_.rgba, rgba) : std::string();
    json state = StateLocked();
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
  });
}

bool GaugeStand::KeepBitmaps(GaugePicture& fresh) {
  bool changed = false;
  std::map<const IndexedBitmap*, const IndexedBitmap*> kept;
  for (auto& [id, bitmap] : fresh.bitmaps) {
    IndexedBitmap& mine = bitmaps_[id];
    if (!(mine == bitmap)) {
      mine = std::move(bitmap);
      changed = true;
    }
    kept[&bitmap] = &mine;
  }
  const auto rebind = [&](const IndexedBitmap*& bitmap) {
    if (bitmap) bitmap = kept.at(bitmap);
  };
  for (render::DrawItem& item : fresh.scene.items) {
    if (auto* image = std::get_if<render::ImageItem>(&item)) rebind(image->bitmap);
    if (auto* sprite = std::get_if<render::SpriteItem>(&item)) {
      rebind(sprite->bitmap);
      rebind(sprite->window);
    }
  }
  return changed;
}

const render::Canvas& GaugeStand::DrawLocked(double scale, bool areas) {
  GaugePicture picture = PictureOf(*session_, chain_);
  if (picture.scene.width <= 0 || picture.scene.height <= 0)
    throw HostError(ErrorKind::kFormat, "the gauge draws nothing: its face is empty");
  const bool bitmaps_changed = KeepBitmaps(picture);
  if (bitmaps_changed) bitmaps_drawn_ = false;
  std::vector<render::AreaOutline> outlines;
  if (areas) outlines = ClickableAreas(*session_);
  if (!bitmaps_changed && picture.scene == drawn_.scene && scale == drawn_.scale && areas == drawn_.areas &&
      outlines == drawn_.outlines)
    return drawn_.canvas;
  width_ = picture.scene.width;
  height_ = picture.scene.height;
  std::string error;
  drawn_.scale = 0;  // nothing kept until drawn
  const auto bitmaps = bitmaps_drawn_ ? render::Renderer::Bitmaps::kUnchanged : render::Renderer::Bitmaps::kMayHaveChanged;
  if (!renderer_.Render(picture.scene, scale, drawn_.canvas, error, bitmaps)) throw HostError(ErrorKind::kRender, error);
  bitmaps_drawn_ = true;
  if (areas) render::DrawAreaOutlines(drawn_.canvas, outlines, scale, renderer_.text());
  drawn_.scene = std::move(picture.scene);
  drawn_.scale = scale;
  drawn_.areas = areas;
  drawn_.outlines = std::move(outlines);
  return drawn_.canvas;
}

json GaugeStand::Click(int32_t x, int32_t y) {
  std::lock_guard lock(mutex_);
  return Guarded([&] {
    const ClickResult click = session_->Click(x, y);
    TakeEvents();
    json answer = {{"x", x}, {"y", y}, {"hit", click.hit}};
    if (click.hit) answer["area"] = click.area_index;
    json sent = json::array();
    for (const ServiceCall& e : click.events) sent.push_back({{"code", e.args[0]}, {"parameter", e.args[1]}});
    answer["sent"] = sent;
    answer["state"] = StateLocked();
    return answer;
  });
}

}  // namespace gauge::serve
