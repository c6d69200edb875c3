/*
 * Picks the film writer for a path from a fixed table of kinds, and times each frame without
 * rounding adding up over the film.
 */
#include "render/film_writer.h"

#include <cctype>
#include <filesystem>

#include "render/encoded_film.h"
#include "render/webp_film.h"

namespace gauge::render {

int64_t FrameStartMs(int64_t n, const FrameRate& rate) {
  // Rounds n·1000·den/num to the nearest millisecond, halves up: at 30000/1001, frame 1 gives
  // 2032000 / 60000 = 33.
  return (2 * n * 1000 * rate.den + rate.num) / (2 * rate.num);
}

const std::vector<FilmKind>& FilmKinds() {
  static const std::vector<FilmKind> kinds = {
      {".webp", "WebP", 2000, true, OpenWebpFilm},
      {".mov", "QuickTime", 0, false, OpenMovFilm},
      {".webm", "WebM", 0, false, OpenWebmFilm},
      {"/", "PNG folder", 0, false, OpenPngFolder},
      {".mp4", "MP4", 0, false, OpenMp4Film},
  };
  return kinds;
}

const FilmKind* FilmKindOf(const std::string& path) {
  std::string extension = std::filesystem::path(path).extension().string();
  for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
  // A trailing slash names a PNG folder whatever its extension.
  if (!path.empty() && path.back() == '/') extension = "/";
  for (const FilmKind& kind : FilmKinds())
    if (path == "-" ? kind.to_stdout : extension == kind.extension) return &kind;
  return nullptr;
}

}  // namespace gauge::render
