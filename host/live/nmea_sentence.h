// One NMEA 0183 sentence read as glide computers read it, into the neutral
// form of a fix (FlightFix, as a flight recorder's fix is read) and beside
// it what such a fix does not carry; live_mapping.h merges the parts and
// maps them to host variables.
//
// A sentence is `$ADDRESS,field,...*HH`: HH, when given, is the XOR of the
// bytes between `$` and `*` in hex, and a wrong one drops the sentence; one
// without it is taken. Lines longer than kMaxLine, holding bytes outside
// printable ASCII, or not starting with `$` are dropped. RMC and GGA are
// read from the GP, GN and GL talkers; PGRMZ, LXWP0, POV and LK8EX1 as
// they are; every other sentence is ignored by its name.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "flight/flight_fix.h"

namespace gauge::live {

constexpr size_t kMaxLine = 200;  // NMEA allows 82; devices send more

// What one sentence says; a field left empty (or "not available") is absent.
struct NmeaFix {
  std::string sentence;          // "RMC", "GGA", "PGRMZ", "LXWP0", "POV", "LK8EX1"
  std::optional<double> clock;   // UTC, seconds of the day (RMC, GGA)
  // valid: RMC status A, GGA fix quality above 0. Pressure altitude
  // (PGRMZ, LXWP0, LK8EX1), GNSS altitude above mean sea level (GGA),
  // indicated airspeed (LXWP0), true airspeed (POV S), ground speed (RMC).
  FlightFix fix;
  std::optional<double> vario;              // m/s, the sentence's own (LXWP0's last reading, POV E, LK8EX1)
  std::optional<double> pressure_airspeed;  // km/h, indicated, from POV Q's dynamic pressure
  std::optional<double> static_pressure;    // hPa (POV P), Pa / 100 (LK8EX1)
  size_t bad_numbers = 0;  // fields that should have held a number and did not
};

enum class LineVerdict { kRead, kIgnored, kEmpty, kTooLong, kGarbage, kBadChecksum, kTooShort };

struct SentenceResult {
  LineVerdict verdict = LineVerdict::kEmpty;
  std::string name;  // the sentence's address as sent ("GPGSV"), for an ignored one
  NmeaFix read;      // when read
};

// A line of a feed (without its line break) that is too long or holds
// bytes outside printable ASCII: kTooLong or kGarbage; else kRead.
LineVerdict CheckLine(std::string_view line);

// Why a line was dropped, as the counts name it ("bad checksum").
const char* DropReason(LineVerdict verdict);

SentenceResult ReadSentence(std::string_view line);

}  // namespace gauge::live
