/*
 * Checks that images written by jpegRepresentation come back through Image::fromData with the
 * right size and nearly the right colours. JPEG is lossy, so colours are compared within a
 * tolerance and sampled in the middle of flat areas, while size and opacity must be exact.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "platform/ui/images/JpegCodec.h"
#include "tests/platform/images/TestImages.h"

namespace {

using image_tests::makeImage;
using image_tests::pixelAt;
using image_tests::Rgba;
using image_tests::solidImage;
using platform::Image;

// Alpha gets no tolerance, because JPEG stores none and a decoded pixel must be fully opaque.
void expectNear(Rgba actual, Rgba expected, int tolerance) {
  EXPECT_NEAR(actual.r, expected.r, tolerance) << actual << " vs " << expected;
  EXPECT_NEAR(actual.g, expected.g, tolerance) << actual << " vs " << expected;
  EXPECT_NEAR(actual.b, expected.b, tolerance) << actual << " vs " << expected;
  EXPECT_EQ(actual.a, 255);
}

// Four flat 16 x 16 quadrants, so the centre of each is far from any block edge.
Image quadrants(std::uint8_t alpha) {
  return makeImage(32, 32, [alpha](int x, int y) {
    if (y < 16) return x < 16 ? Rgba{200, 30, 30, alpha} : Rgba{30, 160, 60, alpha};
    return x < 16 ? Rgba{40, 60, 220, alpha} : Rgba{240, 240, 40, alpha};
  });
}

TEST(JpegCodec, KeepsSizeAndApproximateColour) {
  const auto jpeg = quadrants(255).jpegRepresentation(0.7);
  ASSERT_TRUE(jpeg);
  const auto decoded = Image::fromData(*jpeg);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->pixelWidth(), 32);
  EXPECT_EQ(decoded->pixelHeight(), 32);
  EXPECT_EQ(decoded->scale(), 1);
  expectNear(pixelAt(*decoded, 8, 8), {200, 30, 30, 255}, 8);
  expectNear(pixelAt(*decoded, 24, 8), {30, 160, 60, 255}, 8);
  expectNear(pixelAt(*decoded, 8, 24), {40, 60, 220, 255}, 8);
  expectNear(pixelAt(*decoded, 24, 24), {240, 240, 40, 255}, 8);
}

TEST(JpegCodec, FlattensTransparencyOntoWhite) {
  // Invisible red must come out white, not red or black; half-transparent black is mid grey.
  const Image image = makeImage(32, 16, [](int x, int) {
    return x < 16 ? Rgba{255, 0, 0, 0} : Rgba{0, 0, 0, 128};
  });
  // Over white, black at alpha 128 leaves 255 x 127 / 255 = 127. The samples at x = 8 and x = 24
  // are the middles of the two halves, away from the edge at 16.
  const auto decoded = Image::fromData(*image.jpegRepresentation(0.9));
  ASSERT_TRUE(decoded);
  expectNear(pixelAt(*decoded, 8, 8), {255, 255, 255, 255}, 4);
  expectNear(pixelAt(*decoded, 24, 8), {127, 127, 127, 255}, 4);
}

TEST(JpegCodec, QualityTradesSizeAndIsClamped) {
  // Noise-like detail, where quality shows in the byte count.
  const Image detailed = makeImage(64, 64, [](int x, int y) {
    const auto v = std::uint8_t((x * 73 + y * 151 + x * y * 7) % 256);
    return Rgba{v, std::uint8_t(255 - v), std::uint8_t(v / 2), 255};
  });
  const auto low = detailed.jpegRepresentation(0.1);
  const auto high = detailed.jpegRepresentation(0.95);
  ASSERT_TRUE(low && high);
  EXPECT_LT(low->size(), high->size());

  // Comparing whole files shows that -3 acts as 0 and 7 as 1. NaN has no nearest bound, so it
  // gives no file.
  EXPECT_EQ(detailed.jpegRepresentation(-3), detailed.jpegRepresentation(0));
  EXPECT_EQ(detailed.jpegRepresentation(7), detailed.jpegRepresentation(1));
  EXPECT_FALSE(detailed.jpegRepresentation(std::numeric_limits<double>::quiet_NaN()));
}

TEST(JpegCodec, ImageWithoutPixelsHasNoRepresentation) {
  // No rows need no bytes, so the image itself is valid and it is the encoder that must refuse.
  const auto empty = Image::fromPixels(3, 0, {});
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->jpegRepresentation(0.7));
}

}  // namespace
