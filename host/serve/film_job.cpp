/*
 * Makes one film at a time on a worker thread. Start checks the order and reads the flight without
 * mutex_, then under it refuses if a film is being made, lets Clear join the old thread and delete
 * its folder, makes a fresh temporary folder, records the order and launches Make. state_ becomes
 * "making" only after the launch, while mutex_ is still held. Make writes frames through a writer
 * opened at the first frame and records its end state under mutex_. thread_mutex_ orders the joins
 * made by Clear and Cancel.
 */
#include "serve/film_job.h"

#include <stdlib.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "base/host_error.h"
#include "base/shown_text.h"
#include "panel/panel.h"
#include "panel/panel_film.h"
#include "render/encoded_film.h"
#include "render/film_writer.h"
#include "serve/gauge_stand.h"

namespace gauge::serve {
namespace {

// A film the stand makes, as `gauge-host panel` writes it (a PNG folder is
// no one file to hand over, so it is not offered).
struct Format {
  const char* key;
  const char* extension;
  const char* codec;  // a .mov's
  const char* type;   // MIME
  const char* name;   // for the user
};

constexpr Format kFormats[] = {
    {"mov", ".mov", "", "video/quicktime", "QuickTime Animation"},
    {"prores", ".mov", "prores", "video/quicktime", "ProRes 4444 in .mov"},
    {"webm", ".webm", "", "video/webm", "VP9 with alpha"},
    {"mp4", ".mp4", "", "video/mp4", "H.264"},
    {"webp", ".webp", "", "image/webp", "animated WebP"},
};

// A linear search; nullptr for an unknown key, which Start turns into a usage error.
const Format* FormatOf(const std::string& key) {
  for (const Format& format : kFormats)
    if (key == format.key) return &format;
  return nullptr;
}

// The film's name: the flight's stem in plain characters, and the format's ending.
std::string FilmName(const std::string& flight, const Format& format) {
  // The stem is cut to 80 characters before any character is replaced; e.g. "my climb.csv" becomes
  // "my_climb" and then "my_climb.mov", and an empty stem becomes "film".
  std::string stem = std::filesystem::path(flight).stem().string().substr(0, 80);
  for (char& c : stem)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.') c = '_';
  return (stem.empty() ? std::string("film") : stem) + format.extension;
}

// The bytes of every file in `folder` (the film and its temporary output).
uintmax_t FolderBytes(const std::string& folder) {
  uintmax_t bytes = 0;
  std::error_code error;
  // Error codes are used instead of exceptions, so a folder that cannot be listed gives 0.
  for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    if (entry.is_regular_file(error)) bytes += entry.file_size(error);
  return bytes;
}

// A number as %g writes it.
std::string Shown(double value) {
  char text[32];
  // snprintf truncates to the buffer rather than overflowing; %g keeps six significant digits,
  // e.g. 12.3456789 shows as "12.3457".
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// Thrown from the frame callback to leave PlayFilm at once; Make catches it apart from real
// errors, so no error text is kept.
struct Cancelled {};

}  // namespace

std::string FilmJob::Formats() {
  std::string text;
  // Each key with its name, joined by ", ", as the header's example shows.
  for (const Format& format : kFormats) text += std::string(text.empty() ? "" : ", ") + format.key + " (" + format.name + ")";
  return text;
}

FilmJob::~FilmJob() {
  // Raised before Clear, so a running Make throws Cancelled at its next frame and the join in
  // Clear returns.
  cancel_ = true;
  Clear();
}

void FilmJob::Clear() {
  {
    std::lock_guard lock(thread_mutex_);
    // thread_mutex_ keeps Clear and Cancel from joining the same thread at once.
    if (thread_.joinable()) thread_.join();
  }
  std::error_code ignored;
  // Removing the folder takes the film and any writer output with it; a removal error is ignored.
  if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  folder_.clear();
  path_.clear();
}

void FilmJob::RefuseWhileMaking() const {
  // Called with mutex_ held; frame_ is atomic because Make raises it without that lock.
  if (state_ == "making")
    throw RequestError(409, "a film is being made (frame " + std::to_string(frame_.load()) + " of " +
                                std::to_string(frames_) + "): wait for it, or cancel it with POST /api/film/cancel");
}

void FilmJob::Start(const PanelLayout& layout, const std::map<int32_t, double>& initial, const FlightOptions& options,
                    FilmOrder order) {
  {
    std::lock_guard lock(mutex_);
    // An early refusal, before the slow flight read; the lock is not held during the checks below.
    RefuseWhileMaking();
  }
  // What the page asked for, and the flight, checked while the last film
  // goes on being asked about.
  const Format* format = FormatOf(order.format);
  if (!format) throw HostError(ErrorKind::kUsage, "format must be " + Formats() + ", not " + QuotedText(order.format));
  // The file name's extension picks the encoding: "mov" and "prores" both give "film.mov" and
  // differ only in codec.
  const std::string path = std::string("film") + format->extension;
  if (layout.transparent && path == "film.mp4")
    throw HostError(ErrorKind::kUsage, "the panel is transparent: an MP4 is opaque; a .mov, .webm or .webp film keeps "
                                       "its alpha");
  // Only formats other than WebP are checked for an ffmpeg encoder.
  if (path != "film.webp") {
    // An encoding with zero size is asked for only to learn the encoder's name from the extension
    // and codec.
    const char* encoder = render::EncoderName(render::EncodingOf(path, {0, 0, {}, format->codec, std::nullopt}));
    if (!render::FfmpegHasEncoder(encoder))
      throw HostError(ErrorKind::kUsage, "this ffmpeg has no " + std::string(encoder) + " encoder, which a " +
                                             format->key + " film needs");
  }
  if (order.fps < 1 || order.fps > 60) throw HostError(ErrorKind::kUsage, "fps must lie from 1 to 60");
  // The stand stops a long read too (FlightOptions::stop).
  FlightProfile flight = ReadFlight(order.flight, order.file, options);
  const double end = flight.duration();
  const double from = order.from.value_or(0), to = order.to.value_or(end);
  // The negated test also refuses NaN; e.g. from 0 and to 120 on a 90 s flight fails on "to".
  for (const auto& [name, time] : {std::pair{"from", from}, std::pair{"to", to}})
    if (!(time >= 0 && time <= end))
      throw HostError(ErrorKind::kUsage, std::string(name) + " " + Shown(time) + " lies outside the flight, which lasts " +
                                             Shown(end) + " s");
  if (to < from) throw HostError(ErrorKind::kUsage, "to " + Shown(to) + " comes before from " + Shown(from));
  // The frame count taken from this timing is checked against the format's frame limit when it has
  // one.
  const FilmTiming timing{from, to, 1, {order.fps, 1}};
  const render::FilmKind& kind = *render::FilmKindOf(path);
  if (kind.max_frames && timing.Frames() > kind.max_frames)
    throw HostError(ErrorKind::kUsage, "the film would have " + std::to_string(timing.Frames()) + " frames, more than the " +
                                           std::to_string(kind.max_frames) + " a " + kind.name +
                                           " takes: film a shorter part, fewer frames a second, or another format");

  std::lock_guard lock(mutex_);
  // The second check, under the lock held to the end, so two Starts cannot both pass it.
  RefuseWhileMaking();  // another may have begun meanwhile
  // The state is not "making", so this joins a finished thread and deletes the last film; from
  // here no older film remains.
  Clear();
  // mkdtemp rewrites the trailing XXXXXX in place, which is why the string's own buffer is passed.
  std::string folder = (std::filesystem::temp_directory_path() / "gauge-stand-film-XXXXXX").string();
  if (!mkdtemp(folder.data())) {
    // Clear has already removed the last film, so a "done" state would point at nothing.
    state_ = "failed";  // the last film is gone
    error_ = "cannot make a folder for the film in " + std::filesystem::temp_directory_path().string();
    throw HostError(ErrorKind::kFile, error_);
  }
  folder_ = folder;
  path_ = folder + "/" + path;
  error_.clear();
  format_ = format->key;
  file_ = FilmName(order.file, *format);
  from_ = from;
  to_ = to;
  fps_ = order.fps;
  frames_ = timing.Frames();
  frame_ = 0;
  cancel_ = false;
  // Taken before thread_ is assigned, so Cancel cannot join it while it is being replaced.
  std::lock_guard thread_lock(thread_mutex_);
  // The lambda holds its own copy of the layout and initial values and takes the flight by move,
  // so the thread does not depend on the caller's objects once Start returns.
  thread_ = std::thread([this, layout, initial, flight = std::move(flight)]() mutable {
    Make(layout, initial, std::move(flight));
  });
  state_ = "making";  // the film's own end waits for mutex_, held until here
}

void FilmJob::Make(const PanelLayout& layout, const std::map<int32_t, double>& initial, FlightProfile flight) {
  std::string state = "done", error;
  // stopping_ may be null; either the job's cancel or the stand's stop ends the film.
  const auto stopped = [&] { return cancel_ || (stopping_ && *stopping_); };
  try {
    // These members were set by Start before the thread was launched and are read here without
    // mutex_.
    const Format& format = *FormatOf(format_);
    const render::FilmKind& kind = *render::FilmKindOf(path_);
    const FilmTiming timing{from_, to_, 1, {fps_, 1}};
    auto panel = Panel::Open(layout, initial);
    std::unique_ptr<render::FilmWriter> writer;
    PlayFilm(*panel, timing, [&](double time) { return flight.At(time); }, {}, 1.0,
             [&](int64_t frame, double, const render::Canvas& picture) {
               if (stopped()) throw Cancelled{};
               // The writer is opened at the first frame, since only then is the picture's size
               // known.
               if (!writer) writer = kind.open(path_, {picture.width, picture.height, timing.rate, format.codec});
               writer->AddChanged(picture, panel->changed());
               // Counts finished frames; after frame index 9 Status shows 10.
               frame_ = frame + 1;
               // The folder is measured only on frames 31, 63 and so on, to limit directory scans;
               // the limit of 1 << 30 bytes is shown as 1024 MB.
               if (frame % 32 == 31 && FolderBytes(folder_) > kMaxStandFilmBytes)
                 throw HostError(ErrorKind::kResourceLimit, "the film passed " + std::to_string(kMaxStandFilmBytes >> 20) +
                                                                " MB, the most the stand keeps: film a shorter part");
             });
    // A stop that arrives after the last frame still cancels rather than finishing the file.
    if (stopped()) throw Cancelled{};
    // A range that yields no frame reaches here with no writer opened.
    if (!writer) throw HostError(ErrorKind::kRender, "the film has no frame");
    writer->Finish();
  } catch (const Cancelled&) {
    state = "cancelled";
  } catch (const std::exception& e) {
    // An exception thrown while a stop was asked for counts as a cancel, and its text is dropped
    // below.
    state = stopped() ? "cancelled" : "failed";
    error = e.what();
  }
  // Nothing is left of a film that did not finish.
  std::error_code ignored;
  // Done before taking mutex_: state_ is still "making", so Start refuses and cannot clear folder_
  // meanwhile.
  if (state != "done") std::filesystem::remove_all(folder_, ignored);
  std::lock_guard lock(mutex_);
  state_ = state;
  // Only a failure keeps its text.
  error_ = state == "failed" ? error : "";
}

Json FilmJob::Status() const {
  std::lock_guard lock(mutex_);
  Json status = {{"state", state_}};
  // With no film started, only the state is reported.
  if (state_ == "none") return status;
  status["format"] = format_;
  status["file"] = file_;
  status["frame"] = frame_.load();
  status["frames"] = frames_;
  std::error_code error;
  // The size is read from the file on disk at each status request.
  if (state_ == "done") status["bytes"] = std::filesystem::file_size(path_, error);
  if (!error_.empty()) status["error"] = error_;
  return status;
}

bool FilmJob::Cancel() {
  {
    std::lock_guard lock(mutex_);
    // The flag is raised under mutex_, but the lock is released before joining, because Make takes
    // mutex_ to record its end.
    if (state_ != "making") return false;
    cancel_ = true;
  }
  std::lock_guard lock(thread_mutex_);
  // Returns once Make has removed its folder and recorded "cancelled".
  if (thread_.joinable()) thread_.join();
  return true;
}

std::optional<FilmJob::Done> FilmJob::Film() const {
  std::lock_guard lock(mutex_);
  if (state_ != "done") return std::nullopt;
  // format_ was set by Start from a kFormats key, so the lookup finds it.
  return Done{path_, file_, FormatOf(format_)->type};
}

}  // namespace gauge::serve
