/*
 * Checks a module in stages, each problem found becoming a line of the report. The declaration
 * beside the module is read first, then the gauge starts, then its bitmaps, picture and click
 * areas are checked. After that come the declaration and install notes, compared against the
 * variables it reads, and a sweep of each known variable. A stage that cannot go on returns the
 * findings so far. Only errors of kind kFile escape to the caller.
 */
#include "driver/module_check.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "base/hex_text.h"
#include "base/host_error.h"
#include "driver/driven_gauge.h"
#include "driver/known_variables.h"

namespace gauge {
namespace {

// A NaN is shown with its bits, infinities as words, and other values with up to 10 significant
// digits: 1950 gives "1950".
std::string Number(double v) {
  if (std::isnan(v)) return "NaN (" + DoubleBits(v) + ")";
  if (std::isinf(v)) return v > 0 ? "infinity" : "-infinity";
  std::ostringstream text;
  text.precision(10);
  text << v;
  return text.str();
}

// The words come out in the set's sorted order, comma-separated, or "none" when there are no
// words.
std::string Joined(const std::set<std::string>& words) {
  std::string text;
  for (const std::string& w : words) text += (text.empty() ? "" : ", ") + w;
  return text.empty() ? "none" : text;
}

// A module's part of install notes: its "FILE.gau, ..." line up to the
// next blank line, each "  key  text" entry with its continuation lines
// joined by one space.
std::vector<std::pair<std::string, std::string>> NotesEntries(std::istream& notes, const std::string& stem) {
  std::vector<std::pair<std::string, std::string>> entries;
  // An entry line is two spaces, a key of one or two words, two or more spaces, then the text: "
  // gauge name  \"Climb\"" gives key "gauge name". A line starting with four or more spaces
  // continues the last entry.
  const std::regex entry(R"(^  (\S+( \S+)?)  +(.*)$)"), more(R"(^ {4,}(.*)$)");
  bool inside = false;
  for (std::string line; std::getline(notes, line);) {
    // Drops the CR of CRLF line endings so the regexes and the blank-line test behave the same for
    // either style.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!inside) {
      // The heading line only opens the module's part; it is not itself an entry.
      inside = line.starts_with(stem + ".gau, ");
      continue;
    }
    // A blank line ends the module's part; later parts for other modules are never read.
    if (line.empty()) break;
    std::smatch m;
    if (std::regex_match(line, m, entry)) entries.emplace_back(m[1], m[3]);
    else if (std::regex_match(line, m, more) && !entries.empty()) entries.back().second += " " + m[1].str();
  }
  return entries;
}

class Checker {
 public:
  explicit Checker(const CheckOptions& options) : o_(options) {
    // "dir/Climb.gau" gives the stem "Climb", which is used to find the notes heading and to check
    // the file name.
    stem_ = std::filesystem::path(o_.path).stem().string();
  }

  CheckReport Run() {
    std::unique_ptr<DrivenGauge> gauge;
    try {
      // A bad declaration is a finding, and the module is not started.
      DeclareVariablesBeside(o_.path);
    } catch (const HostError& e) {  // loading would refuse it too
      Find(std::string("declaration: ") + e.what());
      return report_;
    }
    try {
      gauge = DrivenGauge::Start(o_.path);
    } catch (const HostError& e) {
      // A file that cannot be read at all propagates as a HostError; any other failure to start is
      // a finding.
      if (e.kind() == ErrorKind::kFile) throw;
      Find(std::string("records: ") + e.what());
      return report_;
    }
    report_.checked.push_back("records");
    try {
      // False stops the check, because the notes check needs the picture size and probed events
      // that Bitmaps records.
      if (!Bitmaps(*gauge)) return report_;
    } catch (const HostError& e) {  // a fault as it settles (every variable at 0) or its areas are probed
      if (e.kind() == ErrorKind::kFile) throw;
      Find(std::string("start: ") + e.what());
      return report_;
    }
    const std::vector<VariableRead> read = VariablesRead(gauge->session());
    Declaration(read);
    Notes(*gauge, read);
    // Each variable's sweep starts a fresh gauge of its own.
    for (const VariableRead& v : read) Sweep(v.id, read);
    return report_;
  }

 private:
  void Find(std::string finding) { report_.findings.push_back(std::move(finding)); }

  // Every bitmap an element names, present and decodable; the face's size.
  bool Bitmaps(DrivenGauge& gauge) {
    int named = 0;
    bool all = true;
    // Settle runs the gauge before checking. String elements are neither counted nor checked.
    for (const ElementSnapshot& element : gauge.Settle()) {
      if (std::holds_alternative<StringState>(element)) continue;
      ++named;
      const ElementCommon& common = Common(element);
      const std::string problem = BitmapProblem(gauge.session(), uint32_t(common.bitmap_id), common.role);
      if (!problem.empty()) {
        Find("bitmaps: " + problem);
        all = false;
      }
    }
    report_.checked.push_back("bitmaps (" + std::to_string(named) + ")");
    // The picture is attempted only once every named bitmap is present and decodable.
    if (!all) return false;
    try {
      const GaugePicture picture = gauge.Picture();
      // Gives e.g. "120 x 80 pixels", compared word for word with the notes' "size" entry.
      size_ = std::to_string(picture.scene.width) + " x " + std::to_string(picture.scene.height) + " pixels";
    } catch (const HostError& e) {
      Find(std::string("picture: ") + e.what());
      return false;
    }
    // Kept for Notes, which compares the events sent with those the notes list.
    events_ = gauge.ProbeAreas();
    return true;
  }

  // The declaration beside the module names each variable it reads, and no other.
  void Declaration(const std::vector<VariableRead>& read) {
    const std::string path = DeclarationPath(o_.path);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
      Find("declaration: " + std::filesystem::path(path).filename().string() +
           " is missing: it names each variable the module reads (" + IdList(read) + ")");
      return;
    }
    std::set<int32_t> declared;  // read without fault when the module was loaded
    for (const KnownVariable& v : ReadDeclaration(path)) declared.insert(v.id);
    for (const VariableRead& v : read)
      if (!declared.erase(v.id))
        Find("declaration: the module reads variable " + std::to_string(v.id) + ", which it does not declare");
    for (int32_t id : declared)
      Find("declaration: variable " + std::to_string(id) + " is declared, but the module does not read it");
    report_.checked.push_back("declaration");
  }

  std::string NotesPath() const {
    if (!o_.notes.empty()) return o_.notes;
    // With no --notes, INSTALL.txt in the module's directory is used.
    return (std::filesystem::path(o_.path).parent_path() / "INSTALL.txt").string();
  }

  // The module's part of the install notes: its file and gauge name, size,
  // each variable it reads with its unit, and the events it sends.
  void Notes(DrivenGauge& gauge, const std::vector<VariableRead>& read) {
    const std::string path = NotesPath();
    std::ifstream file(path);
    if (!file) {
      Find("notes: cannot read " + path + " (--notes names the install notes)");
      return;
    }
    const auto entries = NotesEntries(file, stem_);
    if (entries.empty()) {
      Find("notes: " + path + " has no part for " + stem_ + ".gau (a line \"" + stem_ + ".gau, ...\")");
      return;
    }
    // A repeated key keeps its last text. Variable lines are keyed by their leading number: "61
    // airspeed in knots" goes under 61.
    std::map<std::string, std::string> one;
    std::map<int32_t, std::string> variables;
    for (const auto& [key, text] : entries) {
      if (key == "variable") {
        char* end = nullptr;
        const long id = std::strtol(text.c_str(), &end, 10);
        variables[int32_t(id)] = text;
      } else {
        one[key] = text;
      }
    }
    // operator[] makes a missing key read as empty, so the finding shows ''.
    const auto expect = [&](const std::string& key, const std::string& wanted) {
      if (one[key] != wanted) Find("notes: " + key + " says '" + one[key] + "', the module has '" + wanted + "'");
    };
    expect("file name", stem_);
    expect("gauge name", "\"" + gauge.session().gauge_name() + "\"");
    expect("size", size_);
    for (const VariableRead& v : read) {
      const auto noted = variables.find(v.id);
      if (noted == variables.end()) {
        Find("notes: no variable line for " + VariableLabel(v.id) + ", which the module reads");
        continue;
      }
      const std::optional<KnownVariable> known = FindKnownVariable(v.id);
      // For a variable with a known unit, the line must contain "in " plus the unit, e.g. "in
      // knots" for 61.
      if (known && !known->unit.empty() && noted->second.find("in " + known->unit) == std::string::npos)
        Find("notes: variable " + std::to_string(v.id) + " does not say its unit, \"in " + known->unit + "\"");
      // Erasing matched lines leaves only noted variables the module does not read.
      variables.erase(noted);
    }
    for (const auto& [id, text] : variables)
      Find("notes: variable " + std::to_string(id) + " is noted, but the module does not read it");
    std::set<std::string> sent, noted;
    for (const AreaEvents& area : events_)
      for (const EventSent& e : area.events) sent.insert(Code(e.code));
    const std::string& events = one["events"];
    // Codes from the notes are parsed as hex and rewritten by Code, as the sent ones are, so
    // spelling differences such as letter case do not matter.
    const std::regex code("0x[0-9A-Fa-f]+");
    for (auto it = std::sregex_iterator(events.begin(), events.end(), code); it != std::sregex_iterator(); ++it)
      noted.insert(Code(uint32_t(std::stoul(it->str(), nullptr, 16))));
    // With no events sent, the entry must read exactly "none"; an empty or missing entry is a
    // finding.
    if (sent != noted || (sent.empty() && events != "none"))
      Find("notes: events say '" + events + "', the module sends " + Joined(sent));
    report_.checked.push_back("notes (" + std::filesystem::path(path).filename().string() + ")");
  }

  // The variable over its usual range (a switch: its settings), the others
  // at the low ends of theirs: a fault is a finding, and so is a result that
  // is not finite, in the session's words, once for each function, element
  // and result.
  void Sweep(int32_t id, const std::vector<VariableRead>& read) {
    const std::optional<KnownVariable> known = FindKnownVariable(id);
    // An id with no known entry has no range to sweep.
    if (!known) return;  // a finding of the declaration already
    std::map<int32_t, double> start;
    for (const VariableRead& v : read)
      if (const std::optional<KnownVariable> other = FindKnownVariable(v.id)) start[v.id] = other->low;
    std::vector<double> values;
    if (known->kind == VariableKind::kSwitch)
      for (const SwitchChoice& c : known->choices) values.push_back(c.value);
    else
      for (int i = 0; i < o_.sweep_steps; ++i)
        values.push_back(known->low + (known->high - known->low) * i / (o_.sweep_steps - 1));
    const std::string label = VariableLabel(id);
    // at_ tells where a throw happened; before the first value, that is the start.
    at_ = "the start, each variable at the low end of its range";
    try {
      auto gauge = DrivenGauge::Start(o_.path, start);
      std::set<std::string> reported;
      for (double value : values) {
        at_ = label + " = " + Number(value);
        gauge->Set(id, value);
        gauge->Cycle();
        for (const std::string& warning : gauge->session().result_warnings())
          if (reported.insert(warning.substr(0, warning.rfind(" at "))).second) Find("sweep: " + warning);
      }
    } catch (const HostError& e) {
      // A fault ends this variable's sweep at the value that raised it.
      Find("sweep: at " + at_ + ": " + e.what());
    }
    // E.g. "0 to 410 (64 values)"; a switch instead reads "its settings 2 0".
    std::string over = Number(values.front()) + " to " + Number(values.back()) + " (" + std::to_string(values.size()) + " values)";
    if (known->kind == VariableKind::kSwitch) {
      over = "its settings";
      for (double v : values) over += " " + Number(v);
    }
    report_.checked.push_back("sweep of " + label + " over " + over);
  }

  // A reference: the options must outlive the Checker, as they do for the temporary built in
  // CheckModule.
  const CheckOptions& o_;
  std::string stem_, size_, at_;
  std::vector<AreaEvents> events_;
  CheckReport report_;
};

}  // namespace

CheckReport CheckModule(const CheckOptions& options) { return Checker(options).Run(); }

}  // namespace gauge
