// H.264 video in an MP4 file through Debian's ffmpeg: frames go to it raw
// (RGBA, top row first) on a pipe, and it encodes them as yuv420p, an odd
// width or height padded by one row or column, the index at the front
// (+faststart) so that a player starts before the whole file is there.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>

#include "canvas.h"

namespace gauge::render {

class Mp4Video {
 public:
  Mp4Video() = default;
  ~Mp4Video();  // a video not finished is abandoned: ffmpeg stopped, the file removed
  Mp4Video(const Mp4Video&) = delete;
  Mp4Video& operator=(const Mp4Video&) = delete;

  // Starts ffmpeg (found on PATH) writing `path`. False, with `error`, when
  // there is no ffmpeg or it cannot start.
  bool Start(const std::string& path, int width, int height, int fps, std::string& error);
  // Adds the next frame (of the started size); false, with `error` (what
  // ffmpeg said), when ffmpeg has stopped.
  bool Add(const Canvas& frame, std::string& error);
  // Ends the input and waits for ffmpeg; false, with `error`, when it failed.
  bool Finish(std::string& error);

 private:
  std::string FfmpegSaid() const;
  bool Stop(std::string& error);

  std::string path_;
  int width_ = 0, height_ = 0;
  pid_t pid_ = -1;
  int input_ = -1;            // our end of ffmpeg's standard input
  std::FILE* said_ = nullptr;  // ffmpeg's standard error, in a temporary file
};

}  // namespace gauge::render
