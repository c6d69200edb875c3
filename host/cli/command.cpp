// The table of subcommands and the parsing of a command line.
#include "cli/command.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <optional>

#include "base/closest_word.h"
#include "base/host_error.h"
#include "version.h"

namespace gauge::cli {
namespace {

constexpr char kAbout[] =
    "gauge-host loads a gauge module (.gau, a 32-bit Windows plug-in) into an emulated x86 CPU,\n"
    "plays the flight simulator's part (services, host variables, update cycles, clicks) and\n"
    "shows what the module does: its records, its results, its pictures.";

const Command* Find(const std::string& name) {
  for (const Command& c : Commands())
    if (c.name == name) return &c;
  return nullptr;
}

[[noreturn]] void UnknownCommand(const std::string& word) {
  std::vector<std::string> names;
  for (const Command& c : Commands()) names.push_back(c.name);
  std::string message = "unknown command '" + word + "'";
  if (const auto closest = ClosestWord(word, names)) message += "; did you mean '" + names[*closest] + "'?";
  throw HostError(ErrorKind::kUsage, message + " (gauge-host --help lists the commands)");
}

// An option word as typed ("--prot=0") without its value, and its letters
// without the dashes: "-port" is no edit from "--port".
std::string OptionName(const std::string& word) { return word.substr(0, word.find('=')); }
std::string OptionLetters(const std::string& word) {
  const std::string name = OptionName(word);
  return name.substr(std::min(name.find_first_not_of('-'), name.size()));
}

// A word CLI11 left over that looks like an option: a dash and a letter
// ("-5" and "-" are values).
bool LooksLikeOption(const std::string& word) {
  return word.size() > 1 && word[0] == '-' && !std::isdigit(static_cast<unsigned char>(word[1])) && word[1] != '.';
}

// "unknown option --prot; did you mean --port?": the closest option of `app`.
std::string UnknownOption(const std::string& word, const CLI::App& app, const std::string& listed_by) {
  std::vector<std::string> names, letters;
  for (const CLI::Option* option : app.get_options()) {
    for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
    for (const std::string& name : option->get_snames()) names.push_back("-" + name);
  }
  for (const std::string& name : names) letters.push_back(OptionLetters(name));
  const std::string message = "unknown option " + OptionName(word);
  if (const auto closest = ClosestWord(OptionLetters(word), letters)) return message + "; did you mean " + names[*closest] + "?";
  return message + " (" + listed_by + " lists the options)";
}

std::vector<const Command*> Sorted() {
  std::vector<const Command*> sorted;
  for (const Command& c : Commands()) sorted.push_back(&c);
  std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->name < b->name; });
  return sorted;
}

std::string Overview() {
  std::string text = std::string(kAbout) + "\n\nUsage: gauge-host COMMAND ARGUMENTS...\n\nCommands:\n";
  for (const Command* c : Sorted()) {
    text += "  gauge-host " + c->synopsis + "\n";
    text += "      " + c->summary + "\n      Prints: " + c->prints + "\n";
    text += "      Example: gauge-host " + c->example + "\n\n";
  }
  text += "Options:\n  -h, --help   this help; gauge-host COMMAND --help (or gauge-host help COMMAND) explains\n"
          "               each option of one command\n  --version    the version\n";
  text += "\nThe examples name each module by its file name: run them in the folder that holds the\n"
          "modules (PREFIX/share/cockpit-gauges/ once installed, beside circuit_profile.csv, a recorded\n"
          "circuit for the test stand's Load profile\u2026, and circuit.igc, the same circuit as a flight\n"
          "recording), or give each module's path.\n";
  text += "\nBad input (a missing or malformed file, a module that misbehaves, a mistaken option)\n"
          "is one line on stderr and exit code 2.\n";
  return text;
}

// A command's help: CLI11's list of options under our synopsis, then the
// example and what it prints.
class CommandFormatter : public CLI::Formatter {
 public:
  explicit CommandFormatter(const Command& command) : command_(command) {}
  std::string make_usage(const CLI::App*, std::string) const override {
    return "Usage: gauge-host " + command_.synopsis + "\n";
  }
  std::string make_footer(const CLI::App*) const override {
    return "Prints: " + command_.prints + "\nExample: gauge-host " + command_.example + "\n";
  }

 private:
  const Command& command_;
};

struct Parser {
  CLI::App app{kAbout, "gauge-host"};
  std::vector<std::pair<CLI::App*, std::function<int()>>> actions;

  Parser() {
    app.set_help_flag("-h,--help", "this help");
    app.set_version_flag("--version", "gauge-host " GAUGE_VERSION, "the version");
    app.require_subcommand(1);
    for (const Command& c : Commands()) {
      CLI::App* sub = app.add_subcommand(c.name, c.summary);
      sub->set_help_flag("-h,--help", "this help");
      sub->formatter(std::make_shared<CommandFormatter>(c));
      actions.emplace_back(sub, c.define(*sub));
      // One rule for every option: given twice is a mistake. Only --set,
      // which names a different variable each time, may be repeated.
      for (CLI::Option* option : sub->get_options())
        if (option->get_multi_option_policy() != CLI::MultiOptionPolicy::TakeAll)
          option->multi_option_policy(CLI::MultiOptionPolicy::Throw);
    }
  }
};

// One line for a CLI11 parse error of `command` (null: before one was
// named), in our words: an unknown option named with the closest one, then
// an option given twice, a word left over, an option without its value.
std::string ParseMessage(const CLI::ParseError& error, const CLI::App& app, const Command* command) {
  const std::string usage = command ? "; usage: gauge-host " + command->synopsis : " (gauge-host --help lists the commands)";
  const std::string listed_by = command ? "gauge-host " + command->name + " --help" : "gauge-host --help";
  const std::vector<std::string> left_over = app.remaining();
  for (const std::string& word : left_over)
    if (LooksLikeOption(word)) return UnknownOption(word, app, listed_by);
  for (const CLI::Option* option : app.get_options())
    if (option->count() > 1 && option->get_expected_max() <= 1 &&
        option->get_multi_option_policy() == CLI::MultiOptionPolicy::Throw)
      return option->get_name() + " given more than once" + usage;
  if (!left_over.empty()) return "unexpected argument '" + left_over[0] + "'" + usage;
  if (!command && dynamic_cast<const CLI::RequiredError*>(&error)) return "no command given" + usage;
  const std::string what = error.what();
  for (const CLI::Option* option : app.get_options())
    if (what.starts_with(option->get_name() + ": "))  // CLI11: "--scale: 1 required S missing"
      return option->get_name() + " wants a value: " + option->get_name() + " " + option->get_type_name() + usage;
  std::string line = what;
  std::replace(line.begin(), line.end(), '\n', ' ');
  if (line.size() > 1 && std::islower(static_cast<unsigned char>(line[1])))  // "The ..." but not "FILE.gau ..."
    line[0] = char(std::tolower(static_cast<unsigned char>(line[0])));
  return line + usage;
}

}  // namespace

const std::vector<Command>& Commands() {
  static const std::vector<Command> commands = {AnimateCommand(), CheckCommand(), ClickCommand(), FlightCommand(), InfoCommand(), LiveCommand(),
                                                PanelCommand(), RenderCommand(), RunCommand(), ServeCommand(),
                                                SweepCommand(),
                                                VerifyCommand()};
  return commands;
}

int RunCommandLine(const std::vector<std::string>& words, std::string& command) {
  command.clear();
  if (words.empty()) throw HostError(ErrorKind::kUsage, "no command given (gauge-host --help lists the commands)");
  const std::string& first = words[0];
  if (first == "-h" || first == "--help" || (first == "help" && words.size() == 1)) {
    std::fputs(Overview().c_str(), stdout);
    return 0;
  }
  std::vector<std::string> args = words;
  if (first == "help") {  // help COMMAND is COMMAND --help
    if (words.size() > 2) throw HostError(ErrorKind::kUsage, "usage: gauge-host help [COMMAND]");
    if (!Find(words[1])) UnknownCommand(words[1]);
    args = {words[1], "--help"};
  }
  if (args[0].empty() || args[0][0] != '-') {
    if (!Find(args[0])) UnknownCommand(args[0]);
    command = args[0];
  }

  Parser parser;
  std::reverse(args.begin(), args.end());  // CLI11 takes them last first
  try {
    parser.app.parse(args);
  } catch (const CLI::CallForHelp&) {
    const auto parsed = parser.app.get_subcommands();
    std::fputs(parsed.empty() ? Overview().c_str() : parsed[0]->help().c_str(), stdout);
    return 0;
  } catch (const CLI::CallForVersion& version) {
    std::printf("%s\n", version.what());
    return 0;
  } catch (const CLI::ParseError& error) {
    const Command* c = Find(command);
    throw HostError(ErrorKind::kUsage, ParseMessage(error, c ? *parser.app.get_subcommand(command) : parser.app, c));
  }
  for (auto& [sub, action] : parser.actions)
    if (sub->parsed()) return action();
  return 2;  // not reached: CLI11 requires one subcommand
}

}  // namespace gauge::cli
