/*
 * Checks how ImageRenderer turns a size in points and a scale into pixels, and how images drawn on
 * its canvas are resampled, blended and clipped. The tests render a very small canvas and read
 * single pixels back as RGBA with colour not multiplied by alpha. Image::drawInRect takes no
 * context: it draws into ImageRendererContext::current(), which is set while the renderer's
 * callback runs. That is why many callbacks ignore their parameter. A null callback gives the
 * untouched canvas.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/ui/images/ImageRenderer.h"
#include "platform/ui/images/Screen.h"
#include "tests/platform/images/TestImages.h"

namespace {

using image_tests::makeImage;
using image_tests::pixelAt;
using image_tests::Rgba;
using image_tests::solidImage;
using platform::Image;
using platform::ImageRenderer;
using platform::ImageRendererContext;
using platform::ImageRendererFormat;
using platform::Rect;
using platform::Size;

// Renders `image` scaled into the whole of a renderer of `size` at `scale`.
Image renderWhole(const Image& image, Size size, double scale = 1) {
  // The callback runs inside image(), before it returns, so capturing the arguments by reference
  // is enough.
  const auto rendered = ImageRenderer(size, ImageRendererFormat{scale}).image([&](auto&) {
    image.drawInRect(Rect({0, 0}, size));
  });
  EXPECT_TRUE(rendered);
  return *rendered;
}

struct PixelSizeCase {
  Size points;
  double scale;
  int width;
  int height;
  friend void PrintTo(const PixelSizeCase& c, std::ostream* out) {
    *out << c.points.width << " x " << c.points.height << " points at " << c.scale;
  }
};

class RendererPixelSize : public testing::TestWithParam<PixelSizeCase> {};

TEST_P(RendererPixelSize, IsPointsTimesScaleRounded) {
  const PixelSizeCase& c = GetParam();
  // No drawing is needed, since the canvas size depends only on the points and the scale.
  const auto image = ImageRenderer(c.points, ImageRendererFormat{c.scale}).image(nullptr);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->pixelWidth(), c.width);
  EXPECT_EQ(image->pixelHeight(), c.height);
  EXPECT_EQ(image->scale(), c.scale);
}

// The product is rounded to the nearest pixel, with a half going up: 33.33 x 2.5 = 83.325 gives
// 83, and 0.25 x 2 = 0.5 gives 1. A side that rounds to 0, as 0.1 x 3 = 0.3 does, still yields an
// image and not a refusal.
INSTANTIATE_TEST_SUITE_P(Sizes, RendererPixelSize,
                         testing::Values(PixelSizeCase{{160, 80}, 3, 480, 240},
                                         // 1290 x 2796 reduced to 160 points tall
                                         PixelSizeCase{{160 * 1290.0 / 2796, 160}, 3, 221, 480},
                                         PixelSizeCase{{100, 50}, 1, 100, 50},
                                         PixelSizeCase{{10.5, 0.25}, 2, 21, 1},
                                         PixelSizeCase{{33.33, 20}, 2.5, 83, 50},
                                         PixelSizeCase{{0.1, 5}, 3, 0, 15}));

TEST(ImageRenderer, RefusesSizesItCannotRender) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  // The last two rows are finite and positive but too large. The limit applies after scaling: 4000
  // x 4000 points at scale 3 is 12000 x 12000, or 144 million pixels.
  const struct {
    Size points;
    double scale;
  } cases[] = {{{-1, 10}, 1},  {{10, nan}, 1},  {{infinity, 10}, 1}, {{10, 10}, 0},
               {{10, 10}, -3}, {{10, 10}, nan}, {{20000, 20000}, 1}, {{4000, 4000}, 3}};
  for (const auto& c : cases) {
    EXPECT_FALSE(ImageRenderer(c.points, ImageRendererFormat{c.scale}).image(nullptr))
        << c.points.width << " x " << c.points.height << " at " << c.scale;
  }
}

TEST(ImageRenderer, DefaultFormatUsesTheMainScreenScale) {
  platform::Screen::setMain(platform::Screen(2));
  const auto image = ImageRenderer(Size{160, 80}).image(nullptr);
  // The main screen is shared by the whole program, so it is cleared before the first ASSERT,
  // which would leave the test early and let scale 2 reach other tests.
  platform::Screen::setMain(std::nullopt);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->pixelWidth(), 320);
  EXPECT_EQ(image->pixelHeight(), 160);
}

TEST(ImageRenderer, StartsTransparent) {
  const auto image = ImageRenderer(Size{2, 2}, ImageRendererFormat{1}).image(nullptr);
  ASSERT_TRUE(image);
  EXPECT_EQ(pixelAt(*image, 1, 1), (Rgba{0, 0, 0, 0}));
}

Image checkerboard(int size) {
  // The top-left pixel is black, because x + y is even there; the tests below count on that.
  return makeImage(size, size, [](int x, int y) {
    const std::uint8_t v = (x + y) % 2 ? 255 : 0;
    return Rgba{v, v, v, 255};
  });
}

// Area averaging: every output pixel is the mean of the source it covers. Nearest-neighbour or
// bilinear sampling would give black and white (or a coarser checkerboard) instead of grey.
TEST(ImageRenderer, ShrinkingACheckerboardGivesEvenGrey) {
  const struct {
    int outputSize;
    int maxDeviation;  // from 127.5
  } cases[] = {
      {15, 1},   // 2 x 2 blocks: exactly half white
      {10, 15},  // 3 x 3 blocks: 4 or 5 white of 9, that is 113 or 142
      {12, 15},  // 2.5 x 2.5 source pixels each, with fractional edges
      {7, 15},
  };
  const Image board = checkerboard(30);
  // With 3 x 3 blocks the two possible values lie about 14.2 from 127.5, hence a deviation of 15.
  // The 2 x 2 blocks hold two white pixels of four, so they get only 1 for rounding.
  for (const auto& c : cases) {
    const Image grey = renderWhole(board, Size{double(c.outputSize), double(c.outputSize)});
    double sum = 0;
    for (int y = 0; y < c.outputSize; ++y) {
      for (int x = 0; x < c.outputSize; ++x) {
        const Rgba p = pixelAt(grey, x, y);
        EXPECT_NEAR(p.r, 127.5, c.maxDeviation) << "at " << x << "," << y << " of " << c.outputSize;
        EXPECT_EQ(p.a, 255);
        sum += p.r;
      }
    }
    // Averaging by area keeps the total brightness, and the board is half white. The mean must
    // therefore stay near 127.5 even where single pixels may be 15 away.
    EXPECT_NEAR(sum / (c.outputSize * c.outputSize), 127.5, 2.5) << c.outputSize;
  }
}

TEST(ImageRenderer, ThirdOfACheckerboardIsTheMeanOfEachBlock) {
  const Image grey = renderWhole(checkerboard(9), Size{3, 3});
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 3; ++x) {
      // A 3 x 3 block whose top-left pixel is black holds 4 white pixels, otherwise 5.
      const int white = (x + y) % 2 ? 5 : 4;
      // 4 white of 9 gives 113 and 5 gives 142. The block at (x, y) starts at source pixel (3x,
      // 3y), and multiplying by 3 keeps odd and even, so the parity of x + y also tells the colour
      // of the block's first pixel.
      const int expected = int(std::lround(white * 255 / 9.0));
      EXPECT_NEAR(pixelAt(grey, x, y).r, expected, 1) << x << "," << y;
    }
  }
}

TEST(ImageRenderer, TransparentPixelsDoNotBleedColour) {
  // Invisible red next to opaque blue, averaged into one pixel: half-covered blue, no purple.
  const Image source = makeImage(2, 1, [](int x, int) {
    return x == 0 ? Rgba{255, 0, 0, 0} : Rgba{0, 0, 255, 255};
  });
  // Colour has to be weighted by alpha while averaging. Alpha becomes 255 / 2, rounded to 128, and
  // only the blue pixel adds colour. A plain mean of the channels would give (128, 0, 128).
  const Image averaged = renderWhole(source, Size{1, 1});
  EXPECT_EQ(pixelAt(averaged, 0, 0), (Rgba{0, 0, 255, 128}));
}

TEST(ImageRenderer, PartlyCoveredEdgePixelsGetPartialCoverage) {
  const Image red = solidImage(1, 1, {255, 0, 0, 255});
  const auto image = ImageRenderer(Size{3, 1}, ImageRendererFormat{1}).image([&](auto&) {
    // The rectangle runs from x = 0.5 to 0.5 + 1.75 = 2.25, so it covers a half, the whole and a
    // quarter of the three pixels. Coverage goes into alpha alone, 0.25 x 255 giving 64, and red
    // stays 255.
    red.drawInRect(Rect(0.5, 0, 1.75, 1));
  });
  ASSERT_TRUE(image);
  EXPECT_EQ(pixelAt(*image, 0, 0), (Rgba{255, 0, 0, 128}));  // covered from 0.5
  EXPECT_EQ(pixelAt(*image, 1, 0), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(pixelAt(*image, 2, 0), (Rgba{255, 0, 0, 64}));  // covered to 2.25
}

TEST(ImageRenderer, DrawsInPointsAtTheRendererScale) {
  // A 2 x 2 pixel image at scale 2 is one point; drawn into (1, 0, 1, 1) at scale 3 it fills
  // pixels 3 to 5 of the top three rows and nothing else.
  const Image blue = solidImage(2, 2, {0, 0, 255, 255}, 2);
  const auto image = ImageRenderer(Size{2, 2}, ImageRendererFormat{3}).image([&](auto&) {
    blue.drawInRect(Rect({1, 0}, blue.size()));
  });
  ASSERT_TRUE(image);
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 6; ++x) {
      const bool inside = x >= 3 && y < 3;
      EXPECT_EQ(pixelAt(*image, x, y).a, inside ? 255 : 0) << x << "," << y;
    }
  }
}

TEST(ImageRenderer, LaterDrawingsCompositeOverEarlierOnes) {
  const Image white = solidImage(1, 1, {255, 255, 255, 255});
  const Image halfBlack = solidImage(1, 1, {0, 0, 0, 128});
  // Draws once through the current context and once through the parameter; both must reach the
  // same canvas, in call order.
  const auto image = ImageRenderer(Size{2, 1}, ImageRendererFormat{1}).image([&](auto& context) {
    white.drawInRect(Rect(0, 0, 2, 1));
    context.drawImage(halfBlack, Rect(1, 0, 1, 1));
  });
  ASSERT_TRUE(image);
  EXPECT_EQ(pixelAt(*image, 0, 0), (Rgba{255, 255, 255, 255}));
  // Black at alpha 128 leaves 255 x (1 - 128 / 255) = 127 of the white below, and the result stays
  // opaque.
  EXPECT_EQ(pixelAt(*image, 1, 0), (Rgba{127, 127, 127, 255}));
}

TEST(ImageRenderer, ClipsDrawingsOutsideTheCanvas) {
  const Image green = solidImage(4, 4, {0, 255, 0, 255});
  const auto image = ImageRenderer(Size{2, 2}, ImageRendererFormat{1}).image([&](auto&) {
    green.drawInRect(Rect(-3, 1, 4, 4));  // only the part over x 0..1, y 1..2 lands
    // This coordinate does not fit in a 32-bit int, so it must be clipped before any conversion to
    // pixel indices.
    green.drawInRect(Rect(1e12, 0, 4, 4));
    // A negative width must draw nothing. Taken as 4 it would fill the canvas and turn the pixels
    // expected to be empty green.
    green.drawInRect(Rect(0, 0, -4, 4));
  });
  ASSERT_TRUE(image);
  EXPECT_EQ(pixelAt(*image, 0, 0).a, 0);
  EXPECT_EQ(pixelAt(*image, 1, 0).a, 0);
  EXPECT_EQ(pixelAt(*image, 0, 1), (Rgba{0, 255, 0, 255}));
  EXPECT_EQ(pixelAt(*image, 1, 1).a, 0);
}

TEST(ImageRenderer, NestedRenderersRestoreTheOuterContext) {
  const Image red = solidImage(1, 1, {255, 0, 0, 255});
  std::optional<Image> inner;
  const auto outer = ImageRenderer(Size{1, 1}, ImageRendererFormat{1}).image([&](auto& context) {
    inner = ImageRenderer(Size{1, 1}, ImageRendererFormat{1}).image(nullptr);
    // The inner renderer has finished by now, so the current context must be the outer one again.
    // Otherwise the red drawn next would miss the outer canvas.
    EXPECT_EQ(ImageRendererContext::current(), &context);
    red.drawInRect(Rect(0, 0, 1, 1));
  });
  // With both renderers done there is no current context left.
  EXPECT_EQ(ImageRendererContext::current(), nullptr);
  ASSERT_TRUE(outer && inner);
  EXPECT_EQ(pixelAt(*outer, 0, 0), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(pixelAt(*inner, 0, 0).a, 0);
}

TEST(ImageRenderer, DrawingOutsideARendererDoesNothing) {
  // With no current context there is no canvas to draw on, and the call must simply return.
  solidImage(1, 1, {255, 0, 0, 255}).drawInRect(Rect(0, 0, 10, 10));
  EXPECT_EQ(ImageRendererContext::current(), nullptr);
}

}  // namespace
