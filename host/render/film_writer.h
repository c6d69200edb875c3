// Films: frames of one size at one rate, written to a file whose kind its
// name's ending picks. Each format implements FilmWriter; FilmKinds() lists
// them.
//
//   auto film = gauge::render::FilmKindOf("out.webp")->open("out.webp", {320, 240, 18});
//   for (const Canvas& frame : frames) film->Add(frame);
//   film->Finish();  // without it, no file is left behind
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "render/canvas.h"

namespace gauge::render {

// What a film is fixed to when it is opened.
struct FilmFormat {
  int width = 0, height = 0;  // every frame's size, in pixels
  int fps = 0;                // frames per second, at least 1
};

// Where frame `n` starts, in whole milliseconds from the first: n x 1000 /
// fps rounded, so that rounding does not add up over a long film.
int64_t FrameStartMs(int64_t n, int fps);

class FilmWriter {
 public:
  // A film destroyed before Finish is abandoned: no file, whole or partial.
  virtual ~FilmWriter() = default;
  // Adds the next frame (premultiplied, of the film's size). Throws
  // HostError: kRender for a frame of another size or one the encoder
  // refuses, kFile when the output fails.
  virtual void Add(const Canvas& frame) = 0;
  // Completes the file. Throws HostError (kFile) when it cannot, leaving none.
  virtual void Finish() = 0;
};

// A kind of film, told by the file name's ending.
struct FilmKind {
  std::string extension;  // ".webp"
  std::string name;       // "WebP", for messages
  int64_t max_frames;     // the most it takes (a WebP keeps every frame in memory until written)
  bool to_stdout;         // "-" writes it to standard output
  // Opens a film at `path` ("-": standard output, where to_stdout). Throws
  // HostError when the writer cannot start.
  std::unique_ptr<FilmWriter> (*open)(const std::string& path, const FilmFormat& format);
};

// Every kind, the one standard output takes first.
const std::vector<FilmKind>& FilmKinds();
// The kind `path` names by its ending ("-": the first that writes to
// standard output), or nullptr.
const FilmKind* FilmKindOf(const std::string& path);

}  // namespace gauge::render
