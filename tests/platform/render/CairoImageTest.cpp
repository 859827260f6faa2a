// Pixels moved into a Cairo surface and back: what a drawn view's picture is made of.
#include "platform/ui/drawing/internal/CairoImage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace platform {
namespace {

TEST(CairoImageTest, StraightPixelsComeBackFromASurfaceOpaqueClearAndTranslucentAlike) {
  struct Case {
    const char* what;
    std::uint8_t in[4];
    std::uint8_t out[4];
  };
  const Case cases[] = {
      {"opaque colour", {200, 100, 7, 255}, {200, 100, 7, 255}},
      {"opaque black", {0, 0, 0, 255}, {0, 0, 0, 255}},
      {"opaque white", {255, 255, 255, 255}, {255, 255, 255, 255}},
      {"clear, colour dropped", {90, 80, 70, 0}, {0, 0, 0, 0}},
      // Premultiplying by 128 rounds each channel; dividing again gives it back within one step.
      {"half", {200, 100, 6, 128}, {200, 100, 6, 128}},
      {"faint", {255, 0, 255, 1}, {255, 0, 255, 1}},
  };
  std::vector<std::uint8_t> pixels;
  for (const Case& c : cases) pixels.insert(pixels.end(), std::begin(c.in), std::end(c.in));
  const auto image = Image::fromPixels(static_cast<int>(std::size(cases)), 1, pixels, 1);
  ASSERT_TRUE(image);
  const auto surface = CairoImage::surface(*image);
  ASSERT_TRUE(surface);
  const std::vector<std::uint8_t> back = CairoImage::straightRGBA(surface.get());
  ASSERT_EQ(back.size(), pixels.size());
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    for (std::size_t channel = 0; channel < 4; ++channel) {
      EXPECT_NEAR(back[i * 4 + channel], cases[i].out[channel], 1)
          << cases[i].what << ", channel " << channel;
    }
  }
}

}  // namespace
}  // namespace platform
