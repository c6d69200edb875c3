/*
 * Merges an NMEA feed's pieces of a fix into the host's variables. Add keeps each part's latest
 * value with its sentence and arrival time, and samples altitudes per part and sentence for a
 * rate. Values, called at draw time, picks each variable's fresh parts with Choose and builds one
 * FlightFix. It maps that fix through MapFix and labels each result with its source, age and
 * staleness.
 */
#include "live/live_mapping.h"

#include <algorithm>

#include "driver/known_variables.h"

namespace gauge::live {
namespace {


}  // namespace

const std::vector<int32_t>& NmeaVariables() {
  static const std::vector<int32_t> ids = {kAirspeedVariable, kVerticalSpeedVariable, kAltitudeVariable,
                                           kAltitudeUnitsVariable};
  return ids;
}

// Of a variable's parts, those fresh; when none is, the latest alone, stale.
struct FixMerger::Chosen {
  std::vector<Part> parts;
  bool stale = false;
};

// Returns the parts kept within kFresh seconds of now, in list order. If none is fresh, it returns
// the most recently kept part alone, marked stale (pressure altitude 5 s old and GNSS 7 s old give
// pressure, stale). If no part was ever kept, it returns nothing.
FixMerger::Chosen FixMerger::Choose(std::initializer_list<Part> parts, Clock::time_point now) const {
  Chosen chosen;
  for (const Part p : parts)
    if (parts_[p] && Seconds(now - parts_[p]->at) <= kFresh) chosen.parts.push_back(p);
  if (!chosen.parts.empty()) return chosen;
  std::optional<Part> latest;
  for (const Part p : parts)
    if (parts_[p] && (!latest || parts_[p]->at > parts_[*latest]->at)) latest = p;
  if (latest) chosen.parts.push_back(*latest), chosen.stale = true;
  return chosen;
}

void FixMerger::Sample(Part part, const std::string& sentence, std::optional<double> altitude, double feed_time) {
  if (!altitude) return;
  // One history per part and sentence, so a rate never mixes two sources.
  std::deque<std::pair<double, double>>& samples = altitudes_[{part, sentence}];
  if (!samples.empty() && feed_time < samples.back().first) samples.clear();  // a log played again
  // The newest slot is overwritten while it lies within kSampleSpacing of the sample before it:
  // 1.00 and 1.05, then 1.08, leave 1.00 and 1.08. The front is then trimmed while the second
  // sample is kRateWindow or more back, keeping at least two.
  if (samples.size() >= 2 && feed_time - samples[samples.size() - 2].first < kSampleSpacing) samples.pop_back();
  samples.emplace_back(feed_time, *altitude);
  while (samples.size() > 2 && feed_time - samples[1].first >= kRateWindow) samples.pop_front();
}

bool FixMerger::Add(const NmeaFix& read, double feed_time, Clock::time_point at) {
  const FlightFix& fix = read.fix;
  bool any = false;
  const auto keep = [&](Part part, std::optional<double> value) {
    if (value) parts_[part] = Kept{*value, read.sentence, at}, any = true;
  };
  keep(kPressureAltitude, fix.pressure_altitude);
  keep(kIndicated, fix.indicated_airspeed);
  keep(kPressureAirspeed, read.pressure_airspeed);
  keep(kTrue, fix.true_airspeed);
  keep(kVario, read.vario);
  Sample(kPressureAltitude, read.sentence, fix.pressure_altitude, feed_time);
  if (fix.valid) {
    keep(kGnssAltitude, fix.gnss_altitude);
    keep(kGround, fix.ground_speed);
    Sample(kGnssAltitude, read.sentence, fix.gnss_altitude, feed_time);
  }
  return any;
}

std::vector<LiveValue> FixMerger::Values(Clock::time_point now) const {
  FlightFix fix;
  std::optional<Part> indicated;  // the part that gave fix.indicated_airspeed
  const Chosen altitude = Choose({kPressureAltitude, kGnssAltitude}, now);
  const Chosen airspeed = Choose({kIndicated, kPressureAirspeed, kTrue, kGround}, now);
  for (const Part p : altitude.parts) (p == kPressureAltitude ? fix.pressure_altitude : fix.gnss_altitude) = parts_[p]->value;
  // Parts come in list order, so a fresh kIndicated wins over kPressureAirspeed for the indicated
  // airspeed; MapFix then picks among indicated, true and ground speed and reports which one it
  // used.
  for (const Part p : airspeed.parts) {
    const double value = parts_[p]->value;
    if (p == kTrue) fix.true_airspeed = value;
    else if (p == kGround) fix.ground_speed = value;
    else if (!indicated) fix.indicated_airspeed = value, indicated = p;
  }
  // The altitude MapFix prefers, and its samples for the rate.
  std::optional<Part> shown;
  // Pressure altitude when it was chosen, otherwise GNSS altitude.
  if (!altitude.parts.empty()) shown = fix.pressure_altitude ? kPressureAltitude : kGnssAltitude;
  // This entry is present because Add samples every altitude it keeps, under the same sentence it
  // keeps with it.
  const std::deque<std::pair<double, double>>* samples = shown ? &altitudes_.at({*shown, parts_[*shown]->sentence}) : nullptr;
  // A rate needs samples at two feed times: 10.0 and 14.2 give one, a single sample does not.
  const bool rate = samples && samples->back().first > samples->front().first;
  const auto sampled = [](const std::pair<double, double>& sample) {  // for the rate alone
    FlightFix f;
    f.time = sample.first, f.pressure_altitude = sample.second;
    return f;
  };
  // The sentence's own vario while fresh, else the rate while the altitude
  // is fresh, else the later of the two, held.
  const Chosen vario = Choose({kVario}, now);
  // The vario is used when it is fresh, when there is no rate, or when both are stale and the
  // vario came no earlier than the altitude. A vario 5 s old with an altitude 1 s old takes the
  // rate; a vario 5 s old with an altitude 8 s old takes the vario.
  const bool measured = !vario.parts.empty() &&
                        (!vario.stale || !rate || (altitude.stale && parts_[kVario]->at >= parts_[*shown]->at));
  // The first and last altitude samples are the two fixes MapFix takes the rate between; without a
  // rate, the fix itself is passed for both.
  const HostFix host = MapFix(fix, rate ? sampled(samples->front()) : fix, rate ? sampled(samples->back()) : fix, 0,
                              measured ? std::optional(parts_[kVario]->value) : std::nullopt);

  std::vector<LiveValue> values;
  const auto add = [&](int32_t id, double value, Part part, const std::string& source, bool stale) {
    // The age is measured from the part's arrival and never falls below 0.
    values.push_back({id, value, source, std::max(0.0, Seconds(now - parts_[part]->at)), stale});
  };
  const auto said = [&](Part part, const char* what) { return parts_[part]->sentence + " " + what; };
  switch (host.airspeed_source) {
    case AirspeedSource::kIndicated:
      add(kAirspeedVariable, host.airspeed, *indicated,
          said(*indicated, *indicated == kIndicated ? "IAS" : "IAS from dynamic pressure"), airspeed.stale);
      break;
    case AirspeedSource::kTrue:
      add(kAirspeedVariable, host.airspeed, kTrue, said(kTrue, "true airspeed"), airspeed.stale);
      break;
    case AirspeedSource::kGroundReported:
      add(kAirspeedVariable, host.airspeed, kGround, said(kGround, "ground speed"), airspeed.stale);
      break;
    default: break;  // no part gives an airspeed (a live feed has no positions to take it between)
  }
  if (measured) add(kVerticalSpeedVariable, host.vertical_speed, kVario, said(kVario, "vario × 195"), vario.stale);
  else if (rate) add(kVerticalSpeedVariable, host.vertical_speed, *shown, "altitude's rate over 4 s × 195", altitude.stale);
  // The altitude is always given in metres, so the units variable is set along with it.
  if (shown) {
    const std::string what = *shown == kPressureAltitude ? "pressure altitude" : "GNSS altitude";
    add(kAltitudeVariable, host.altitude, *shown, said(*shown, what.c_str()), altitude.stale);
    add(kAltitudeUnitsVariable, kAltitudeUnitsMetres, *shown, "set to 2 (metres)", altitude.stale);
  }
  return values;
}

}  // namespace gauge::live
