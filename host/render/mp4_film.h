// H.264 films in an MP4 file through Debian's ffmpeg: frames go to it raw
// (RGBA, top row first) on a pipe as they come, and it encodes them as
// yuv420p, an odd width or height padded by one row or column, the index at
// the front (+faststart) so that a player starts before the whole file is
// there. An abandoned film stops ffmpeg and removes its file.
#pragma once

#include "render/film_writer.h"

namespace gauge::render {

// Starts ffmpeg (found on PATH) writing `path`. Throws HostError (kFile)
// when there is no ffmpeg or it cannot start.
std::unique_ptr<FilmWriter> OpenMp4Film(const std::string& path, const FilmFormat& format);

}  // namespace gauge::render
