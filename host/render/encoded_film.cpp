#include "render/encoded_film.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <span>
#include <sstream>
#include <vector>

#include "base/host_error.h"
#include "render/child_process.h"
#include "render/frame_queue.h"
#include "render/temporary_output.h"

namespace gauge::render {
namespace {

// The words after the inputs that make `encoding`.
std::vector<std::string> EncoderWords(Encoding encoding) {
  switch (encoding) {
    case Encoding::kH264:
      return {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-movflags", "+faststart"};
    case Encoding::kQtrle:
      return {"-c:v", "qtrle", "-pix_fmt", "argb"};
    case Encoding::kProres:
      return {"-c:v", "prores_ks", "-profile:v", "4444", "-pix_fmt", "yuva444p10le"};
    case Encoding::kVp9Alpha:
      return {"-c:v", "libvpx-vp9", "-pix_fmt", "yuva420p"};
  }
  return {};
}

void RequireSize(const Canvas& frame, const FilmFormat& format, int64_t added) {
  if (frame.width != format.width || frame.height != format.height)
    throw HostError(ErrorKind::kRender, "frame " + std::to_string(added + 1) + " is " + std::to_string(frame.width) +
                                            " x " + std::to_string(frame.height) + " pixels, the film " +
                                            std::to_string(format.width) + " x " + std::to_string(format.height) +
                                            ": a film keeps one size");
}

// ffmpeg fed on a pipe by the queue's thread.
class EncodedFilm final : public FilmWriter {
 public:
  EncodedFilm(const std::string& path, const FilmFormat& format, Encoding encoding)
      : output_(path), format_(format), encoding_(encoding) {
    std::vector<std::string> words = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y"};
    const auto add = [&](std::vector<std::string> more) { words.insert(words.end(), more.begin(), more.end()); };
    if (format.over) add({"-i", "file:" + format.over->clip});
    add({"-f", "rawvideo", "-pix_fmt", "rgba", "-s", std::to_string(format.width) + "x" + std::to_string(format.height),
         "-r", format.rate.text(), "-i", "-"});
    if (format.over) {
      // The frames over the clip, both from their first frames (the last
      // frame stays if the clip runs on), odd sides padded for yuv420p.
      add({"-filter_complex",
           "[0:v][1:v]overlay=" + std::to_string(format.over->x) + ":" + std::to_string(format.over->y) +
               ",pad=ceil(iw/2)*2:ceil(ih/2)*2[v]",
           "-map", "[v]", "-crf", "18"});
      if (format.over->audio) add({"-map", "0:a", "-c:a", "copy"});
    } else if (encoding == Encoding::kH264) {
      add({"-vf", "pad=ceil(iw/2)*2:ceil(ih/2)*2"});
    }
    add(EncoderWords(encoding));
    // The format named, since the temporary name ends in no known extension;
    // "file:" keeps a name with a colon, or one that starts with a dash, a file name.
    add({"-f", encoding == Encoding::kVp9Alpha ? "webm" : encoding == Encoding::kH264 ? "mp4" : "mov",
         "file:" + output_.path()});
    std::string error;
    if (!ffmpeg_.Start(words, true, error)) throw HostError(ErrorKind::kFile, error);
    queue_ = std::make_unique<FrameQueue>([this](const Canvas& f, std::string& e) { return Feed(f, e); });
  }

  // ffmpeg is waited for on this thread alone, once the queue's thread no
  // longer writes to it: a writer blocked on the pipe gets EPIPE first.
  ~EncodedFilm() override {
    ffmpeg_.Terminate();
    queue_.reset();
  }

  void Add(const Canvas& frame) override {
    RequireSize(frame, format_, added_);
    std::string error;
    if (!queue_->Push(frame, error)) Failed();
    ++added_;
  }

  void Finish() override {
    std::string error;
    if (!queue_->Close(error) || !ffmpeg_.Wait()) Failed();
    if (!output_.Commit(error)) throw HostError(ErrorKind::kFile, error);
  }

 private:
  bool Feed(const Canvas& frame, std::string& error) {
    const bool opaque = encoding_ == Encoding::kH264 && !format_.over;
    // An opaque frame's premultiplied bytes are its straight ones. Else
    // straight alpha is made a piece at a time, each written while it is
    // still in the cache.
    if (opaque) return Write(frame.pixels.data(), frame.pixels.size() * 4, error);
    const std::span<const Rgba> pixels = frame.pixels;
    for (size_t at = 0; at < pixels.size(); at += kStraightPiece) {
      StraightRgba(pixels.subspan(at, std::min(kStraightPiece, pixels.size() - at)), straight_);
      if (!Write(straight_.data(), straight_.size(), error)) return false;
    }
    return true;
  }

  bool Write(const void* bytes, size_t size, std::string& error) {
    if (ffmpeg_.Write(bytes, size)) return true;
    error = "ffmpeg stopped reading";  // its own words come from Failed()
    return false;
  }

  static constexpr size_t kStraightPiece = 16 * 1024;  // pixels: 64 KB, a pipe's default size

  // ffmpeg's last complaint, once it has ended.
  [[noreturn]] void Failed() {
    ffmpeg_.Wait();
    throw HostError(ErrorKind::kFile, "ffmpeg could not write " + output_.final_path() + ": " + ffmpeg_.LastComplaint());
  }

  TemporaryOutput output_;
  FilmFormat format_;
  Encoding encoding_;
  int64_t added_ = 0;
  ChildProcess ffmpeg_;
  std::vector<uint8_t> straight_;  // the writing thread's piece of a frame, straight alpha
  std::unique_ptr<FrameQueue> queue_;
};

// A numbered PNG a frame, written by the queue's thread.
class PngFolder final : public FilmWriter {
 public:
  PngFolder(const std::string& folder, const FilmFormat& format)
      : output_(folder, true), format_(format), queue_([this](const Canvas& frame, std::string& error) {
          char name[32];
          std::snprintf(name, sizeof name, "/%06lld.png", static_cast<long long>(++written_));
          return WritePng(output_.path() + name, frame, error);
        }) {}

  void Add(const Canvas& frame) override {
    RequireSize(frame, format_, added_);
    std::string error;
    if (!queue_.Push(frame, error)) throw HostError(ErrorKind::kFile, error);
    ++added_;
  }

  void Finish() override {
    std::string error;
    if (!queue_.Close(error) || !output_.Commit(error)) throw HostError(ErrorKind::kFile, error);
  }

 private:
  TemporaryOutput output_;
  FilmFormat format_;
  int64_t added_ = 0, written_ = 0;
  FrameQueue queue_;
};

}  // namespace

const char* EncoderName(Encoding encoding) {
  switch (encoding) {
    case Encoding::kH264: return "libx264";
    case Encoding::kQtrle: return "qtrle";
    case Encoding::kProres: return "prores_ks";
    case Encoding::kVp9Alpha: return "libvpx-vp9";
  }
  return "";
}

Encoding EncodingOf(const std::string& path, const FilmFormat& format) {
  const FilmKind* kind = FilmKindOf(path);
  if (kind && kind->extension == ".mov") return format.codec == "prores" ? Encoding::kProres : Encoding::kQtrle;
  if (kind && kind->extension == ".webm") return Encoding::kVp9Alpha;
  return Encoding::kH264;
}

bool FfmpegHasEncoder(const std::string& encoder) {
  static std::mutex mutex;
  static std::map<std::string, std::string> listed;  // ffmpeg's path: its -encoders list
  const std::string ffmpeg = OnPath("ffmpeg");
  std::lock_guard lock(mutex);
  if (!listed.count(ffmpeg)) {
    ChildProcess list;
    std::string error;
    listed[ffmpeg] = list.Start({"ffmpeg", "-hide_banner", "-encoders"}, false, error) && list.Wait() ? list.Printed() : "";
  }
  // Lines like " V....D libvpx-vp9           libvpx VP9 (codec vp9)".
  std::istringstream lines(listed[ffmpeg]);
  for (std::string line, flags, name; std::getline(lines, line);) {
    std::istringstream words(line);
    if (words >> flags >> name && name == encoder) return true;
  }
  return false;
}

std::unique_ptr<FilmWriter> OpenMp4Film(const std::string& path, const FilmFormat& format) {
  return std::make_unique<EncodedFilm>(path, format, Encoding::kH264);
}
std::unique_ptr<FilmWriter> OpenMovFilm(const std::string& path, const FilmFormat& format) {
  return std::make_unique<EncodedFilm>(path, format, EncodingOf(path, format));
}
std::unique_ptr<FilmWriter> OpenWebmFilm(const std::string& path, const FilmFormat& format) {
  return std::make_unique<EncodedFilm>(path, format, Encoding::kVp9Alpha);
}
std::unique_ptr<FilmWriter> OpenPngFolder(const std::string& path, const FilmFormat& format) {
  return std::make_unique<PngFolder>(path, format);
}

}  // namespace gauge::render
