// gauge-host info FILE.gau [--json]: the module's records as a tree: gauge
// name, size and header, each element (role, kind, bitmap, position,
// origin, flags, failure keys, variable ids, calibration), the host
// variables it reads and who reads each, the mouse areas (read after
// GaugeInstall hands them over) with the events each child area's function
// sends, and the bitmap resources. Finding the readers and the events runs
// the gauge: install, initialise, one update cycle, then each mouse function.
#include <cstdio>
#include <memory>

#include "cli/command.h"
#include "base/counted.h"
#include "driver/driven_gauge.h"
#include "cli/format.h"
#include "driver/known_variables.h"
#include "cli/options.h"
#include "pe/version_resource.h"

namespace gauge::cli {
namespace {

using L = layout::Linkage;
using H = layout::GaugeHeader;

// Everything the info printers need in one place: the session plus the element, mouse-area, event
// and variable lists gathered once in PrintInfo. The word helpers read 32-bit words from emulated
// memory, either at an absolute address or at an offset from the linkage or gauge header.
struct Info {
  GaugeSession& session;
  std::vector<ElementSnapshot> elements;  // as the records stand at load
  std::vector<MouseAreaInfo> areas;
  std::vector<AreaEvents> area_events;    // what each child area's function sends
  std::vector<VariableState> variables;
  uint32_t word(uint32_t address) const { return session.emulator().ReadWord(address); }
  uint32_t linkage_word(uint32_t offset) const { return word(session.linkage() + offset); }
  uint32_t header_word(uint32_t offset) const { return word(session.gauge_header() + offset); }
  // Linear search by area index. It gives null for an area the probe reported nothing on; the text
  // printer then adds no events and the JSON printer adds no "events" key.
  const AreaEvents* EventsOf(size_t area) const {
    for (const AreaEvents& a : area_events)
      if (a.area == int(area)) return &a;
    return nullptr;
  }
};

// The face's size: the top element's bitmap, when it decodes.
std::shared_ptr<const IndexedBitmap> Face(const Info& info) {
  // Without a top element there is no face. The caller then prints NoFace's reason instead of a
  // size.
  if (info.elements.empty()) return nullptr;
  // The top element is always elements[0]. Its signed bitmap id is reinterpreted as unsigned,
  // matching the cast in NoFace so both look up the same resource.
  return info.session.Bitmap(uint32_t(Common(info.elements[0]).bitmap_id));
}

// Why the face has no size: its bitmap is missing, or does not decode.
std::string NoFace(const Info& info, const std::vector<BitmapResource>& bitmaps) {
  if (info.elements.empty()) return "size unknown (no top element)";
  const int32_t id = Common(info.elements[0]).bitmap_id;
  // A resource with the id that is present but undecodable gives its decode error; only when no
  // resource matches is the bitmap called missing.
  for (const BitmapResource& b : bitmaps)
    if (b.id == uint32_t(id)) return "size unknown (its face bitmap " + std::to_string(id) + " does not decode: " + b.decode_error + ")";
  return "size unknown (its face bitmap " + std::to_string(id) + " is missing from the module)";
}

std::string EventsText(const AreaEvents& sent) {
  // A failure replaces the event list in the text form, even if events were recorded before it.
  if (!sent.failure.empty()) return ", calling it failed: " + sent.failure;
  std::string text;
  for (const EventSent& e : sent.events)
    text += ", sends event " + Code(e.code) + " (parameter " + Code(e.parameter) + ")";
  return text.empty() ? ", sends no event" : text;
}

// 32 bytes are enough: the longest case, "(-2147483648, -2147483648)", takes 26 characters plus
// the terminator.
std::string PointText(PixelPoint p) {
  char text[32];
  std::snprintf(text, sizeof text, "(%d, %d)", p.x, p.y);
  return text;
}

void PrintElementText(const ElementSnapshot& element, const std::vector<ElementSnapshot>& all) {
  const ElementCommon& e = Common(element);
  const ElementKind kind = KindOf(element);
  std::string indent = "  ";
  // Walks up the parent chain, adding two spaces per ancestor until a negative parent ends it. For
  // example, an element whose parent is 0, where element 0 has parent -1, gets four spaces. The
  // walk assumes every parent index lies within `all`.
  for (int p = e.parent; p >= 0; p = Common(all[p]).parent) indent += "  ";
  std::printf("%s%s: %s, bitmap %d, position %s, origin %s, image_flags %s\n", indent.c_str(),
              e.role.c_str(), ElementKindName(kind), e.bitmap_id, PointText(e.position).c_str(),
              PointText(e.origin).c_str(), Code(e.image_flags).c_str());
  indent += "  ";
  std::string failures;
  for (const FailureInfo& f : e.failures)
    failures.append(failures.empty() ? "" : ", ").append(PointText({f.key, f.action}));
  std::printf("%sfailures (key, action): %s\n", indent.c_str(), failures.empty() ? "none" : failures.c_str());
  // The variable-id line is printed only when the element has ids; the failures line is always
  // printed.
  if (const std::vector<int32_t> ids = VariableIds(element); !ids.empty()) {
    std::string list;
    for (int32_t id : ids) list.append(list.empty() ? "" : ", ").append(std::to_string(id));
    std::printf("%svariable ids: %s\n", indent.c_str(), list.c_str());
  }
  // Only needles, strings and sprites get an extra line; other kinds end after the lines above.
  if (const auto* n = std::get_if<NeedleState>(&element)) {
    std::printf("%sneedle_point %s, step_limit %d, calibration: %s\n", indent.c_str(), PointText(n->needle_point).c_str(),
                n->step_limit, n->calibration.empty() ? "none" : Counted(n->calibration.size(), "point").c_str());
    for (const CalibrationPoint& c : n->calibration)
      std::printf("%s  %s = %s\n", indent.c_str(), PointText(c.point).c_str(), DoubleText(c.value).c_str());
  } else if (const auto* t = std::get_if<StringState>(&element)) {
    std::printf("%stext box %d x %d, colour %s, font \"%s\" weight %u charset %u, format %s, char_count %u\n",
                indent.c_str(), t->text_size.x, t->text_size.y, Code(t->text_colour).c_str(), t->font_face.c_str(),
                t->font_weight, t->font_charset, Code(t->text_format).c_str(), t->char_count);
  } else if (const auto* p = std::get_if<SpriteState>(&element)) {
    std::printf("%sfactor %s, factor_pair %s, %s\n", indent.c_str(), DoubleText(p->factor).c_str(),
                DoubleText(p->factor_pair[0]).c_str(), DoubleText(p->factor_pair[1]).c_str());
  }
}

// Joins the readers of every record of the variable in record order, separated by commas; a reader
// named by several records appears each time.
std::string Readers(const VariableState& v) {
  std::string text;
  for (const VariableRecord& record : v.records)
    for (const std::string& reader : record.readers) text += (text.empty() ? "" : ", ") + reader;
  return text;
}

void PrintText(const Info& info, const std::vector<BitmapResource>& bitmaps) {
  GaugeSession& s = info.session;
  const std::shared_ptr<const IndexedBitmap> face = Face(info);
  // The size comes from the decoded face bitmap as width x height; otherwise NoFace says why it is
  // unknown.
  std::printf("gauge \"%s\", %s\n", s.gauge_name().c_str(),
              (face ? std::to_string(face->width) + " x " + std::to_string(face->height) + " pixels"
                    : NoFace(info, bitmaps)).c_str());
  std::printf("  module: preferred base %s, loaded at %s\n", Address(s.preferred_base()).c_str(), Address(s.base()).c_str());
  if (const std::optional<VersionInfo> version = ReadVersionInfo(s.pe())) {
    std::printf("  version: file %s, product %s\n", version->file_version.c_str(), version->product_version.c_str());
    for (const auto& [key, text] : version->strings) std::printf("    %s: %s\n", key.c_str(), text.c_str());
  } else {
    std::printf("  version: none (the module carries no version resource)\n");
  }
  // The gauges field is two consecutive words, read at gauges and gauges + kWord.
  std::printf("  Linkage: linkage_id %s, on_load %s, on_unload %s, gauges [%s, %s]\n",
              Code(info.linkage_word(L::linkage_id)).c_str(), Address(info.linkage_word(L::on_load)).c_str(),
              Address(info.linkage_word(L::on_unload)).c_str(), Address(info.linkage_word(L::gauges)).c_str(),
              Address(info.linkage_word(L::gauges + layout::kWord)).c_str());
  std::printf("  ImportTable: import_id %s\n", Code(info.word(s.import_table() + layout::ServiceImport::import_id)).c_str());
  std::printf("  header: version %u, default_size %u, top_element_ref %s\n", info.header_word(H::version),
              info.header_word(H::default_size), Address(info.header_word(H::top_element_ref)).c_str());
  std::printf("elements\n");
  for (const ElementSnapshot& e : info.elements) PrintElementText(e, info.elements);
  std::printf("host variables read\n");
  if (info.variables.empty()) std::printf("  none\n");
  for (const VariableState& v : info.variables)
    std::printf("  %s: by %s\n", VariableLabel(v.id).c_str(), Readers(v).c_str());
  std::printf("mouse areas\n");
  // The bracketed index is the same one passed to EventsOf, which is how the probed events are
  // matched to their area.
  for (size_t i = 0; i < info.areas.size(); ++i) {
    const MouseAreaInfo& a = info.areas[i];
    std::printf("  [%zu] %s, box (%d, %d, %d, %d), cursor %d, help_code %s, area_flags %s, function %s%s\n", i,
                AreaTypeName(a.area_type), a.x, a.y, a.width, a.height, a.cursor, Code(a.help_code).c_str(),
                Code(a.area_flags).c_str(), Address(a.function).c_str(),
                info.EventsOf(i) ? EventsText(*info.EventsOf(i)).c_str() : "");
  }
  std::printf("bitmaps\n");
  // Decoded bitmaps show their dimensions; undecoded ones show their bit depth and the decode
  // error instead.
  for (const BitmapResource& b : bitmaps) {
    if (b.bitmap)
      std::printf("  %u: %d x %d, %s per pixel, language %u\n", b.id, b.bitmap->width, b.bitmap->height,
                  Counted(b.bits_per_pixel, "bit").c_str(), b.language);
    else
      std::printf("  %u: %s per pixel, language %u, not decoded: %s\n", b.id, Counted(b.bits_per_pixel, "bit").c_str(), b.language,
                  b.decode_error.c_str());
  }
}

Json VersionJson(const std::optional<VersionInfo>& version) {
  // A missing version resource becomes JSON null, so the "version" key is always present.
  if (!version) return nullptr;
  return {{"file_version", version->file_version},
          {"product_version", version->product_version},
          {"strings", version->strings}};
}

void PrintInfoJson(const Info& info, const std::vector<BitmapResource>& bitmaps) {
  GaugeSession& s = info.session;
  const std::shared_ptr<const IndexedBitmap> face = Face(info);
  Json j = {{"gauge_name", s.gauge_name()},
            {"size", face ? Json{{"width", face->width}, {"height", face->height}} : Json(nullptr)},
            {"preferred_base", Address(s.preferred_base())},
            {"base", Address(s.base())},
            {"version", VersionJson(ReadVersionInfo(s.pe()))},
            {"linkage",
             {{"linkage_id", Code(info.linkage_word(L::linkage_id))},
              {"on_load", Address(info.linkage_word(L::on_load))},
              {"on_unload", Address(info.linkage_word(L::on_unload))},
              {"gauges", {Address(info.linkage_word(L::gauges)), Address(info.linkage_word(L::gauges + layout::kWord))}}}},
            {"import_id", Code(info.word(s.import_table() + layout::ServiceImport::import_id))},
            {"header", {{"version", info.header_word(H::version)}, {"default_size", info.header_word(H::default_size)}}},
            {"elements", Json::array()},
            {"variables", Json::array()},
            {"areas", Json::array()},
            {"bitmaps", Json::array()}};
  for (const ElementSnapshot& e : info.elements) j["elements"].push_back(ElementRecordJson(e));
  for (const VariableState& v : info.variables) j["variables"].push_back(VariableJson(v));
  for (size_t i = 0; i < info.areas.size(); ++i) {
    Json area = AreaJson(info.areas[i], i);
    // Here the events and the failure are both kept when present, whereas the text form shows only
    // the failure.
    if (const AreaEvents* sent = info.EventsOf(i)) {
      area["events"] = Json::array();
      for (const EventSent& e : sent->events) area["events"].push_back(EventJson(e));
      if (!sent->failure.empty()) area["failure"] = sent->failure;
    }
    j["areas"].push_back(area);
  }
  for (const BitmapResource& b : bitmaps) {
    Json r = {{"id", b.id}, {"language", b.language}, {"size", b.size}, {"bits_per_pixel", b.bits_per_pixel}};
    if (b.bitmap) {
      r["width"] = b.bitmap->width;
      r["height"] = b.bitmap->height;
    } else {
      r["error"] = b.decode_error;
    }
    j["bitmaps"].push_back(r);
  }
  PrintJson(j);
}

}  // namespace

void PrintInfo(std::unique_ptr<GaugeSession> loaded, InfoFormat format) {
  // Element states are copied before Start, because installing, initialising and the update cycle
  // run gauge code that can change the records; the listing shows them as loaded. Start takes the
  // session, so `loaded` is empty afterwards, and from then on the session is reached through the
  // gauge.
  const std::vector<ElementSnapshot> elements = loaded->ElementStates();
  auto gauge = DrivenGauge::Start(std::move(loaded));  // install hands over the mouse-area list
  // Without this cycle, VariablesRead would lack the variables read through services that value
  // callbacks call.
  gauge->Cycle();  // the services a value callback calls
  GaugeSession& session = gauge->session();
  Info info{session, elements, session.MouseAreas(), gauge->ProbeAreas(),
            VariableStates(session, gauge->VariablesRead())};
  const std::vector<BitmapResource> bitmaps = session.BitmapResources();
  // Each printer is skipped only for the other format's value, so a format that is neither prints
  // the text form and then the JSON.
  if (format != InfoFormat::kJson) PrintText(info, bitmaps);
  if (format != InfoFormat::kText) PrintInfoJson(info, bitmaps);
}

namespace {

struct InfoOptions {
  std::string file;
  bool json = false;
};

int RunInfo(const InfoOptions& o) {
  PrintInfo(GaugeSession::Load(o.file), o.json ? InfoFormat::kJson : InfoFormat::kText);
  return 0;
}

std::function<int()> DefineInfo(CLI::App& app) {
  // The options live in a shared_ptr, so the returned closure keeps them alive after DefineInfo
  // returns while CLI11 fills them in during parsing.
  auto o = std::make_shared<InfoOptions>();
  AddFileArgument(app, o->file);
  AddJsonFlag(app, o->json);
  return [o] { return RunInfo(*o); };
}

}  // namespace

Command InfoCommand() {
  return {"info", "info FILE.gau [--json]",
          "describe the module: its gauge, elements, mouse areas and bitmaps",
          "info Ostrel_Airspeed.gau",
          "the records as a tree (or one JSON object)", DefineInfo};
}

}  // namespace gauge::cli
