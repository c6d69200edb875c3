#include "format.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace gauge::cli {

namespace {

// `value` printed as `format` says (short: at most 31 characters).
template <typename Value>
std::string Printed(const char* format, Value value) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

std::string Code(uint32_t value) { return Printed("0x%X", value); }
std::string Address(uint32_t value) { return Printed("0x%08X", value); }
std::string DoubleText(double value) { return Printed("%.17g", value); }
std::string ShortText(double value) { return Printed("%g", value); }

std::string DoubleBits(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, 8);
  return Printed("0x%016llx", static_cast<unsigned long long>(bits));
}

Json Number(double value) { return std::isfinite(value) ? Json(value) : Json(nullptr); }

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

Json CallJson(const ServiceCall& call) {
  Json args = Json::array();
  for (uint32_t a : call.args) args.push_back(Code(a));
  return {{"sequence", call.sequence}, {"slot", call.slot}, {"name", call.name}, {"table", call.table}, {"args", args}};
}

void PrintJson(const Json& json) {
  // Module text may hold any bytes: replaced, not thrown, where not UTF-8.
  std::printf("%s\n", json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
}

}  // namespace gauge::cli
