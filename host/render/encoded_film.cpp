#include "render/encoded_film.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>

#include "base/host_error.h"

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

// The frames as ffmpeg reads them from its standard input.
std::vector<std::string> PipeInput(int width, int height, const FrameRate& rate) {
  return {"-f", "rawvideo", "-pix_fmt", "rgba", "-s", std::to_string(width) + "x" + std::to_string(height),
          "-r", rate.text(), "-i", "-"};
}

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

EncodedFilm::EncodedFilm(const std::string& path, const FrameRate& rate, Encoding encoding,
                         std::optional<Overlay> overlay)
    : output_(path), rate_(rate), encoding_(encoding), overlay_(std::move(overlay)) {}

EncodedFilm::~EncodedFilm() {
  ffmpeg_.Stop();  // a writer blocked on the pipe gets EPIPE
  queue_.reset();
}

void EncodedFilm::Failed(const std::string& error) {
  throw HostError(ErrorKind::kFile, "ffmpeg could not write " + output_.final_path() + ": " + error);
}

void EncodedFilm::Add(const Canvas& frame) {
  if (!queue_) {
    width_ = frame.width;
    height_ = frame.height;
    std::vector<std::string> words = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y"};
    const auto add = [&](std::vector<std::string> more) { words.insert(words.end(), more.begin(), more.end()); };
    if (overlay_) add({"-i", "file:" + overlay_->clip});
    add(PipeInput(width_, height_, rate_));
    if (overlay_) {
      // The panel over the clip, both from their first frames (the last
      // panel frame stays if the clip runs on), odd sides padded for yuv420p.
      add({"-filter_complex",
           "[0:v][1:v]overlay=" + std::to_string(overlay_->x) + ":" + std::to_string(overlay_->y) +
               ",pad=ceil(iw/2)*2:ceil(ih/2)*2[v]",
           "-map", "[v]", "-crf", "18"});
      if (overlay_->audio) add({"-map", "0:a", "-c:a", "copy"});
    } else if (encoding_ == Encoding::kH264) {
      add({"-vf", "pad=ceil(iw/2)*2:ceil(ih/2)*2"});
    }
    add(EncoderWords(encoding_));
    // The format named, since the temporary name ends in no known extension;
    // "file:" keeps a name with a colon, or one that starts with a dash, a file name.
    add({"-f", encoding_ == Encoding::kVp9Alpha ? "webm" : encoding_ == Encoding::kH264 ? "mp4" : "mov",
         "file:" + output_.path()});
    std::string error;
    if (!ffmpeg_.Start(words, true, error)) throw HostError(ErrorKind::kFile, error);
    queue_ = std::make_unique<FrameQueue>([this](const Canvas& f, std::string& e) { return Feed(f, e); });
  }
  if (frame.width != width_ || frame.height != height_)
    throw HostError(ErrorKind::kInternal, "a film frame of another size than the first");
  std::string error;
  if (!queue_->Push(frame, error)) Failed(error);
}

bool EncodedFilm::Feed(const Canvas& frame, std::string& error) {
  const bool opaque = encoding_ == Encoding::kH264 && !overlay_;
  // An opaque frame's premultiplied bytes are its straight ones.
  if (!opaque) straight_ = StraightRgba(frame);
  const void* bytes = opaque ? static_cast<const void*>(frame.pixels.data()) : straight_.data();
  if (ffmpeg_.Write(bytes, frame.pixels.size() * 4)) return true;
  ffmpeg_.Wait();
  error = ffmpeg_.LastComplaint();
  return false;
}

void EncodedFilm::Finish() {
  std::string error;
  if (!queue_) throw HostError(ErrorKind::kInternal, "a film without a frame");
  if (!queue_->Close(error)) Failed(error);
  if (!ffmpeg_.Wait()) Failed(ffmpeg_.LastComplaint());
  if (!output_.Commit(error)) throw HostError(ErrorKind::kFile, error);
}

PngSequence::PngSequence(const std::string& folder)
    : output_(folder, true), queue_([this](const Canvas& frame, std::string& error) {
        char name[32];
        std::snprintf(name, sizeof name, "/%06lld.png", static_cast<long long>(++written_));
        return WritePng(output_.path() + name, frame, error);
      }) {}

void PngSequence::Add(const Canvas& frame) {
  std::string error;
  if (!queue_.Push(frame, error)) throw HostError(ErrorKind::kFile, error);
}

void PngSequence::Finish() {
  std::string error;
  if (!queue_.Close(error) || !output_.Commit(error)) throw HostError(ErrorKind::kFile, error);
}

}  // namespace gauge::render
