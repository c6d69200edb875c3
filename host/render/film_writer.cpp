#include "render/film_writer.h"

#include <cctype>
#include <filesystem>

#include "render/mp4_film.h"
#include "render/webp_film.h"

namespace gauge::render {

int64_t FrameStartMs(int64_t n, int fps) { return (2 * n * 1000 + fps) / (2 * int64_t{fps}); }

const std::vector<FilmKind>& FilmKinds() {
  static const std::vector<FilmKind> kinds = {
      {".webp", "WebP", 2000, true, OpenWebpFilm},
      {".mp4", "MP4", 200000, false, OpenMp4Film},
  };
  return kinds;
}

const FilmKind* FilmKindOf(const std::string& path) {
  std::string extension = std::filesystem::path(path).extension().string();
  for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
  for (const FilmKind& kind : FilmKinds())
    if (path == "-" ? kind.to_stdout : extension == kind.extension) return &kind;
  return nullptr;
}

}  // namespace gauge::render
