#include "cli/format.h"

#include <cstdio>

namespace gauge::cli {
namespace {

// `value` printed as `format` says (short: at most 31 characters).
std::string Printed(const char* format, double value) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

std::string DoubleText(double value) { return Printed("%.17g", value); }
std::string ShortText(double value) { return Printed("%g", value); }

std::string CallText(const ServiceCall& call) {
  // Appended, not "#" + ...: GCC 12 warns falsely (-Wrestrict) on a literal
  // put in front of a temporary string.
  std::string text = "#";
  text.append(std::to_string(call.sequence)).append(" ").append(call.name).append("(");
  for (size_t i = 0; i < call.args.size(); ++i) {
    if (i) text += ", ";
    text += Code(call.args[i]);
  }
  text += ")";
  if (call.table) text += " [table " + std::to_string(call.table) + "]";
  return text;
}

void PrintJson(const Json& json) { std::printf("%s\n", JsonText(json).c_str()); }

void ResultWarnings::Note(const GaugeSession& session) {
  for (const std::string& line : session.result_warnings())
    if (seen_.insert(line).second) lines_.push_back(line);
}

void ResultWarnings::Say() const {
  for (const std::string& line : lines_) std::fprintf(stderr, "warning: %s\n", line.c_str());
}

}  // namespace gauge::cli
