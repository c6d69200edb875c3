// gauge-host live SOURCE [--fields a,b,c] [--column NAME=ID[*FACTOR]]...
//                 [--rate HZ] [--speed K] [--json] [--for S] [-o FILE.csv]
//   follows a live feed: on a terminal, one line updated in place with each
//   variable's value and source, sentences a second and the counts of
//   dropped and ignored sentences (a line a second to a log or a pipe);
//   with --json, a JSON object per update, at most 20 a second; with -o,
//   the feed recorded in the profile form. Runs until --for S seconds have
//   passed, a replayed log ends, or SIGINT/SIGTERM (which close the file).
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <thread>

#include "cli/command.h"
#include "cli/flight_options.h"
#include "cli/format.h"
#include "cli/live_options.h"
#include "cli/options.h"
#include "live/line_reader.h"
#include "live/live_input.h"
#include "live/live_json.h"
#include "live/live_recording.h"

namespace gauge::cli {
namespace {

using live::Clock;

// Shortest gaps between printed updates: JSON objects, the in-place terminal line, and lines
// written to a log or pipe. kPoll is how often the loop wakes to check the feed and the stop
// conditions.
constexpr auto kJsonGap = std::chrono::milliseconds(50);     // at most 20 objects a second
constexpr auto kTerminalGap = std::chrono::milliseconds(100);
constexpr auto kLogGap = std::chrono::seconds(1);
constexpr auto kPoll = std::chrono::milliseconds(5);

// Set only by the signal handlers, and atomic so the loop sees the change; the loop notices it
// within one kPoll.
std::atomic<bool> stop_asked{false};

struct LiveCommandOptions {
  std::string source, duration, output;
  LiveWords words;
  FlightOptions flight;
  bool json = false;
};

std::string CountsText(const std::map<std::string, uint64_t>& counts) {
  uint64_t total = 0;
  std::string names;
  // Sums all counts and lists them by name: {"bad checksum": 1} gives "1 (bad checksum 1)", and an
  // empty map gives "0".
  for (const auto& [name, count] : counts) total += count, names += (names.empty() ? "" : ", ") + name + " " + std::to_string(count);
  return std::to_string(total) + (names.empty() ? "" : " (" + names + ")");
}

// "74 = 1234.5 (PGRMZ pressure altitude) | ... | 12 sentences/s | dropped 1 (bad checksum 1) | ignored 0"
std::string StatusLine(const live::LiveSnapshot& s) {
  std::string line = s.source + " " + s.status;
  // A stale snapshot with an age of zero has received nothing yet.
  if (s.stale) line += s.age ? " (stale)" : " (nothing yet)";
  for (const live::LiveValue& v : s.values)
    line += " | " + std::to_string(v.id) + " = " + ShortText(v.value) + " (" + v.source + (v.stale ? ", stale" : "") + ")";
  char rate[32];
  std::snprintf(rate, sizeof rate, "%.1f", s.rate);
  return line + " | " + rate + " sentences/s | dropped " + CountsText(s.dropped) + " | ignored " + CountsText(s.ignored);
}

int RunLive(const LiveCommandOptions& o) {
  std::optional<double> duration;
  if (!o.duration.empty()) duration = Number(o.duration, "--for");
  if (duration && *duration <= 0) Usage("--for must be above 0 seconds");
  // The name must be longer than ".csv" itself, so "a.csv" is accepted and ".csv" is refused.
  if (!o.output.empty() && !(o.output.size() > 4 && o.output.ends_with(".csv")))
    Usage("-o " + o.output + ": the profile form is CSV; name the file *.csv");
  const live::LiveSource source = LiveSourceOf(o.source, o.words, o.flight);
  if (source.format == live::Format::kNmea && !o.flight.columns.empty())
    Usage("--column maps kv+udp and csv+udp names; NMEA sentences map by themselves");
  live::LiveFeed feed(source.text);
  const bool terminal = isatty(STDOUT_FILENO);
  live::LiveInput input(source, feed, [terminal](const std::string& line) {
    // On a terminal, "\r\x1b[K" first erases the in-place status line so a message does not run
    // into it.
    std::fprintf(stderr, "%s%s\n", terminal ? "\r\x1b[K" : "", line.c_str());
  });
  std::optional<live::LiveRecording> recording;
  if (!o.output.empty()) recording.emplace(o.output, live::SourceVariables(source));

  // The flag is reset before the handlers are installed, so an earlier run in the same process
  // cannot stop this one at once.
  stop_asked = false;
  std::signal(SIGINT, [](int) { stop_asked = true; });
  std::signal(SIGTERM, [](int) { stop_asked = true; });
  input.Start();
  const Clock::time_point start = Clock::now();
  // An hour back, so the first pass already satisfies the gap and shows a line immediately.
  Clock::time_point shown = start - std::chrono::hours(1);
  uint64_t sequence = 0;
  const auto gap = o.json ? std::chrono::duration_cast<Clock::duration>(kJsonGap)
                   : terminal ? std::chrono::duration_cast<Clock::duration>(kTerminalGap)
                              : std::chrono::duration_cast<Clock::duration>(kLogGap);
  for (bool last = false; !last;) {
    std::this_thread::sleep_for(kPoll);
    const Clock::time_point now = Clock::now();
    // The stop test comes before the snapshot, so the last pass still takes the latest data and,
    // passing the gap check, always prints.
    last = stop_asked || input.finished() ||
           (duration && std::chrono::duration<double>(now - start).count() >= *duration);
    const live::LiveSnapshot snapshot = feed.Snapshot(now);
    // The recording is fed before the gap check, so it does not depend on the display rate.
    if (recording && snapshot.sequence != sequence) recording->Take(snapshot);
    const bool news = snapshot.sequence != sequence;
    if (now - shown < gap && !last) continue;
    if (o.json) {
      // JSON prints only when the sequence has moved; the text line is reprinted even without
      // news.
      if (!news) continue;
      PrintJson(live::SnapshotJson(snapshot));
    } else {
      std::printf(terminal ? "\r\x1b[K%s" : "%s\n", StatusLine(snapshot).c_str());
    }
    std::fflush(stdout);
    shown = now;
    feed.Taken(snapshot.sequence);
    // The sequence advances only when something is shown, so the news and recording tests compare
    // against the last shown snapshot.
    sequence = snapshot.sequence;
  }
  // Ends the in-place line so the shell prompt starts on a new line.
  if (terminal && !o.json) std::printf("\n");
  if (recording) recording->Close();
  return 0;
}

std::function<int()> DefineLive(CLI::App& app) {
  auto o = std::make_shared<LiveCommandOptions>();
  app.add_option("SOURCE", o->source,
                 "nmea+tcp://HOST:PORT, nmea+udp://ADDR:PORT, nmea:FILE, kv+udp://ADDR:PORT or csv+udp://ADDR:PORT "
                 "(a listener's ADDR left out is 127.0.0.1)")
      ->type_name("")
      ->required();
  AddLiveOptions(app, o->words);
  AddFlightOptions(app, o->flight);
  AddJsonFlag(app, o->json);
  app.add_option("--for", o->duration, "stop after S seconds")->type_name("S");
  app.add_option("-o", o->output, "record the feed in the profile form (time_s and one column per variable id)")
      ->type_name("FILE.csv");
  return [o] { return RunLive(*o); };
}

}  // namespace

Command LiveCommand() {
  return {"live",
          "live SOURCE [--fields a,b,c] [--column NAME=ID[*FACTOR]]... [--rate HZ] [--speed K] [--json] [--for S] "
          "[-o FILE.csv]",
          "follow a live feed (NMEA over TCP or UDP, a replayed NMEA log, UDP name=value or CSV lines)",
          "live nmea+udp://:10110 --for 60 -o flight.csv",
          "one line updated in place: each variable's value and source, sentences a second, dropped and ignored "
          "counts (with --json, an object per update, at most 20 a second)",
          DefineLive};
}

}  // namespace gauge::cli
