/*
 * Parses a panel layout's JSON text into a PanelLayout and refuses the first problem it meets with
 * one HostError line: the file, the entry when there is one, and the reason. ParsePanelLayout
 * checks nesting depth, parses, then reads the keys in a fixed order: size, background, gauges
 * (each through GaugeEntry, which resolves its module path against the layout's folder), and last
 * set (through Settings). Values quoted in messages pass through Shown, QuotedText or ShownText,
 * so a long or odd value in the file cannot make a message huge. ReadPanelLayout reads the file's
 * bytes under kMaxLayoutBytes and hands them on.
 */
#include "panel/panel_layout.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "base/closest_word.h"
#include "base/file_bytes.h"
#include "base/host_error.h"
#include "base/json_depth.h"
#include "base/shown_text.h"

namespace gauge {
namespace {

using Json = nlohmann::json;

// The largest layout file read.
constexpr size_t kMaxLayoutBytes = 1 << 20;
// Beyond this a corner is far off any panel; it keeps the sums in int.
constexpr int64_t kMaxOffset = 1000000;

// Every refusal in this file goes through here, so each message has the form "where: why" and the
// kind kFormat.
[[noreturn]] void Refuse(const std::string& where, const std::string& why) {
  throw HostError(ErrorKind::kFormat, where + ": " + why);
}

// A value as a message shows it: a number or a literal as written, a
// string quoted (at most kMaxQuotedChars characters), a container only by kind
// (showing it whole could take a megabyte).
std::string Shown(const Json& value) {
  if (value.is_string()) return QuotedText(value.get_ref<const std::string&>());
  // An array of three numbers shows as "an array of 3"; its items are never printed.
  if (value.is_array()) return "an array of " + std::to_string(value.size());
  if (value.is_object()) return "an object";
  // Numbers, booleans and null fall through to dump, so 1.5 shows as 1.5 and true as true.
  return value.dump();
}

// Refuses keys other than `known`, naming the closest known one.
void CheckKeys(const Json& object, const std::vector<std::string>& known, const std::string& where) {
  // Keys are visited in the object's own order, so when there are several unknown keys only the
  // first one met is reported.
  for (const auto& [key, value] : object.items()) {
    if (std::find(known.begin(), known.end(), key) != known.end()) continue;
    std::string why = "unknown key " + QuotedText(key);
    // When ClosestWord finds no near match, the message lists every known key instead, each quoted
    // and comma-separated.
    if (const auto closest = ClosestWord(key, known)) why += "; did you mean \"" + known[*closest] + "\"?";
    else why += " (known: " + [&] {
      std::string list;
      for (const std::string& k : known) list += (list.empty() ? "\"" : ", \"") + k + "\"";
      return list;
    }() + ")";
    Refuse(where, why);
  }
}

// A whole number in [min, max], given as a JSON number.
int64_t WholeNumber(const Json& value, const std::string& what, int64_t min, int64_t max, const std::string& where) {
  const std::string range = " from " + std::to_string(min) + " to " + std::to_string(max);
  // Only JSON integers get past this test; 3.0 or "3" gets the second message. Unsigned and signed
  // integers are each compared in their own type, so a value beyond int64's range is refused and
  // does not wrap.
  if (value.is_number_integer()) {
    const bool fits = value.is_number_unsigned() ? value.get<uint64_t>() <= uint64_t(max)
                                                 : value.get<int64_t>() >= min && value.get<int64_t>() <= max;
    if (fits) return value.get<int64_t>();
    Refuse(where, what + " " + Shown(value) + " is not" + range);
  }
  Refuse(where, what + " must be a whole number" + range + ", not " + Shown(value));
}

std::string ResolvedPath(const std::string& layout_file, const std::string& path) {
  const std::filesystem::path given(path);
  // An absolute path is kept as written. A relative one is joined to the layout's folder and
  // normalized: a layout "panels/main.json" naming "../gau/a.gau" gives "gau/a.gau".
  if (given.is_absolute()) return path;
  return (std::filesystem::path(layout_file).parent_path() / given).lexically_normal().string();
}

// The parser's reason, whose "last read: '...'" may hold a whole string
// of the layout, with that quoted as any outside text is.
std::string ShownReason(const std::string& reason) {
  static constexpr std::string_view kRead = "last read: '";
  const size_t start = reason.find(kRead);
  // With no "last read" part, the whole reason is shown, cut at twice the quoting limit.
  if (start == std::string::npos) return ShownText(reason, 2 * kMaxQuotedChars);
  const size_t from = start + kRead.size();
  // The quoted text ends at the quote before "; expected ", else at the last quote, else at the
  // end. For example, "...; last read: 'tru'; expected 'true'" gives tru, quoted anew, followed by
  // "; expected 'true'". The end + 1 skips the closing quote.
  size_t end = reason.rfind("'; expected ");
  if (end == std::string::npos || end < from) end = reason.rfind('\'');
  if (end == std::string::npos || end < from) end = reason.size();
  return reason.substr(0, start) + "last read: " + QuotedText(std::string_view(reason).substr(from, end - from)) +
         ShownText(std::string_view(reason).substr(std::min(end + 1, reason.size())), kMaxQuotedChars);
}

// "line 3, column 14" of the byte at `offset` (counted from 0).
std::string LineAndColumn(std::string_view text, size_t offset) {
  offset = std::min(offset, text.size());
  size_t line = 1, column = 1;
  for (size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') ++line, column = 1;
    else ++column;
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

PanelGaugeEntry GaugeEntry(const Json& json, const PanelLayout& layout, size_t index) {
  const std::string bare = layout.file + ": gauges[" + std::to_string(index) + "]";
  if (!json.is_object()) Refuse(bare, "must be an object with \"module\", \"x\" and \"y\"");
  const auto module = json.find("module");
  // The module name joins `where` only when it is a non-empty string, so every later message for
  // this entry names it. An unknown key is reported before a missing module.
  const bool named = module != json.end() && module->is_string() && !module->get<std::string>().empty();
  const std::string where = named ? bare + " (" + ShownText(module->get<std::string>(), kMaxQuotedChars) + ")" : bare;
  CheckKeys(json, {"module", "x", "y", "width"}, where);
  if (!named) Refuse(where, "\"module\" must name the module's file");
  PanelGaugeEntry entry;
  entry.module = module->get<std::string>();
  entry.path = ResolvedPath(layout.file, entry.module);
  // x and y share one loop: each pair holds the key and the field it fills. Both keys are
  // required, and kMaxOffset bounds them so they fit in int.
  for (const auto& [key, field] : {std::pair{"x", &entry.x}, {"y", &entry.y}}) {
    if (!json.contains(key)) Refuse(where, std::string("no \"") + key + "\": where the gauge's left edge goes");
    *field = static_cast<int>(WholeNumber(json[key], key, -kMaxOffset, kMaxOffset, where));
  }
  if (json.contains("width")) {
    const Json& width = json["width"];
    // An integer width out of range gets this message naming the gauge-side limit. A width that is
    // not an integer falls through to WholeNumber's own refusal below.
    if (width.is_number_integer() && (width.get<int64_t>() <= 0 || width.get<int64_t>() > kMaxPanelSide))
      Refuse(where, "width " + Shown(width) + ": a gauge's size must be 1 to " + std::to_string(kMaxPanelSide) +
                        " pixels on either side");
    entry.width = static_cast<int>(WholeNumber(width, "width", 1, kMaxPanelSide, where));
  }
  return entry;
}

std::map<int32_t, double> Settings(const Json& json, const std::string& where) {
  if (!json.is_object()) Refuse(where, "\"set\" must be an object of variable ids and values: {\"335\": 2}");
  std::map<int32_t, double> set;
  for (const auto& [key, value] : json.items()) {
    int32_t id = 0;
    const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), id);
    // An id must be the whole key read as a decimal int32. "", "12a", "-3", "+3" and ids beyond
    // int32 are refused. Leading zeros pass, so "07" and "7" both set variable 7, and the key
    // visited later wins.
    if (key.empty() || error != std::errc() || end != key.data() + key.size() || key[0] == '-' || key[0] == '+')
      Refuse(where, "set: " + QuotedText(key) + " is not a variable id (a decimal whole number)");
    if (!value.is_number()) Refuse(where, "set: variable " + key + " must be a number, not " + Shown(value));
    // Any JSON number is stored as a double, so an integer keeps its exact value only up to 2^53.
    set[id] = value.get<double>();
  }
  return set;
}

}  // namespace

int HeightAtWidth(int width, int face_width, int face_height) {
  // The face height is scaled by width / face_width and rounded. A 200 x 100 face at width 300 is
  // 150 high. A 1000 x 1 face at width 10 rounds to 0 and is raised to 1.
  return std::max(1, static_cast<int>(std::lround(double(face_height) * width / face_width)));
}

std::string EntryName(const PanelLayout& layout, size_t index) {
  // The module name comes from layout.gauges, so `index` must lie within it.
  return layout.file + ": gauges[" + std::to_string(index) + "] (" + ShownText(layout.gauges[index].module, kMaxQuotedChars) + ")";
}

PanelLayout ParsePanelLayout(std::string_view text, const std::string& file) {
  // Depth is checked on the raw text before the parser runs, so an overly deep text is refused
  // with its position and is never parsed.
  if (const size_t deep = TooDeepAt(text); deep != std::string_view::npos)
    Refuse(file, TooDeepMessage() + " at " + LineAndColumn(text, deep));
  Json json;
  try {
    json = Json::parse(text);
  } catch (const Json::parse_error& error) {
    // The parser's byte counts from 1 and points at the character it stopped on.
    const std::string what = error.what();
    // The text up to the first ": " is dropped, since the position comes from error.byte instead.
    const size_t reason = what.find(": ");
    Refuse(file, "not JSON at " + LineAndColumn(text, error.byte ? error.byte - 1 : 0) + ": " +
                     ShownReason(reason == std::string::npos ? what : what.substr(reason + 2)));
  } catch (const Json::exception& error) {
    // Other parser exceptions carry no byte position, so only the reason is shown.
    Refuse(file, "not JSON: " + ShownReason(error.what()));
  }
  if (!json.is_object()) Refuse(file, "must hold one object with \"size\" and \"gauges\"");
  // Top-level keys are checked before any of them is read, so a misspelt key is reported even when
  // "size" is also wrong.
  CheckKeys(json, {"size", "background", "gauges", "set"}, file);
  PanelLayout layout;
  layout.file = file;

  const auto size = json.find("size");
  if (size == json.end()) Refuse(file, "no \"size\": the panel's [width, height] in pixels");
  if (!size->is_array() || size->size() != 2) Refuse(file, "\"size\" must be [width, height], not " + Shown(*size));
  // Each side is first read in the wider range 0 to kMaxOffset. A whole number that is not a valid
  // side then gets the size message below, which names both sides.
  const int64_t width = WholeNumber((*size)[0], "the width", 0, kMaxOffset, file);
  const int64_t height = WholeNumber((*size)[1], "the height", 0, kMaxOffset, file);
  if (width < 1 || height < 1 || width > kMaxPanelSide || height > kMaxPanelSide)
    Refuse(file, "size " + std::to_string(width) + " x " + std::to_string(height) + ": a panel must be 1 to " +
                     std::to_string(kMaxPanelSide) + " pixels on either side");
  layout.width = static_cast<int>(width);
  layout.height = static_cast<int>(height);

  if (const auto background = json.find("background"); background != json.end()) {
    if (!background->is_string() || background->get<std::string>().empty())
      Refuse(file, "\"background\" must name a PNG or 8-bit BMP file, or be \"transparent\"");
    // Only the exact string "transparent" means no background. A picture file with that name must
    // be given with a folder, as "./transparent".
    if (background->get<std::string>() == "transparent")
      layout.transparent = true;
    else
      layout.background = ResolvedPath(file, background->get<std::string>());
  }

  const auto gauges = json.find("gauges");
  if (gauges == json.end() || !gauges->is_array() || gauges->empty())
    Refuse(file, "\"gauges\" must list at least one gauge: [{\"module\": \"NAME.gau\", \"x\": 0, \"y\": 0}]");
  // The count is checked before any entry is parsed.
  if (gauges->size() > kMaxPanelGauges)
    Refuse(file, std::to_string(gauges->size()) + " gauges: a panel holds at most " + std::to_string(kMaxPanelGauges));
  // Entries are parsed in order, so the first bad one is the one reported, named by its index.
  for (size_t i = 0; i < gauges->size(); ++i) layout.gauges.push_back(GaugeEntry((*gauges)[i], layout, i));

  // Without a "set" key, layout.set stays empty.
  if (const auto set = json.find("set"); set != json.end()) layout.set = Settings(*set, file);
  return layout;
}

PanelLayout ReadPanelLayout(const std::string& file) {
  return ParsePanelLayout(ReadFileBytes<std::string>(file, kMaxLayoutBytes, "a layout may hold (1 MB)"), file);
}

}  // namespace gauge
