// The runner script: the operations, one a line, that verify sends to the
// native runner (under Wine) and plays itself in the stand-in host, so that
// the two answers can be compared line by line. This is the one place that
// says how a line reads: its words, its numbers, and each operation's form.
//
//   load PATH | record RVA SIZE | set ID BITS | control WORD
//   routine NAME [VALUE] | evaluate | click X Y | inputs N | unload
//   sweep value FUNC RECORD IDS | sweep real FUNC
//   time value FUNC RECORD XBITS | time real FUNC XBITS | time mouse FUNC X Y
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace runner_script {

enum class Operation { kLoad, kRecord, kSet, kControl, kRoutine, kEvaluate, kClick, kInputs, kSweep, kTime, kUnload,
                       kUnknown };

inline constexpr char kSweepUsage[] = "usage: sweep value FUNC RECORD IDS | sweep real FUNC";
inline constexpr char kTimeUsage[] = "usage: time value FUNC RECORD XBITS | time real FUNC XBITS | time mouse FUNC X Y";

// The words of a line, split at spaces.
inline std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  for (size_t i = 0; i < line.size();) {
    while (i < line.size() && line[i] == ' ') ++i;
    const size_t start = i;
    while (i < line.size() && line[i] != ' ') ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

// Word `i` as a number (hex with 0x, else decimal); 0 when it is missing.
inline uint32_t Number(const std::vector<std::string>& words, size_t i) {
  return i < words.size() ? uint32_t(std::strtoul(words[i].c_str(), nullptr, 0)) : 0;
}

// A double from its 64 bits in hex, as the answers write it.
inline double BitsValue(const std::string& text) {
  const uint64_t bits = std::strtoull(text.c_str(), nullptr, 0);
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// A sweep's host variable ids, "61,74" ("-" for none).
inline std::vector<int32_t> Ids(const std::string& text) {
  std::vector<int32_t> ids;
  for (const char* p = text.c_str(); *p && *p != '-';) {
    char* end;
    ids.push_back(int32_t(std::strtol(p, &end, 0)));
    if (end == p) break;
    p = *end == ',' ? end + 1 : end;
  }
  return ids;
}

// Which operation a line's words are, when they have its form; sweep and
// time check their own forms (their usage lines above).
inline Operation OperationOf(const std::vector<std::string>& w) {
  if (w.empty()) return Operation::kUnknown;
  const std::string& op = w[0];
  const size_t n = w.size();
  if (op == "load" && n >= 2) return Operation::kLoad;
  if (op == "record" && n == 3) return Operation::kRecord;
  if (op == "set" && n == 3) return Operation::kSet;
  if (op == "control" && n == 2) return Operation::kControl;
  if (op == "routine" && n >= 2) return Operation::kRoutine;
  if (op == "evaluate") return Operation::kEvaluate;
  if (op == "click" && n == 3) return Operation::kClick;
  if (op == "inputs") return Operation::kInputs;
  if (op == "sweep") return Operation::kSweep;
  if (op == "time" && n >= 2) return Operation::kTime;
  if (op == "unload") return Operation::kUnload;
  return Operation::kUnknown;
}

// A sweep's form: "value" with FUNC RECORD IDS, or "real" with FUNC.
inline bool IsValueSweep(const std::vector<std::string>& w) { return w.size() == 5 && w[1] == "value"; }
inline bool IsSweep(const std::vector<std::string>& w) {
  return IsValueSweep(w) || (w.size() == 3 && w[1] == "real");
}

}  // namespace runner_script
