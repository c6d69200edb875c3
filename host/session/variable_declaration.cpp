/*
 * Reads a module's JSON variable declaration, checks it entry by entry, and merges it into one
 * process-wide table keyed by id. ReadDeclaration validates a whole file through Entry, Number and
 * Text, throwing a HostError at the first problem. DeclareVariablesBeside loads the file beside a
 * module into the table under a lock, and DeclaredVariable reads from that table.
 */
#include "session/variable_declaration.h"

#include <cmath>
#include <filesystem>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

#include "base/file_bytes.h"
#include "base/host_error.h"

namespace gauge {
namespace {

using Json = nlohmann::json;

constexpr size_t kMaxDeclarationBytes = 1 << 20;

std::mutex declared_lock;
std::map<int32_t, KnownVariable>& Declared() {
  static std::map<int32_t, KnownVariable> declared;
  return declared;
}

// Only the file's name goes into the message: "/a/b/x.variables.json" gives "x.variables.json:
// why".
[[noreturn]] void Refuse(const std::string& path, const std::string& why) {
  throw HostError(ErrorKind::kFormat, std::filesystem::path(path).filename().string() + ": " + why);
}

// Missing, non-numeric, infinite and NaN values all refuse, so callers only ever get finite
// doubles.
double Number(const Json& entry, const char* key, const std::string& where, const std::string& path) {
  if (!entry.contains(key) || !entry[key].is_number() || !std::isfinite(entry[key].get<double>()))
    Refuse(path, where + " has no number \"" + key + "\"");
  return entry[key].get<double>();
}

// The key is optional: absent gives an empty string, while a value that is present but not a
// string refuses.
std::string Text(const Json& entry, const char* key, const std::string& where, const std::string& path) {
  if (!entry.contains(key)) return "";
  if (!entry[key].is_string()) Refuse(path, where + ": \"" + key + "\" is not text");
  return entry[key].get<std::string>();
}

KnownVariable Entry(const Json& entry, size_t index, const std::string& path) {
  const std::string where = "entry " + std::to_string(index + 1);
  if (!entry.is_object()) Refuse(path, where + " is not an object");
  KnownVariable v;
  const double id = Number(entry, "id", where, path);
  // Only whole numbers from 1 to INT32_MAX reach the cast: 59 passes, while 59.5, 0 and -3 refuse.
  if (id != std::floor(id) || id < 1 || id > INT32_MAX) Refuse(path, where + ": \"id\" is not a variable id");
  v.id = int32_t(id);
  v.name = Text(entry, "name", where, path);
  if (v.name.empty()) Refuse(path, where + " has no \"name\"");
  v.unit = Text(entry, "unit", where, path);
  v.low = Number(entry, "low", where, path);
  v.high = Number(entry, "high", where, path);
  // Both bounds are already finite here, so equal bounds refuse as well as reversed ones.
  if (!(v.low < v.high)) Refuse(path, where + ": \"low\" is not below \"high\"");
  // A valid, non-empty choices list is what makes the variable a switch.
  if (entry.contains("choices")) {
    if (!entry["choices"].is_array() || entry["choices"].empty()) Refuse(path, where + ": \"choices\" is not a list");
    for (const Json& choice : entry["choices"]) {
      if (!choice.is_object()) Refuse(path, where + ": a choice is not an object");
      v.choices.push_back({Number(choice, "value", where + "'s choice", path), Text(choice, "meaning", where, path)});
    }
    v.kind = VariableKind::kSwitch;
  }
  if (entry.contains("conversion")) {
    const Json& c = entry["conversion"];
    if (!c.is_object()) Refuse(path, where + ": \"conversion\" is not an object");
    v.conversion = {Text(c, "unit", where + "'s conversion", path), Number(c, "per", where + "'s conversion", path)};
    if (v.conversion.unit.empty() || v.conversion.per == 0)
      Refuse(path, where + ": the conversion needs a unit and a non-zero \"per\"");
  }
  return v;
}

}  // namespace

std::string DeclarationPath(const std::string& module_path) {
  std::filesystem::path p(module_path);
  // "dir/m.gau" becomes "dir/m.variables.json"; only the last extension is replaced.
  return p.replace_extension(".variables.json").string();
}

std::vector<KnownVariable> ReadDeclaration(const std::string& path) {
  const std::string bytes = ReadFileBytes<std::string>(path, kMaxDeclarationBytes, "a declaration may hold (1 MB)");
  // With exceptions off, malformed JSON comes back as a discarded value instead of throwing.
  const Json json = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
  if (json.is_discarded() || !json.is_array()) Refuse(path, "is not a JSON list of variables");
  std::vector<KnownVariable> variables;
  for (size_t i = 0; i < json.size(); ++i) {
    // Each entry is validated before the duplicate check, and any repeated id refuses the whole
    // file.
    variables.push_back(Entry(json[i], i, path));
    for (size_t j = 0; j < i; ++j)
      if (variables[j].id == variables[i].id)
        Refuse(path, "entry " + std::to_string(i + 1) + " declares variable " + std::to_string(variables[i].id) +
                         " again");
  }
  return variables;
}

void DeclareVariablesBeside(const std::string& module_path) {
  const std::string path = DeclarationPath(module_path);
  std::error_code ec;
  // No file, or an error while asking, means nothing is declared; it is not a failure.
  if (!std::filesystem::is_regular_file(path, ec)) return;
  // Parsing runs outside the lock, and a refused file throws before merging, so none of its
  // entries go in.
  std::vector<KnownVariable> variables = ReadDeclaration(path);
  const std::lock_guard lock(declared_lock);
  for (KnownVariable& v : variables) Declared()[v.id] = std::move(v);
}

std::optional<KnownVariable> DeclaredVariable(int32_t id) {
  const std::lock_guard lock(declared_lock);
  const auto found = Declared().find(id);
  if (found == Declared().end()) return std::nullopt;
  return found->second;
}

}  // namespace gauge
