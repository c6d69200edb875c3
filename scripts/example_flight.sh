#!/usr/bin/env bash
# Writes the example flight, docs/flight/circuit.igc: the circuit of
# docs/serve/circuit_profile.csv as an IGC file, one fix a second. The
# aircraft flies a left-hand circuit from a field 120 m above sea level: it
# takes off heading west, turns 90 degrees left at 3 degrees a second at 150 s
# (crosswind), 200 s (downwind), 330 s (base) and 420 s (final). Its ground
# speed is the profile's airspeed (no wind); the pressure altitude is the
# field's plus the profile's height, the GNSS altitude 38 m above that; the
# I record declares an IAS extension in km/h. The flight starts at 23:55:00
# UTC, so it passes midnight.
#
#   scripts/example_flight.sh [OUT.igc]   (default docs/flight/circuit.igc; - for standard output)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/docs/flight/circuit.igc}
[ "$out" = - ] && out=/dev/stdout

awk -F, '
function round(x) { return x < 0 ? -int(-x + 0.5) : int(x + 0.5) }
# DD(D)MMmmm and the hemisphere letter of an angle in degrees.
function angle(value, digits, positive, negative,   a, degrees, thousandths) {
  a = value < 0 ? -value : value
  degrees = int(a)
  thousandths = round((a - degrees) * 60000)
  if (thousandths == 60000) { degrees++; thousandths = 0 }
  return sprintf("%0" digits "d%05d%s", degrees, thousandths, value < 0 ? negative : positive)
}
BEGIN {
  pi = atan2(0, -1); radius = 6371000; field = 120; geoid = 38
  lat = 46 + 50 / 60; lon = 1 + 40 / 60; heading = 270; start = 23 * 3600 + 55 * 60
  turns["150"] = turns["200"] = turns["330"] = turns["420"] = 1
  print "AXGHcircuit written by scripts/example_flight.sh from docs/serve/circuit_profile.csv"
  print "HFDTE311226"
  print "HFGTYGLIDERTYPE:a circuit for the gauges"
  print "HFDTM100GPSDATUM:WGS-1984"
  print "I013638IAS"
}
NR == 1 { next }
{
  t = $1 + 0; knots = $2 + 0; height = $3 + 0
  if (t in turns) turning = 30
  clock = (start + t) % 86400
  printf "B%02d%02d%02d%s%sA%05d%05d%03d\n", int(clock / 3600), int(clock % 3600 / 60), clock % 60,
    angle(lat, 2, "N", "S"), angle(lon, 3, "E", "W"), round(field + height), round(field + height + geoid),
    round(knots * 1.852)
  # One second on: a turn of 3 degrees left while turning, then the distance flown.
  if (turning > 0) { heading = (heading + 357) % 360; turning-- }
  metres = knots * 1852 / 3600
  lat += metres * cos(heading * pi / 180) / radius * 180 / pi
  lon += metres * sin(heading * pi / 180) / (radius * cos(lat * pi / 180)) * 180 / pi
}
# A recorder closes its file with the G record, its signature; this file is not signed.
END { print "GUNSIGNEDEXAMPLE" }
' "$root/docs/serve/circuit_profile.csv" >"$out"
