// A camera clip's facts as ffprobe reports them: its picture size, frame
// rate, length, whether it carries sound, and when the camera says it
// started (the `creation_time` tag of the container or the video stream).
#pragma once

#include <cstdint>
#include <string>

#include "render/film_writer.h"

namespace gauge::render {

// The most frames a clip may have (a day at 60 frames a second), and its
// largest side: a clip claiming more is refused rather than believed.
inline constexpr int64_t kMaxClipFrames = 24LL * 3600 * 60;
inline constexpr int kMaxClipSide = 8192;

struct ClipFacts {
  std::string file;
  int width = 0, height = 0;
  FrameRate rate;
  int64_t frames = 0;
  bool audio = false;
  std::string creation_time;  // as tagged ("2025-06-20T11:47:03.000000Z"), empty when untagged
};

// "30000/1001" or "25": a rate above 0 and at most 240 frames a second;
// false for anything else ("0/0", "abc", "1/0").
bool ParseFrameRate(const std::string& text, FrameRate& rate);

// The facts from ffprobe's JSON (-show_streams -show_format -of json): the
// first video stream's size and rate, its frame count (nb_frames, or its
// duration, or the container's, times the rate). Throws HostError with one
// line naming `file`: no video stream, a size, rate or length it cannot use.
ClipFacts ClipFactsFromProbe(const std::string& probe_json, const std::string& file);

// Runs ffprobe on `file`. Throws HostError: no ffprobe, a file it cannot
// read (with its own last line), and every refusal of ClipFactsFromProbe.
ClipFacts ProbeClip(const std::string& file);

}  // namespace gauge::render
