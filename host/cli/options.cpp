/*
 * Checks the command line's words for gauge-host's commands and declares the options several
 * commands share. Each reader either returns a value or calls Usage, which raises HostError with a
 * message quoting the offending text, so callers go on only with values that passed. WholeNumber
 * gates strtoll behind Decimal, Number adds a finiteness test to VariableValue, and
 * VariableSettings builds on VariableId and VariableValue.
 */
#include "options.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "host_error.h"

namespace gauge::cli {
namespace {

// True for one optional sign followed by at least one digit and nothing else: "+61" and "061"
// pass, while "-", "" and "0x3d" fail. strtoll alone would accept leading spaces and stop at
// trailing junk.
bool Decimal(const std::string& text) {
  size_t i = text.size() > 1 && (text[0] == '-' || text[0] == '+') ? 1 : 0;
  if (i == text.size()) return false;
  for (; i < text.size(); ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

// "nan", "inf" or "infinity", in any case, with or without a sign.
bool NonFiniteWord(const std::string& text) {
  // Strips at most one leading sign, so "-INF" and "+nan" are accepted here, but "nan(1)" is not.
  std::string word = text.substr(!text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0);
  for (char& c : word) c = char(std::tolower(static_cast<unsigned char>(c)));
  return word == "nan" || word == "inf" || word == "infinity";
}

}  // namespace

// The dot counts only after the last slash, so "dir.v2/file" has no extension while "a.PNG" gives
// ".png". A name that is only a dot-word such as ".bashrc" returns the whole name.
std::string Extension(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string ext = path.substr(dot);
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

int64_t WholeNumber(const std::string& text, const std::string& what, int64_t min, int64_t max) {
  if (!Decimal(text)) Usage(what + " is not a whole decimal number: '" + text + "'");
  errno = 0;
  // errno is cleared first so that a stale value cannot make an in-range number look like an
  // overflow; strtoll sets ERANGE when the text does not fit a long long.
  const long long v = std::strtoll(text.c_str(), nullptr, 10);
  if (errno || v < min || v > max)
    Usage(what + " must lie between " + std::to_string(min) + " and " + std::to_string(max) + ": '" + text + "'");
  return v;
}

double Number(const std::string& text, const std::string& what) {
  const double v = VariableValue(text, what);
  if (!std::isfinite(v)) Usage(what + " must be a finite number: '" + text + "'");
  return v;
}

// strtod alone would accept "0x1p3" and "nan(123)". Any x or X refuses the first, and a NaN whose
// text is not a bare word refuses the second. Trailing characters leave end pointing at them, and
// those are refused too.
double VariableValue(const std::string& text, const std::string& what) {
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(text.c_str(), &end);
  // strtod also reads hexadecimal and "nan(...)": refused, as they are no decimal figure.
  const bool hex = text.find_first_of("xX") != std::string::npos;
  if (text.empty() || *end || hex || (std::isnan(v) && !NonFiniteWord(text)))
    Usage(what + " is not a number: '" + text + "'");
  // Only overflow to infinity is an error: an underflow also sets ERANGE but gives a tiny or zero
  // value, which is returned.
  if (errno == ERANGE && std::isinf(v)) Usage(what + " is out of range (a double holds up to about 1.8e308): '" + text + "'");
  return v;
}

int32_t VariableId(const std::string& text, const std::string& what) {
  return int32_t(WholeNumber(text, what, INT32_MIN, INT32_MAX));
}

std::map<int32_t, double> VariableSettings(const std::vector<std::string>& words) {
  std::map<int32_t, double> values;
  for (const std::string& s : words) {
    const size_t eq = s.find('=');
    if (eq == std::string::npos) Usage("--set wants ID=VALUE, got '" + s + "'");
    const int32_t id = VariableId(s.substr(0, eq), "variable id");
    // emplace fails on an id that is already present, so "--set 5=1 --set 5=2" is refused instead
    // of letting the last value win.
    if (!values.emplace(id, VariableValue(s.substr(eq + 1), "variable value")).second)
      Usage("--set names variable " + std::to_string(id) + " twice");
  }
  return values;
}

void RequireRead(const std::vector<VariableRead>& read, const std::map<int32_t, double>& settings,
                 std::optional<int32_t> swept) {
  // Linear search of the read list for each id. The first id the module does not read stops the
  // command, and the message lists every id it does read.
  const auto check = [&](int32_t id, const std::string& option) {
    for (const VariableRead& v : read)
      if (v.id == id) return;
    Usage(option + " names variable " + std::to_string(id) + ", which this module does not read; it reads " +
          IdList(read));
  };
  for (const auto& [id, value] : settings) check(id, "--set");
  if (swept) check(*swept, "--var");
}

// Usage throws, so each branch either returns an accepted path or ends the command; the final call
// needs no return after it.
OutputFile CheckedOutput(const std::string& path, bool animated) {
  if (path == "-") {
    // A picture sent to a terminal would arrive as raw bytes, so "-" is accepted only when stdout
    // is redirected.
    if (isatty(STDOUT_FILENO))
      Usage("-o -: standard output is a terminal, which cannot show a picture; redirect it (> out" +
            std::string(animated ? ".webp" : ".png") + ") or name a file");
    return {path};
  }
  const std::string ext = Extension(path);
  if (ext == (animated ? ".webp" : ".png")) return {path};
  if (animated) Usage("-o " + path + ": an animation is written as WebP; name the file *.webp (or - for standard output)");
  Usage("-o " + path + ": pictures are written as PNG; name the file *.png (or - for standard output)");
}

CLI::Option* AddSetOption(CLI::App& app, std::vector<std::string>& words) {
  // TakeAll gathers every repeated --set. allow_extra_args(false) makes each --set take exactly
  // one word, so a following positional argument is not swallowed as another setting.
  return app.add_option("--set", words, "give host variable ID (decimal) the value VALUE; repeat for more variables")
      ->type_name("ID=VALUE")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->allow_extra_args(false);
}

CLI::Option* AddJsonFlag(CLI::App& app, bool& json) {
  return app.add_flag("--json", json, "print JSON instead of text");
}

CLI::Option* AddFileArgument(CLI::App& app, std::string& path) {
  return app.add_option("FILE.gau", path, "the gauge module")->type_name("")->required();
}

}  // namespace gauge::cli
