// Films written frame by frame, never held whole: through ffmpeg fed raw
// RGBA on a pipe (QuickTime Animation or ProRes 4444 in .mov, VP9 with alpha
// in .webm, H.264 in .mp4, or the frames laid onto a camera clip in an MP4),
// or as a folder of numbered PNGs. Each is written under a temporary name
// beside its own and renamed when finished; a film abandoned (destroyed
// unfinished) or failed leaves nothing behind. ffmpeg reads a frame from our
// pages (its pipe is handed them, not a copy) while the next one is drawn;
// of a frame added with what changed, only that is converted again. PNGs
// are written by a thread of their own, a few frames queued.
#pragma once

#include <memory>
#include <string>

#include "render/film_writer.h"

namespace gauge::render {

// What ffmpeg makes of the frames.
enum class Encoding {
  kH264,     // .mp4: libx264, yuv420p (an odd side padded), index first; over a clip, -crf 18
  kQtrle,    // .mov: QuickTime Animation, argb, lossless
  kProres,   // .mov --codec prores: ProRes 4444 (prores_ks), yuva444p10le
  kVp9Alpha  // .webm: libvpx-vp9, yuva420p
};

// The ffmpeg encoder an encoding needs ("qtrle", "libvpx-vp9").
const char* EncoderName(Encoding encoding);
// The encoding of a film at `path` in `format` (its ending and codec).
Encoding EncodingOf(const std::string& path, const FilmFormat& format);
// Whether this ffmpeg (on PATH) has the encoder: `ffmpeg -encoders`, asked once.
bool FfmpegHasEncoder(const std::string& encoder);

// The FilmKinds' openers. Each throws HostError (kFile) when ffmpeg is
// missing or cannot start, or the folder cannot be made.
std::unique_ptr<FilmWriter> OpenMp4Film(const std::string& path, const FilmFormat& format);
std::unique_ptr<FilmWriter> OpenMovFilm(const std::string& path, const FilmFormat& format);
std::unique_ptr<FilmWriter> OpenWebmFilm(const std::string& path, const FilmFormat& format);
// 000001.png, 000002.png, ... in the folder `path` (a new or empty one).
std::unique_ptr<FilmWriter> OpenPngFolder(const std::string& path, const FilmFormat& format);

}  // namespace gauge::render
