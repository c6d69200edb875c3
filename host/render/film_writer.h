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
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "render/canvas.h"

namespace gauge::render {

struct FrameRate {
  int64_t num = 0, den = 1;  // frames per second as ffmpeg writes it: 30000/1001
  FrameRate() = default;
  FrameRate(int64_t frames, int64_t seconds = 1) : num(frames), den(seconds) {}
  double value() const { return double(num) / double(den); }
  std::string text() const { return std::to_string(num) + "/" + std::to_string(den); }
};

// Where a film laid onto a camera clip puts the panel, in the clip's pixels.
struct Overlay {
  std::string clip;
  int x = 0, y = 0;
  bool audio = false;  // the clip has sound, to be copied
};

// What a film is fixed to when it is opened.
struct FilmFormat {
  int width = 0, height = 0;  // every frame's size, in pixels
  FrameRate rate;             // frames per second, above 0
  std::string codec;          // a .mov's: "qtrle" (empty: the same) or "prores"
  std::optional<Overlay> over;  // an MP4 of the frames laid onto this clip
  FilmFormat() = default;
  FilmFormat(int w, int h, FrameRate r, std::string c = {}, std::optional<Overlay> o = std::nullopt)
      : width(w), height(h), rate(r), codec(std::move(c)), over(std::move(o)) {}
};

// Where frame `n` starts, in whole milliseconds from the first: n / fps
// seconds rounded, so that rounding does not add up over a long film.
int64_t FrameStartMs(int64_t n, const FrameRate& rate);

class FilmWriter {
 public:
  // A film destroyed before Finish is abandoned: no file, whole or partial.
  virtual ~FilmWriter() = default;
  // Adds the next frame (premultiplied, of the film's size). Throws
  // HostError: kRender for a frame of another size or one the encoder
  // refuses, kFile when the output fails.
  virtual void Add(const Canvas& frame) = 0;
  // The same for a frame that differs from the one added before it only
  // within `changed` (what Panel::changed gives): a writer that keeps
  // earlier frames may redo only those parts.
  virtual void AddChanged(const Canvas& frame, std::span<const PanelBox> /*changed*/) { Add(frame); }
  // Completes the file. Throws HostError (kFile) when it cannot, leaving none.
  virtual void Finish() = 0;
};

// A kind of film, told by the file name's ending.
struct FilmKind {
  std::string extension;  // ".webp"; "/" for a folder of PNGs
  std::string name;       // "WebP", for messages
  int64_t max_frames;     // the most it takes (a WebP keeps every frame in memory until written; 0: no end)
  bool to_stdout;         // "-" writes it to standard output
  // Opens a film at `path` ("-": standard output, where to_stdout). Throws
  // HostError when the writer cannot start.
  std::unique_ptr<FilmWriter> (*open)(const std::string& path, const FilmFormat& format);
};

// Every kind, the one standard output takes first.
const std::vector<FilmKind>& FilmKinds();
// The kind `path` names by its ending ("-": the first that writes to
// standard output; "DIR/": a folder of PNGs), or nullptr.
const FilmKind* FilmKindOf(const std::string& path);

}  // namespace gauge::render
