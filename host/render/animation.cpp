/*
 * Wraps libwebp's animation encoder. The constructor opens one encoder for a fixed size. Add turns
 * each Canvas into straight-alpha RGBA and hands it over, stamped with the number of frames
 * already added times the frame length. Finish closes the timeline and assembles the file. Calls
 * must come in that order. When the encoder cannot be created, encoder_ stays null, and Add and
 * Finish then report an error instead of encoding.
 */
#include "render/animation.h"

#include <webp/encode.h>
#include <webp/mux.h>

namespace gauge::render {

WebpAnimation::WebpAnimation(int width, int height, int frame_milliseconds)
    : width_(width), height_(height), frame_ms_(frame_milliseconds) {
  WebPAnimEncoderOptions options;
  WebPAnimEncoderOptionsInit(&options);
  options.anim_params.loop_count = 0;  // forever
  options.allow_mixed = 0;
  encoder_ = WebPAnimEncoderNew(width, height, &options);
}

WebpAnimation::~WebpAnimation() {
  if (encoder_) WebPAnimEncoderDelete(encoder_);
}

bool WebpAnimation::Add(const Canvas& frame, std::string& error) {
  if (!encoder_) {
    error = "the animation encoder could not start";
    return false;
  }
  if (frame.width != width_ || frame.height != height_) {
    error = "frame " + std::to_string(frames_ + 1) + " is " + std::to_string(frame.width) + " x " +
            std::to_string(frame.height) + " pixels, the first " + std::to_string(width_) + " x " +
            std::to_string(height_) + ": an animation keeps one size";
    return false;
  }
  WebPConfig config;
  WebPConfigInit(&config);
  config.lossless = 1;
  config.exact = 1;  // colours under transparent pixels kept too
  config.method = 2;
  WebPPicture picture;
  WebPPictureInit(&picture);
  picture.use_argb = 1;
  picture.width = width_;
  picture.height = height_;
  const std::vector<uint8_t> rgba = StraightRgba(frame);
  // Timestamps are milliseconds from the start: the third frame (frames_ = 2) at 100 ms a frame
  // starts at 200 ms. The picture is freed whether or not the import and the add succeeded.
  bool added = WebPPictureImportRGBA(&picture, rgba.data(), width_ * 4) &&
               WebPAnimEncoderAdd(encoder_, &picture, frames_ * frame_ms_, &config);
  WebPPictureFree(&picture);
  if (!added) {
    error = std::string("the animation encoder failed: ") + WebPAnimEncoderGetError(encoder_);
    return false;
  }
  ++frames_;
  return true;
}

bool WebpAnimation::Finish(std::vector<uint8_t>& bytes, std::string& error) {
  WebPData data;
  WebPDataInit(&data);
  // The closing null frame carries the end time, which gives the last frame its full length: three
  // frames at 100 ms end at 300 ms.
  const bool done = encoder_ && WebPAnimEncoderAdd(encoder_, nullptr, frames_ * frame_ms_, nullptr) &&
                    WebPAnimEncoderAssemble(encoder_, &data);
  if (!done) {
    error = std::string("the animation encoder failed: ") + (encoder_ ? WebPAnimEncoderGetError(encoder_) : "no encoder");
    WebPDataClear(&data);
    return false;
  }
  bytes.assign(data.bytes, data.bytes + data.size);
  WebPDataClear(&data);
  return true;
}

}  // namespace gauge::render
