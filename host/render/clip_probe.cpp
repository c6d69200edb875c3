/*
 * Turns ffprobe's JSON about a camera clip into ClipFacts, refusing what it cannot use with a
 * HostError that names the file. ProbeClip runs ffprobe as a child process, waits for it, and
 * hands what it printed to ClipFactsFromProbe. That picks the first video stream, checks its size,
 * reads its frame rate through ParseFrameRate, and counts its frames from nb_frames or from a
 * duration times the rate. The creation time comes from the container's tags first, then the
 * stream's.
 */
#include "render/clip_probe.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "base/host_error.h"
#include "render/child_process.h"

namespace gauge::render {
namespace {

using nlohmann::json;

// Every refusal here is a kFormat error whose message starts with the file name.
[[noreturn]] void Refuse(const std::string& file, const std::string& why) {
  throw HostError(ErrorKind::kFormat, file + ": " + why);
}

// A string field of `object` (ffprobe writes numbers as strings), or "".
std::string Field(const json& object, const char* key) {
  // A value of any other type, such as a number, counts as absent.
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A positive decimal from ffprobe ("3.003000"), or NaN.
double Seconds(const std::string& text) {
  if (text.empty() || text == "N/A") return NAN;
  size_t used = 0;
  try {
    // The whole text must be used, so "3.0s" gives NaN, as do zero, negatives and infinities; stod
    // throws on text with no number or one out of range.
    const double value = std::stod(text, &used);
    return used == text.size() && value > 0 && std::isfinite(value) ? value : NAN;
  } catch (const std::exception&) {
    return NAN;
  }
}

std::string CreationTime(const json& object) {
  const auto tags = object.find("tags");
  // Empty when there is no tags object or no string creation_time in it.
  return tags != object.end() && tags->is_object() ? Field(*tags, "creation_time") : std::string();
}

}  // namespace

bool ParseFrameRate(const std::string& text, FrameRate& rate) {
  const size_t slash = text.find('/');
  const std::string num = text.substr(0, slash), den = slash == std::string::npos ? "1" : text.substr(slash + 1);
  const auto whole = [](const std::string& s, int64_t& value) {
    // Each side must be 1 to 9 plain digits, so stoll cannot overflow and no sign, space or
    // decimal point passes; text without a slash has denominator 1.
    if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string::npos) return false;
    value = std::stoll(s);
    return true;
  };
  FrameRate r;
  if (!whole(num, r.num) || !whole(den, r.den) || r.num == 0 || r.den == 0) return false;
  if (!(r.value() <= 240)) return false;
  // `rate` changes only when every check passes.
  rate = r;
  return true;
}

ClipFacts ClipFactsFromProbe(const std::string& probe_json, const std::string& file) {
  // With exceptions off, bad JSON gives a discarded value instead of throwing.
  const json probe = json::parse(probe_json, nullptr, false);
  if (probe.is_discarded() || !probe.is_object()) Refuse(file, "ffprobe's answer about it is not JSON");
  const json* video = nullptr;
  ClipFacts facts;
  facts.file = file;
  if (const auto streams = probe.find("streams"); streams != probe.end() && streams->is_array())
    for (const json& stream : *streams) {
      // Non-object entries are skipped; only the first video stream is kept, and any audio stream
      // sets `audio`.
      if (!stream.is_object()) continue;
      const std::string type = Field(stream, "codec_type");
      if (type == "video" && !video) video = &stream;
      if (type == "audio") facts.audio = true;
    }
  if (!video) Refuse(file, "no video stream in it");
  const auto side = [&](const char* key) {
    const auto it = video->find(key);
    // A missing or non-integer size reads as 0, which the range check refuses.
    return it != video->end() && it->is_number_integer() ? it->get<int64_t>() : int64_t{0};
  };
  const int64_t width = side("width"), height = side("height");
  if (width < 1 || height < 1 || width > kMaxClipSide || height > kMaxClipSide)
    Refuse(file, "its video is " + std::to_string(width) + " x " + std::to_string(height) +
                     " pixels: a clip must be 1 to " + std::to_string(kMaxClipSide) + " on either side");
  facts.width = static_cast<int>(width);
  facts.height = static_cast<int>(height);
  // avg_frame_rate is tried only when r_frame_rate does not parse; the refusal quotes
  // r_frame_rate.
  if (!ParseFrameRate(Field(*video, "r_frame_rate"), facts.rate) &&
      !ParseFrameRate(Field(*video, "avg_frame_rate"), facts.rate))
    Refuse(file, "its video has no frame rate from above 0 to 240 (ffprobe says r_frame_rate " +
                     Field(*video, "r_frame_rate") + ")");
  // A missing format gives an empty object, but a present one may be of any type, hence the
  // is_object checks.
  const json format = probe.value("format", json::object());
  const std::string counted = Field(*video, "nb_frames");
  // nb_frames counts only as 1 to 11 plain digits, keeping stoll in range; otherwise a duration
  // times the rate is rounded: 3.003 s at 30000/1001 gives 90.
  if (!counted.empty() && counted.size() < 12 && counted.find_first_not_of("0123456789") == std::string::npos) {
    facts.frames = std::stoll(counted);
  } else {
    double duration = Seconds(Field(*video, "duration"));
    if (std::isnan(duration) && format.is_object()) duration = Seconds(Field(format, "duration"));
    if (std::isnan(duration)) Refuse(file, "ffprobe gives neither its frame count nor its duration");
    // A product that is not finite, or is 1e15 or more, becomes kMaxClipFrames + 1 so the check
    // below refuses it.
    facts.frames = std::isfinite(duration * facts.rate.value()) && duration * facts.rate.value() < 1e15
                       ? std::llround(duration * facts.rate.value())
                       : kMaxClipFrames + 1;
  }
  // Zero reaches here from nb_frames "0" or a duration that rounds to no frames.
  if (facts.frames < 1 || facts.frames > kMaxClipFrames)
    Refuse(file, "its video has " + std::to_string(facts.frames) + " frames: a clip takes 1 to " +
                     std::to_string(kMaxClipFrames));
  facts.creation_time = format.is_object() ? CreationTime(format) : "";
  if (facts.creation_time.empty()) facts.creation_time = CreationTime(*video);
  return facts;
}

ClipFacts ProbeClip(const std::string& file) {
  ChildProcess ffprobe;
  std::string error;
  // "file:" keeps a name with a colon, or one that starts with a dash, a file name.
  if (!ffprobe.Start({"ffprobe", "-v", "error", "-show_streams", "-show_format", "-of", "json", "file:" + file}, false,
                     error))
    throw HostError(ErrorKind::kFile, file + ": " + error);
  // Any exit but status 0 is a refusal quoting ffprobe's last line of standard error.
  if (!ffprobe.Wait()) Refuse(file, "ffprobe cannot read it: " + ffprobe.LastComplaint());
  return ClipFactsFromProbe(ffprobe.Printed(), file);
}

}  // namespace gauge::render
