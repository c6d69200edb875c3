// gauge-host's subcommands, each defined in a file of its own and listed
// once in Commands(). The command line is parsed with CLI11: each command declares its options
// on its own CLI::App and hands back what to do once they are parsed.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <string>
#include <vector>

#include "session/gauge_session.h"

namespace gauge::cli {

struct Command {
  std::string name;
  std::string synopsis;  // "info FILE.gau [--json]"
  std::string summary;   // what it does, one line
  std::string example;   // one command line, after "gauge-host "
  std::string prints;    // what it prints, a sentence or two
  // Declares the options on `app` and returns the action that runs after
  // parsing (its exit code). Bad input is thrown as HostError.
  std::function<std::function<int()>(CLI::App& app)> define;
};

Command AnimateCommand();
Command CheckCommand();
Command ClickCommand();
Command FlightCommand();
Command InfoCommand();
Command LiveCommand();
Command PanelCommand();
Command RenderCommand();
Command RunCommand();
Command ServeCommand();
Command SweepCommand();
Command VerifyCommand();

const std::vector<Command>& Commands();

// What info prints about a loaded module, which it runs to find out
// (install, initialise, one update cycle, each mouse function): as text,
// as JSON, or both from the one run (the fuzz target).
enum class InfoFormat { kText, kJson, kBoth };
void PrintInfo(std::unique_ptr<GaugeSession> session, InfoFormat format);

// Parses a command line (the words after "gauge-host") and runs its command.
// Help and the version go to stdout (exit code 0). Bad input is thrown as
// HostError; `command` names the command it was for, when one was named.
int RunCommandLine(const std::vector<std::string>& words, std::string& command);

}  // namespace gauge::cli
