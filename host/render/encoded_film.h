// Films written frame by frame, never held whole: through ffmpeg fed raw
// RGBA on a pipe (QuickTime Animation or ProRes 4444 in .mov, VP9 with alpha
// in .webm, H.264 in .mp4, or the panel laid over a camera clip), or as a
// folder of numbered PNGs. Each is written under a temporary name beside its
// own and renamed when finished; a film abandoned (destroyed unfinished)
// leaves nothing behind. The frames are handed to a writing thread, so the
// next frames are drawn while ffmpeg encodes.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "render/canvas.h"
#include "render/child_process.h"
#include "render/clip_probe.h"
#include "render/frame_queue.h"
#include "render/temporary_output.h"

namespace gauge::render {

// What ffmpeg makes of the frames.
enum class Encoding {
  kH264,     // .mp4: libx264, yuv420p (opaque; an odd side padded), index first
  kQtrle,    // .mov: QuickTime Animation, argb, lossless
  kProres,   // .mov: ProRes 4444 (prores_ks), yuva444p10le
  kVp9Alpha  // .webm: libvpx-vp9, yuva420p
};

// The ffmpeg encoder an encoding needs ("qtrle", "libvpx-vp9").
const char* EncoderName(Encoding encoding);
// Whether this ffmpeg (on PATH) has the encoder: `ffmpeg -encoders`, asked once.
bool FfmpegHasEncoder(const std::string& encoder);

// Where a composite puts the panel on the clip, in the clip's pixels.
struct Overlay {
  std::string clip;
  int x = 0, y = 0;
  bool audio = false;  // copy the clip's sound
};

class EncodedFilm {
 public:
  // A film to `path` at `rate` in `encoding`; with `overlay`, the frames
  // are laid over that clip (and `encoding` must be kH264). Nothing starts
  // before the first frame.
  EncodedFilm(const std::string& path, const FrameRate& rate, Encoding encoding,
              std::optional<Overlay> overlay = std::nullopt);
  ~EncodedFilm();

  // The next frame (every frame of the first one's size). Throws HostError
  // when ffmpeg is missing or has failed (with its last line).
  void Add(const Canvas& frame);
  // Waits for ffmpeg and renames the film to its name. Throws HostError.
  void Finish();

 private:
  bool Feed(const Canvas& frame, std::string& error);
  [[noreturn]] void Failed(const std::string& error);

  TemporaryOutput output_;
  FrameRate rate_;
  Encoding encoding_;
  std::optional<Overlay> overlay_;
  int width_ = 0, height_ = 0;
  ChildProcess ffmpeg_;
  std::vector<uint8_t> straight_;  // the writing thread's frame, straight alpha
  std::unique_ptr<FrameQueue> queue_;
};

// A numbered PNG per frame in a folder: 000001.png, 000002.png, ...
class PngSequence {
 public:
  explicit PngSequence(const std::string& folder);
  void Add(const Canvas& frame);
  void Finish();

 private:
  TemporaryOutput output_;
  int64_t written_ = 0;
  FrameQueue queue_;
};

}  // namespace gauge::render
