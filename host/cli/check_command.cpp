// gauge-host check FILE.gau [--notes FILE]: the lint a module gets before it
// ships (driver/module_check.h). One line per finding and exit code 1, or
// what was checked and exit code 0; a file it cannot read is exit code 2.
#include <cstdio>
#include <filesystem>
#include <memory>

#include "cli/command.h"
#include "cli/options.h"
#include "driver/module_check.h"

namespace gauge::cli {
namespace {

struct CheckArguments {
  std::string file, notes;
};

int RunCheck(const CheckArguments& o) {
  const CheckReport report = CheckModule({.path = o.file, .notes = o.notes});
  const std::string name = std::filesystem::path(o.file).filename().string();
  for (const std::string& finding : report.findings) std::printf("%s: %s\n", name.c_str(), finding.c_str());
  if (!report.findings.empty()) return 1;
  std::string checked;
  for (const std::string& c : report.checked) checked += (checked.empty() ? "" : "; ") + c;
  std::printf("%s: no findings (%s)\n", name.c_str(), checked.c_str());
  return 0;
}

std::function<int()> DefineCheck(CLI::App& app) {
  auto o = std::make_shared<CheckArguments>();
  AddFileArgument(app, o->file);
  app.add_option("--notes", o->notes, "the install notes holding the module's part (default: INSTALL.txt beside it)")
      ->type_name("FILE");
  return [o] { return RunCheck(*o); };
}

}  // namespace

Command CheckCommand() {
  return {"check", "check FILE.gau [--notes FILE]",
          "lint a module before it ships: records, bitmaps, install notes, declared variables, a sweep of each",
          "check Velkor_Climb.gau",
          "one line per finding (exit code 1), or what was checked and \"no findings\" (exit code 0)",
          DefineCheck};
}

}  // namespace gauge::cli
