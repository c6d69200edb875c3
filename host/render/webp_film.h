// Animated WebP films through libwebp's animation encoder: stored losslessly
// (exact colours, so a frame decodes to the very pixels it was drawn with),
// looping, each frame starting at FrameStartMs. The encoder keeps every
// frame until Finish writes the file.
#pragma once

#include "render/film_writer.h"

namespace gauge::render {

std::unique_ptr<FilmWriter> OpenWebpFilm(const std::string& path, const FilmFormat& format);

}  // namespace gauge::render
