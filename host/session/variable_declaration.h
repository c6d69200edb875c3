// What a gauge's folder declares of the host variables it reads (its
// variables.json, which the build puts beside the module as
// MODULE.variables.json): each one's id, name, unit and usual range, and for
// a switch its settings, for a variable the host also shows in another unit
// the conversion. Loading a module by path reads the declaration beside it,
// and every tool names the variables from there ("g-load (59)").
//
//   [{"id": 59, "name": "g-load", "unit": "g", "low": -2, "high": 6}]
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace gauge {

enum class VariableKind { kNumber, kSwitch };

// A value a switch is set to, and what it means.
struct SwitchChoice {
  double value;
  std::string meaning;  // "metres"
};

// A variable's value in a unit people read: value / per, in `unit` ("m/s").
struct Conversion {
  std::string unit;  // empty when the variable has none
  double per = 1;
};

struct KnownVariable {
  int32_t id = 0;
  std::string name;  // "airspeed"
  std::string unit;  // "knots"; empty for a switch or a plain number
  double low = 0, high = 0;  // the usual range, for a slider or a sweep
  VariableKind kind = VariableKind::kNumber;
  // For a switch, its settings, the one the host tests for first
  // ("metres" at 2, "feet" at anything else, shown as 0); else empty.
  std::vector<SwitchChoice> choices = {};
  Conversion conversion = {};
};

// The declaration file beside the module at `module_path` (its name with
// ".gau" replaced by ".variables.json").
std::string DeclarationPath(const std::string& module_path);

// The variables declared in `path`; a file that is not a declaration is a
// HostError naming the file and the entry.
std::vector<KnownVariable> ReadDeclaration(const std::string& path);

// Reads the declaration beside the module, if there is one, into the
// variables this process knows (a later declaration of an id replaces an
// earlier one). Safe to call from any thread.
void DeclareVariablesBeside(const std::string& module_path);

// The declared variable `id`, if any module loaded so far declared it.
std::optional<KnownVariable> DeclaredVariable(int32_t id);

}  // namespace gauge
