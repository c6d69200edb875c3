/*
 * Encodes an animated WebP. The constructor starts libwebp's animation encoder at the film's size.
 * Each Add checks a frame's size and hands its RGBA bytes to the encoder with the frame's start
 * time. Finish ends the timeline, assembles the whole file in memory and writes it to the path, or
 * to stdout when the path is "-".
 */
#include "render/webp_film.h"

#include <webp/encode.h>
#include <webp/mux.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/host_error.h"

namespace gauge::render {
namespace {

class WebpFilm final : public FilmWriter {
 public:
  WebpFilm(const std::string& path, const FilmFormat& format) : path_(path), format_(format) {
    WebPAnimEncoderOptions options;
    WebPAnimEncoderOptionsInit(&options);
    options.anim_params.loop_count = 0;  // forever
    // With mixing off, each frame is encoded in the mode that Add's config sets, which is
    // lossless.
    options.allow_mixed = 0;
    encoder_ = WebPAnimEncoderNew(format.width, format.height, &options);
    if (!encoder_) throw HostError(ErrorKind::kRender, "the animation encoder could not start");
  }
  ~WebpFilm() override { WebPAnimEncoderDelete(encoder_); }

  void Add(const Canvas& frame) override {
    // The check comes before anything reaches the encoder. frames_ counts only the frames already
    // added, so the message numbers this frame from 1.
    if (frame.width != format_.width || frame.height != format_.height)
      throw HostError(ErrorKind::kRender, "frame " + std::to_string(frames_ + 1) + " is " + std::to_string(frame.width) +
                                              " x " + std::to_string(frame.height) + " pixels, the film " +
                                              std::to_string(format_.width) + " x " + std::to_string(format_.height) +
                                              ": a film keeps one size");
    WebPConfig config;
    WebPConfigInit(&config);
    config.lossless = 1;
    config.exact = 1;  // colours under transparent pixels kept too
    // A low effort level (0 is fastest, 6 gives the smallest output) keeps encoding each frame
    // quick.
    config.method = 2;
    WebPPicture picture;
    WebPPictureInit(&picture);
    picture.use_argb = 1;
    picture.width = frame.width;
    picture.height = frame.height;
    // RGBA bytes, 4 per pixel in rows, so the import below reads them with a stride of width x 4.
    const std::vector<uint8_t> rgba = StraightRgba(frame);
    const bool added = WebPPictureImportRGBA(&picture, rgba.data(), frame.width * 4) &&
                       WebPAnimEncoderAdd(encoder_, &picture, int(FrameStartMs(frames_, format_.rate)), &config);
    // The picture is freed on both paths, before a failure throws.
    WebPPictureFree(&picture);
    if (!added) throw HostError(ErrorKind::kRender, std::string("the animation encoder failed: ") + WebPAnimEncoderGetError(encoder_));
    ++frames_;
  }

  void Finish() override {
    WebPData data;
    WebPDataInit(&data);
    // A null picture at the start time of frame frames_, one past the last frame, ends the
    // animation and gives the last frame its length.
    if (!WebPAnimEncoderAdd(encoder_, nullptr, int(FrameStartMs(frames_, format_.rate)), nullptr) ||
        !WebPAnimEncoderAssemble(encoder_, &data)) {
      WebPDataClear(&data);
      throw HostError(ErrorKind::kFile, std::string("the animation encoder failed: ") + WebPAnimEncoderGetError(encoder_));
    }
    const bool to_stdout = path_ == "-";
    FILE* file = to_stdout ? stdout : std::fopen(path_.c_str(), "wb");
    const bool written = file && std::fwrite(data.bytes, 1, data.size, file) == data.size;
    // errno is saved right after the write, because closing or flushing may change it. The message
    // uses this saved value when the write failed, and the value left by closing otherwise.
    const int error = errno;
    const bool closed = file && (to_stdout ? std::fflush(file) == 0 : std::fclose(file) == 0);
    WebPDataClear(&data);
    if (written && closed) return;
    // A partly written file is removed; output already sent to stdout cannot be taken back.
    if (file && !to_stdout) std::remove(path_.c_str());
    throw HostError(ErrorKind::kFile, "cannot write " + path_ + ": " + std::strerror(written ? errno : error));
  }

 private:
  std::string path_;
  FilmFormat format_;
  WebPAnimEncoder* encoder_ = nullptr;
  int64_t frames_ = 0;
};

}  // namespace

std::unique_ptr<FilmWriter> OpenWebpFilm(const std::string& path, const FilmFormat& format) {
  return std::make_unique<WebpFilm>(path, format);
}

}  // namespace gauge::render
