/*
 * Draws three repeatable test pictures: a phone screen with text, icons and a photo card, a grainy
 * landscape, and a smooth gradient with soft waves. The first two are painted onto a bitmap in
 * back-to-front order, each shape blending over what is already there, and the finished pixels are
 * then moved out into an image. The gradient computes its pixels directly. Seeds are constants,
 * and random draws are consumed in drawing order, so adding or reordering draws changes the pixels
 * that follow.
 */
#include "bench/images/SyntheticImages.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace bench_images {
namespace {

// A fixed-seed generator, so every run draws the same pixels.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint32_t next() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    // Keeps the high bits, because the low bits of a generator of this kind repeat after short
    // periods.
    return std::uint32_t(state_ >> 33);
  }
  double unit() { return next() / 4294967296.0; }
  // Both ends are included: between(2, 4) takes a remainder of 0 to 2 and gives 2, 3 or 4. High
  // must not be below low.
  int between(int low, int high) { return low + int(next() % std::uint32_t(high - low + 1)); }

 private:
  std::uint64_t state_;
};

struct Colour {
  double r, g, b;
};

class Bitmap {
 public:
  Bitmap(int width, int height)
      : width_(width), height_(height), rgba_(std::size_t(width) * height * 4, 255) {}

  int width() const { return width_; }
  int height() const { return height_; }

  // Blends `colour` over the pixel with coverage 0..1.
  void blend(int x, int y, Colour colour, double coverage) {
    // Pixels outside the bitmap are dropped here, so the drawing code may run over the edges.
    if (x < 0 || y < 0 || x >= width_ || y >= height_ || coverage <= 0) return;
    coverage = std::min(coverage, 1.0);
    std::uint8_t* p = &rgba_[(std::size_t(y) * width_ + x) * 4];
    const double channels[3] = {colour.r, colour.g, colour.b};
    for (int c = 0; c < 3; ++c) {
      // Black at coverage 0.25 over a channel of 255 gives 191.25, stored as 191. Colour channels
      // must lie in 0 to 255 to fit the byte; alpha is left at the 255 set in the constructor.
      p[c] = std::uint8_t(std::lround(p[c] * (1 - coverage) + channels[c] * coverage));
    }
  }

  void fill(int x0, int y0, int x1, int y1, Colour colour) {
    // x1 and y1 are exclusive, so a fill from y to y + 1 is a line one pixel high.
    for (int y = std::max(y0, 0); y < std::min(y1, height_); ++y) {
      for (int x = std::max(x0, 0); x < std::min(x1, width_); ++x) blend(x, y, colour, 1);
    }
  }

  // An anti-aliased rounded rectangle.
  void roundedRect(double x0, double y0, double x1, double y1, double radius, Colour colour) {
    for (int y = int(y0); y < int(std::ceil(y1)); ++y) {
      for (int x = int(x0); x < int(std::ceil(x1)); ++x) {
        // (cx, cy) is the point nearest to the pixel centre in the rectangle shrunk by the radius
        // on each side. The rectangle must be at least two radii wide and high, as std::clamp
        // needs its bounds in order.
        const double cx = std::clamp(x + 0.5, x0 + radius, x1 - radius);
        const double cy = std::clamp(y + 0.5, y0 + radius, y1 - radius);
        const double distance = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
        // Coverage falls from 1 to 0 over one pixel around the edge: with radius 10, a distance of
        // 9.5 gives 1, 10 gives 0.5 and 10.5 gives 0.
        blend(x, y, colour, std::clamp(radius + 0.5 - distance, 0.0, 1.0));
      }
    }
  }

  void set(int x, int y, Colour colour) { blend(x, y, colour, 1); }

  // Gives the pixel buffer away, so this has to be the last use of the bitmap; callers must write
  // std::move to reach it.
  platform::Image take() && {
    return *platform::Image::fromPixels(width_, height_, std::move(rgba_));
  }

 private:
  int width_;
  int height_;
  std::vector<std::uint8_t> rgba_;
};

// A made-up alphabet: each glyph is a few strokes, rendered anti-aliased at a given size once and
// then stamped wherever it is used, as a text renderer's glyph cache would.
class GlyphSet {
 public:
  // Shapes come from a generator of their own, so building an alphabet does not disturb the
  // caller's random sequence.
  GlyphSet(int glyphCount, double height, std::uint64_t seed) : height_(int(std::ceil(height))) {
    Random random(seed);
    for (int g = 0; g < glyphCount; ++g) {
      const double width = height * (0.35 + 0.3 * random.unit());
      // The two extra columns leave a margin for the stroke's thickness, as strokes start one
      // pixel in from the left.
      Glyph glyph{int(std::ceil(width)) + 2, {}};
      glyph.coverage.assign(std::size_t(glyph.width) * height_, 0.0f);
      const int strokes = random.between(2, 4);
      struct Segment {
        double x0, y0, x1, y1;
      };
      std::vector<Segment> segments;
      for (int s = 0; s < strokes; ++s) {
        // Values in braces are evaluated left to right, which fixes the order of the four draws.
        segments.push_back({1 + random.unit() * width, height * (0.25 + 0.7 * random.unit()),
                            1 + random.unit() * width, height * (0.25 + 0.7 * random.unit())});
      }
      // The floor keeps small text visible: a height of 17 would give 0.765 and uses 1, while 30
      // gives 1.35.
      const double halfStroke = std::max(1.0, height * 0.045);
      for (int y = 0; y < height_; ++y) {
        for (int x = 0; x < glyph.width; ++x) {
          double nearest = 1e9;
          for (const Segment& s : segments) {
            const double dx = s.x1 - s.x0;
            const double dy = s.y1 - s.y0;
            // The lower bound avoids dividing by zero when both ends of a stroke coincide.
            const double length2 = std::max(dx * dx + dy * dy, 1e-9);
            // Projects the pixel centre onto the stroke; clamping t to 0..1 measures from an end
            // point when the projection falls beyond it.
            const double t =
                std::clamp(((x + 0.5 - s.x0) * dx + (y + 0.5 - s.y0) * dy) / length2, 0.0, 1.0);
            nearest =
                std::min(nearest, std::hypot(x + 0.5 - (s.x0 + t * dx), y + 0.5 - (s.y0 + t * dy)));
          }
          glyph.coverage[std::size_t(y) * glyph.width + x] =
              float(std::clamp(halfStroke + 0.5 - nearest, 0.0, 1.0));
        }
      }
      glyphs_.push_back(std::move(glyph));
    }
  }

  // Sets a line of words from the alphabet starting at (x, baselineTop); answers where it ended.
  int drawLine(Bitmap& bitmap, int x, int top, int maxX, Colour colour, Random& random) const {
    const int space = height_ / 3;
    while (x < maxX) {
      const int letters = random.between(2, 9);
      for (int i = 0; i < letters && x < maxX; ++i) {
        const Glyph& glyph = glyphs_[random.next() % glyphs_.size()];
        for (int y = 0; y < height_; ++y) {
          // The last glyph is cut at maxX, but x still advances by its full width and a space, so
          // the returned position can lie past maxX.
          for (int gx = 0; gx < glyph.width && x + gx < maxX; ++gx) {
            bitmap.blend(x + gx, top + y, colour,
                         glyph.coverage[std::size_t(y) * glyph.width + gx]);
          }
        }
        x += glyph.width;
      }
      x += space;
    }
    return x;
  }

 private:
  struct Glyph {
    int width;
    std::vector<float> coverage;
  };
  int height_;
  std::vector<Glyph> glyphs_;
};

// Smooth random values on a lattice, interpolated: the soft texture of natural scenes.
class ValueNoise {
 public:
  explicit ValueNoise(std::uint64_t seed) {
    Random random(seed);
    for (double& v : lattice_) v = random.unit();
  }
  double at(double x, double y) const {
    // floor rather than a plain cast, so that negative coordinates also get a fraction from 0 to
    // 1.
    const int xi = int(std::floor(x));
    const int yi = int(std::floor(y));
    const double fx = smooth(x - xi);
    const double fy = smooth(y - yi);
    const double a = value(xi, yi) + (value(xi + 1, yi) - value(xi, yi)) * fx;
    const double b = value(xi, yi + 1) + (value(xi + 1, yi + 1) - value(xi, yi + 1)) * fx;
    return a + (b - a) * fy;
  }

 private:
  // The slope is zero at 0 and 1, so neighbouring cells join without a visible crease.
  static double smooth(double t) { return t * t * (3 - 2 * t); }
  // The masks wrap the lattice every 64 cells, negative indices included: -1 becomes 63.
  double value(int x, int y) const { return lattice_[std::size_t((x & 63) + 64 * (y & 63))]; }
  std::array<double, 64 * 64> lattice_{};
};

// A landscape: sky gradient, a hilly horizon, a few soft shapes, textured ground, camera grain.
void paintScene(Bitmap& bitmap, int x0, int y0, int x1, int y1, std::uint64_t seed) {
  Random grain(seed);
  const ValueNoise noise(seed + 1);
  const double width = x1 - x0;
  const double height = y1 - y0;
  for (int y = y0; y < y1; ++y) {
    const double v = (y - y0) / height;
    for (int x = x0; x < x1; ++x) {
      const double u = (x - x0) / width;
      // The two waves keep the horizon between 0.33 and 0.57 of the height, so the division by 1 -
      // horizon below cannot hit zero.
      const double horizon = 0.45 + 0.08 * std::sin(u * 7.0) + 0.04 * std::sin(u * 23.0 + 1.3);
      // The finer layer spans 160 cells across the width, so it repeats after 64 / 160 = 0.4 of
      // it.
      const double texture = noise.at(u * 40, v * 30) * 0.5 + noise.at(u * 160, v * 120) * 0.25;
      Colour c;
      if (v < horizon) {
        c = {90 + 100 * v, 140 + 80 * v, 230 - 20 * v};
        const double cloud = std::max(0.0, noise.at(u * 8, v * 12) - 0.55) * 2.2;
        c = {c.r + (245 - c.r) * cloud, c.g + (245 - c.g) * cloud, c.b + (250 - c.b) * cloud};
      } else {
        const double depth = (v - horizon) / (1 - horizon);
        c = {60 + 80 * texture + 30 * depth, 110 + 70 * texture - 20 * depth, 40 + 30 * texture};
      }
      const double sun = std::exp(-(std::pow((u - 0.72) * 9, 2) + std::pow((v - 0.22) * 9, 2)));
      c = {c.r + 120 * sun, c.g + 100 * sun, c.b + 40 * sun};
      // One draw from -3 to 3 shifts all three channels together, so the grain changes brightness
      // rather than hue.
      const int n = int(grain.next() % 7) - 3;
      bitmap.set(x, y,
                 Colour{std::clamp(c.r + n, 0.0, 255.0), std::clamp(c.g + n, 0.0, 255.0),
                        std::clamp(c.b + n, 0.0, 255.0)});
    }
  }
}

}  // namespace

platform::Image makeScreenshotLike(int width, int height) {
  Bitmap bitmap(width, height);
  Random random(7);
  // At a width of 860 pixels unit is 2, so the 52-point rows below become 104 pixels high.
  const double unit = width / 430.0;  // points to pixels, as on a 430-point-wide phone
  const Colour background{242, 242, 247};
  const Colour bar{249, 249, 249};
  const Colour white{255, 255, 255};
  const Colour label{0, 0, 0};
  const Colour secondary{138, 138, 142};
  const Colour separator{198, 198, 200};
  const GlyphSet body(60, 17 * unit, 11);
  const GlyphSet title(40, 30 * unit, 12);

  bitmap.fill(0, 0, width, height, background);
  // Status bar and navigation bar with a large title.
  const int barBottom = int(130 * unit);
  bitmap.fill(0, 0, width, barBottom, bar);
  body.drawLine(bitmap, int(30 * unit), int(16 * unit), int(80 * unit), label, random);
  for (int i = 0; i < 3; ++i) {
    bitmap.roundedRect((340 + 22 * i) * unit, 20 * unit, (356 + 22 * i) * unit, 32 * unit, 2 * unit,
                       label);
  }
  title.drawLine(bitmap, int(20 * unit), int(80 * unit), int(260 * unit), label, random);
  bitmap.fill(0, barBottom, width, barBottom + 1, separator);

  // A photo card.
  const int cardTop = int(150 * unit);
  const int cardBottom = int(440 * unit);
  paintScene(bitmap, int(16 * unit), cardTop, width - int(16 * unit), cardBottom, 5);
  body.drawLine(bitmap, int(20 * unit), cardBottom + int(10 * unit), int(380 * unit), secondary,
                random);

  // A grouped list: rounded white section, icon, title, detail text, chevron, separators.
  const int rowHeight = int(52 * unit);
  int top = cardBottom + int(44 * unit);
  // The list stops 120 points above the bottom, clear of the 83-point tab bar, or after 14 rows.
  // At 430 by 932 it runs from 484 to 812, which holds 6 whole rows.
  const int sectionBottom = std::min(height - int(120 * unit), top + 14 * rowHeight);
  bitmap.roundedRect(16 * unit, top, width - 16 * unit, sectionBottom, 10 * unit, white);
  const Colour iconColours[] = {
      {255, 59, 48}, {52, 199, 89}, {0, 122, 255}, {255, 149, 0}, {175, 82, 222}};
  for (int row = 0; top + rowHeight <= sectionBottom; ++row, top += rowHeight) {
    bitmap.roundedRect(32 * unit, top + 11 * unit, 62 * unit, top + 41 * unit, 7 * unit,
                       iconColours[row % 5]);
    body.drawLine(bitmap, int(76 * unit), top + int(8 * unit), int(300 * unit), label, random);
    body.drawLine(bitmap, int(76 * unit), top + int(28 * unit), int(250 * unit), secondary, random);
    for (int k = 0; k < int(8 * unit); ++k) {  // chevron
      // The two arms start 14 points apart and move towards each other, one pixel right for every
      // two rows, meeting after 7 points at the tip.
      bitmap.blend(int(392 * unit) + k / 2, top + int(20 * unit) + k, secondary, 1);
      bitmap.blend(int(392 * unit) + k / 2, top + int(34 * unit) - k, secondary, 1);
    }
    // Draws a separator only if another whole row follows, so the last row has none.
    if (top + 2 * rowHeight <= sectionBottom) {
      bitmap.fill(int(76 * unit), top + rowHeight - 1, width - int(16 * unit), top + rowHeight,
                  separator);
    }
  }

  // Tab bar.
  const int tabTop = height - int(83 * unit);
  bitmap.fill(0, tabTop, width, height, bar);
  bitmap.fill(0, tabTop, width, tabTop + 1, separator);
  for (int i = 0; i < 4; ++i) {
    const double cx = (54 + 107 * i) * unit;
    bitmap.roundedRect(cx - 13 * unit, tabTop + 8 * unit, cx + 13 * unit, tabTop + 32 * unit,
                       6 * unit, i == 0 ? Colour{0, 122, 255} : secondary);
  }
  return std::move(bitmap).take();
}

platform::Image makePhotoLike(int width, int height) {
  Bitmap bitmap(width, height);
  paintScene(bitmap, 0, 0, width, height, 9);
  return std::move(bitmap).take();
}

platform::Image makeSmoothGradient(int width, int height) {
  // Colours stay in double through all the blends and are rounded once at the end, which keeps the
  // ramps smooth. Alpha keeps its initial 255.
  std::vector<std::uint8_t> rgba(std::size_t(width) * std::size_t(height) * 4, 255);
  const Colour from{18, 62, 84}, to{120, 196, 170}, glow{250, 236, 200};
  const double diagonal = std::hypot(double(width), double(height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // t runs from 0 at the top left to nearly 1 at the bottom right; the 0.35 makes the gradient
      // mostly vertical.
      const double t = (x * 0.35 + y) / (width * 0.35 + height);
      double r = from.r + (to.r - from.r) * t;
      double g = from.g + (to.g - from.g) * t;
      double b = from.b + (to.b - from.b) * t;
      const double distance = std::hypot(x - width * 0.7, y - height * 0.3) / diagonal;
      // The glow is 0.55 at its centre and reaches zero at 1 / 2.2, about 0.45 of the diagonal.
      const double light = std::max(0.0, 1 - distance * 2.2) * 0.55;
      r += (glow.r - r) * light;
      g += (glow.g - g) * light;
      b += (glow.b - b) * light;
      // Three waves across the picture; each crest a lighter band whose edge is anti-aliased.
      for (int wave = 0; wave < 3; ++wave) {
        const double crest = height * (0.45 + 0.15 * wave) +
                             height * 0.06 * std::sin(x * (2.1 + wave) / width * 3.14159 + wave);
        const double below = y - crest;
        if (below > -1 && below < height * 0.04) {
          // Ramps up over the pixel above the crest, then fades out over 4% of the height, peaking
          // at 0.18. In a picture 1000 high, 20 pixels below the crest gives 0.5 * 0.18 = 0.09.
          const double coverage = std::min(1.0, below + 1) * (1 - below / (height * 0.04)) * 0.18;
          r += (255 - r) * coverage;
          g += (255 - g) * coverage;
          b += (255 - b) * coverage;
        }
      }
      std::uint8_t* p = &rgba[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4];
      p[0] = std::uint8_t(std::lround(std::clamp(r, 0.0, 255.0)));
      p[1] = std::uint8_t(std::lround(std::clamp(g, 0.0, 255.0)));
      p[2] = std::uint8_t(std::lround(std::clamp(b, 0.0, 255.0)));
    }
  }
  return *platform::Image::fromPixels(width, height, std::move(rgba));
}

}  // namespace bench_images
