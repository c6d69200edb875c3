// Camera clips made here with ffmpeg (its testsrc2 picture, a creation_time
// tag, a tone for the sound), and films decoded back to RGBA frames with
// ffmpeg, for the film tests. No clip comes from anywhere else.
#pragma once

#include <string>
#include <vector>

#include "host_test_support.h"
#include "render/canvas.h"

namespace gauge::test {

struct TestClip {
  std::string size = "320x240";
  std::string rate = "30";
  double seconds = 2;
  std::string creation_time;  // empty: untagged
  bool tone = true;
  std::string extension = ".mp4";
};

// Makes the clip at `path` (H.264 and AAC in .mp4, VP9 and Opus in .webm).
inline void MakeClip(const std::string& path, const TestClip& clip = {}) {
  const std::string seconds = std::to_string(clip.seconds);
  std::string command = "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=" + clip.size +
                        ":rate=" + clip.rate + ":duration=" + seconds;
  if (clip.tone) command += " -f lavfi -i sine=frequency=440:sample_rate=48000:duration=" + seconds;
  if (!clip.creation_time.empty()) command += " -metadata creation_time=" + clip.creation_time;
  command += clip.extension == ".webm" ? " -c:v libvpx-vp9 -deadline realtime -c:a libopus"
                                       : " -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac";
  const CommandResult made = RunShell(command + " " + ShellQuote(path));
  if (made.exit_code != 0) ADD_FAILURE() << "cannot make the test clip: " << made.err;
}

// Every frame of the video in `path` as straight RGBA, decoded by ffmpeg
// (with `decoder` when given: VP9's alpha needs libvpx-vp9).
inline std::vector<std::vector<uint8_t>> DecodedFrames(const std::string& path, int width, int height,
                                                        const std::string& decoder = "") {
  const std::string raw = ScratchPath("decoded.rgba");
  const CommandResult run = RunShell("ffmpeg -hide_banner -loglevel error -y " +
                                     (decoder.empty() ? "" : "-c:v " + decoder + " ") + "-i " + ShellQuote(path) +
                                     " -f rawvideo -pix_fmt rgba " + ShellQuote(raw));
  std::vector<std::vector<uint8_t>> frames;
  if (run.exit_code != 0) {
    ADD_FAILURE() << "ffmpeg cannot decode " << path << ": " << run.err;
    return frames;
  }
  const std::vector<uint8_t> bytes = ReadBytes(raw);
  const size_t size = size_t(width) * height * 4;
  for (size_t at = 0; at + size <= bytes.size(); at += size) frames.emplace_back(bytes.begin() + at, bytes.begin() + at + size);
  return frames;
}

}  // namespace gauge::test
