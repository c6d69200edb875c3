// A picture's size, asserted before a test indexes its pixels: a picture
// that never came (a render whose process died, a PNG that did not read) is
// empty, and ASSERT_TRUE(HasSize(...)) ends the test with a failure where
// indexing it would read past its pixels.
#pragma once

#include <gtest/gtest.h>

#include "render/canvas.h"

namespace gauge::test {

// Exactly `width` x `height` pixels.
inline ::testing::AssertionResult HasSize(const render::Canvas& picture, int width, int height) {
  if (picture.width == width && picture.height == height) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the picture is " << picture.width << " x " << picture.height << ", not "
                                       << width << " x " << height;
}

// At least `width` x `height` pixels (a picture with a legend below, say).
inline ::testing::AssertionResult Covers(const render::Canvas& picture, int width, int height) {
  if (picture.width >= width && picture.height >= height) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the picture is " << picture.width << " x " << picture.height
                                       << ", smaller than " << width << " x " << height;
}

}  // namespace gauge::test
