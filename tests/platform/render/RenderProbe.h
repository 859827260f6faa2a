/*
 * Helpers for tests that draw a tree of views and then look at the picture. A test adds views with
 * addView, draws the root with render, and reads the image back as one pixel, as the coverage of
 * an area or as its most opaque pixel. Areas and at() take points and multiply them by the image's
 * scale, so one expectation can serve several scales, while pixel() takes raw pixel coordinates.
 */
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>

#include "platform/ui/geometry/Rect.h"
#include "platform/ui/images/Image.h"
#include "platform/ui/render/ViewRenderer.h"
#include "platform/ui/views/View.h"

// Reading rendered images back in points, so tests state where things are the way views do.
namespace render_tests {

// Channels run from 0 to 255 but are kept as int, since a stream would print std::uint8_t as a
// character.
struct Rgba {
  int r = 0;
  int g = 0;
  int b = 0;
  int a = 0;
  friend std::ostream& operator<<(std::ostream& out, const Rgba& c) {
    return out << "rgba(" << c.r << ", " << c.g << ", " << c.b << ", " << c.a << ")";
  }
};

// x and y must lie inside the image. Rows follow one another at four bytes a pixel: in an image 10
// wide, pixel (3, 2) starts at (2 * 10 + 3) * 4 = 92.
inline Rgba pixel(const platform::Image& image, int x, int y) {
  const std::size_t at = (static_cast<std::size_t>(y) * image.pixelWidth() + x) * 4;
  const auto px = image.pixels();
  return Rgba{px[at], px[at + 1], px[at + 2], px[at + 3]};
}

// The pixel that covers the point (x, y).
inline Rgba at(const platform::Image& image, double x, double y) {
  // At scale 2 the point 10.5 falls in pixel 21. The image's right and bottom edges already lie
  // one past the last pixel.
  return pixel(image, static_cast<int>(std::floor(x * image.scale())),
               static_cast<int>(std::floor(y * image.scale())));
}

// The tolerance applies to each channel separately, not to their sum.
inline bool near(const Rgba& actual, const Rgba& expected, int tolerance = 2) {
  return std::abs(actual.r - expected.r) <= tolerance &&
         std::abs(actual.g - expected.g) <= tolerance &&
         std::abs(actual.b - expected.b) <= tolerance &&
         std::abs(actual.a - expected.a) <= tolerance;
}

inline Rgba rgba8(const platform::Color& color, platform::Appearance appearance) {
  const platform::ColorComponents c = color.resolved(appearance);
  // Rounds instead of truncating, so a channel made as 242 / 255.0 comes back as 242 even if the
  // product lands just below it.
  const auto byte = [](double v) { return static_cast<int>(std::lround(v * 255)); };
  return Rgba{byte(c.red), byte(c.green), byte(c.blue), byte(c.alpha)};
}

// Pixels whose centres lie inside `rect` (points).
template <typename Visit>
void forEachPixel(const platform::Image& image, const platform::Rect& rect, const Visit& visit) {
  // Pixel x has its centre at (x + 0.5) / s, so the ceil finds the first centre at or past an
  // edge. Both edges use the same formula, which keeps rectangles that share an edge from counting
  // a pixel twice. At scale 2, an origin of 1.25 and a width of 1 give pixels 2 and 3.
  const double s = image.scale();
  const int x0 = std::max(0, static_cast<int>(std::ceil(rect.origin.x * s - 0.5)));
  const int y0 = std::max(0, static_cast<int>(std::ceil(rect.origin.y * s - 0.5)));
  const int x1 = std::min(image.pixelWidth(),
                          static_cast<int>(std::ceil((rect.origin.x + rect.size.width) * s - 0.5)));
  const int y1 =
      std::min(image.pixelHeight(),
               static_cast<int>(std::ceil((rect.origin.y + rect.size.height) * s - 0.5)));
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) visit(x, y, pixel(image, x, y));
  }
}

// Coverage in `rect`, in pixels: a half-transparent pixel counts a half.
inline double ink(const platform::Image& image, const platform::Rect& rect) {
  double total = 0;
  forEachPixel(image, rect, [&](int, int, const Rgba& c) { total += c.a / 255.0; });
  return total;
}

inline double ink(const platform::Image& image) {
  return ink(image, platform::Rect({0, 0}, image.size()));
}

// The most opaque pixel in `rect` (the first of them, reading rows top down).
inline Rgba mostOpaque(const platform::Image& image, const platform::Rect& rect) {
  Rgba best;
  // Below any real alpha, so even a fully transparent pixel replaces it. A returned alpha of -1
  // means that no pixel centre lay in the rectangle.
  best.a = -1;
  forEachPixel(image, rect, [&](int, int, const Rgba& c) {
    if (c.a > best.a) best = c;
  });
  return best;
}

inline platform::Image render(const platform::View& root, double scale = 2,
                              platform::Appearance appearance = platform::Appearance::light) {
  std::optional<platform::Image> image =
      platform::ViewRenderer::shared().render(root, scale, appearance);
  if (!image) {
    // ADD_FAILURE marks the test as failed but lets it run on; a fatal assertion cannot be used in
    // a function that returns a value.
    ADD_FAILURE() << "nothing rendered";
    return *platform::Image::fromPixels(0, 0, {});
  }
  return *image;
}

template <typename T = platform::View>
std::shared_ptr<T> addView(platform::View& parent, const platform::Rect& frame) {
  auto view = std::make_shared<T>();
  view->setFrame(frame);
  parent.addSubview(view);
  return view;
}

}  // namespace render_tests
