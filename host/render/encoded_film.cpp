#include "render/encoded_film.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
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

// A frame's bytes in pages of their own, huge ones (2 MB) where the kernel
// gives them: the pipe pins every page it is handed, and a huge page pins
// at about the cost of a small one.
class FrameBytes {
 public:
  FrameBytes() = default;
  FrameBytes(const FrameBytes&) = delete;
  FrameBytes& operator=(const FrameBytes&) = delete;
  ~FrameBytes() { Release(); }

  // `size` bytes, all zero.
  void Resize(size_t size) {
    Release();
    const size_t mapped = (size + kHugePage - 1) / kHugePage * kHugePage + kHugePage;
    void* memory = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) throw HostError(ErrorKind::kResourceLimit, "no memory for a film's frame");
    // Aligned to a huge page: the slack before and after is given back.
    const uintptr_t start = (reinterpret_cast<uintptr_t>(memory) + kHugePage - 1) & ~(kHugePage - 1);
    const size_t before = start - reinterpret_cast<uintptr_t>(memory);
    const size_t page = size_t(sysconf(_SC_PAGESIZE)), kept = (size + page - 1) / page * page;
    if (before) munmap(memory, before);
    if (mapped - before > kept) munmap(reinterpret_cast<uint8_t*>(start) + kept, mapped - before - kept);
    data_ = reinterpret_cast<uint8_t*>(start);
    size_ = size;
    kept_ = kept;
    madvise(data_, kept_, MADV_HUGEPAGE);
  }
  uint8_t* data() { return data_; }
  size_t size() const { return size_; }

 private:
  void Release() {
    if (data_) munmap(data_, kept_);
    data_ = nullptr;
    size_ = kept_ = 0;
  }
  static constexpr size_t kHugePage = 2 * 1024 * 1024;
  uint8_t* data_ = nullptr;
  size_t size_ = 0, kept_ = 0;  // asked for, and mapped (whole pages)
};

// ffmpeg fed on a pipe.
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
    // A pipe smaller than a frame, up to 1 MB: frames handed over by
    // reference (Feed) pass in a turn or two of each side instead of one for
    // each 64 KB.
    size_t pipe = kPipeBytes;
    while (pipe > kDefaultPipeBytes && pipe >= FrameSize()) pipe /= 2;
    if (pipe > kDefaultPipeBytes) ffmpeg_.ResizePipe(pipe);
  }

  ~EncodedFilm() override { ffmpeg_.Terminate(); }

  void Add(const Canvas& frame) override { Feed(frame, nullptr); }
  void AddChanged(const Canvas& frame, std::span<const PanelBox> changed) override { Feed(frame, &changed); }

  void Finish() override {
    std::string error;
    if (!ffmpeg_.Wait()) Failed();
    if (!output_.Commit(error)) throw HostError(ErrorKind::kFile, error);
  }

 private:
  void Feed(const Canvas& frame, const std::span<const PanelBox>* changed) {
    RequireSize(frame, format_, added_);
    // The buffer holds the frame two before: when what changed since is
    // known, only that is made again.
    FrameBytes& bytes = frames_[added_ % 2];
    if (changed && last_changed_ && added_ >= 2) {
      for (const std::span<const PanelBox> parts : {std::span<const PanelBox>(*last_changed_), *changed})
        for (const PanelBox& part : parts) {
          const PanelBox p = ClippedBox(part, frame.width, frame.height);
          for (int y = p.y; y < p.y + p.height; ++y) {
            const size_t at = size_t(y) * size_t(frame.width) + size_t(p.x);
            Convert(std::span(frame.pixels).subspan(at, size_t(p.width)), bytes.data() + at * 4);
          }
        }
    } else {
      if (bytes.size() != frame.pixels.size() * 4) bytes.Resize(frame.pixels.size() * 4);
      Convert(frame.pixels, bytes.data());
    }
    if (changed)
      last_changed_.emplace(changed->begin(), changed->end());
    else
      last_changed_.reset();
    // A frame larger than the pipe is handed over by reference: its buffer
    // is written again two frames on, once the next frame has pushed the
    // last of it out of the pipe. A smaller one is copied in.
    const size_t pipe = ffmpeg_.PipeBytes();
    const bool fed = pipe > 0 && bytes.size() > pipe ? ffmpeg_.Splice(bytes.data(), bytes.size())
                                                     : ffmpeg_.Write(bytes.data(), bytes.size());
    if (!fed) Failed();
    ++added_;
  }

  // Pixels into the bytes ffmpeg takes: an opaque frame's premultiplied
  // bytes are its straight ones.
  void Convert(std::span<const Rgba> pixels, uint8_t* out) const {
    if (encoding_ == Encoding::kH264 && !format_.over)
      std::memcpy(out, pixels.data(), pixels.size() * 4);
    else
      StraightRgba(pixels, out);
  }

  size_t FrameSize() const { return size_t(format_.width) * size_t(format_.height) * 4; }

  static constexpr size_t kDefaultPipeBytes = 64 * 1024, kPipeBytes = 1024 * 1024;

  // ffmpeg's last complaint, once it has ended.
  [[noreturn]] void Failed() {
    ffmpeg_.Wait();
    throw HostError(ErrorKind::kFile, "ffmpeg could not write " + output_.final_path() + ": " + ffmpeg_.LastComplaint());
  }

  TemporaryOutput output_;
  FilmFormat format_;
  Encoding encoding_;
  int64_t added_ = 0;
  FrameBytes frames_[2];  // the last two frames as ffmpeg takes them; the pipe may hold their pages
  std::optional<std::vector<PanelBox>> last_changed_;  // where the last frame changed, when known
  ChildProcess ffmpeg_;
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
