/*
 * Paints a shadow by working out the blur in device pixels, finding the device rectangle where
 * shape and clip can meet, filling the shape into an 8-bit mask of that size, blurring it, and
 * painting the colour through it. blur() runs boxBlur() in place along rows, then columns, three
 * times over, with one scratch buffer shared by the runs.
 */
#include "platform/ui/drawing/internal/BlurredShadow.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/ui/drawing/internal/CairoImage.h"
#include "platform/ui/drawing/internal/RoundedRect.h"

namespace platform {
namespace {

struct ContextDestroy {
  void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};

// Averages each run of `count` samples `step` apart over a window of 2 x radius + 1, counting
// samples beyond either end as empty.
void boxBlur(std::uint8_t* first, int count, std::ptrdiff_t step, int radius,
             std::vector<std::uint8_t>& scratch) {
  scratch.resize(static_cast<std::size_t>(count));
  // Averages are read from a copy, since the loop below overwrites samples that the window still
  // has to subtract.
  for (int i = 0; i < count; ++i) scratch[static_cast<std::size_t>(i)] = first[i * step];
  const int window = 2 * radius + 1;
  int sum = 0;
  // Starts the sum one sample short of the first window. The main loop then adds the sample
  // entering and drops the one leaving, so the cost per sample does not grow with the radius. With
  // radius 1, samples 0 90 0 keep a sum of 90 and become 30 30 30.
  for (int i = 0; i < std::min(radius, count); ++i) sum += scratch[static_cast<std::size_t>(i)];
  for (int i = 0; i < count; ++i) {
    if (i + radius < count) sum += scratch[static_cast<std::size_t>(i + radius)];
    if (i - radius - 1 >= 0) sum -= scratch[static_cast<std::size_t>(i - radius - 1)];
    first[i * step] = static_cast<std::uint8_t>((sum + window / 2) / window);
  }
}

void blur(cairo_surface_t* mask, int radius) {
  cairo_surface_flush(mask);
  std::uint8_t* data = cairo_image_surface_get_data(mask);
  const int width = cairo_image_surface_get_width(mask);
  const int height = cairo_image_surface_get_height(mask);
  const std::ptrdiff_t stride = cairo_image_surface_get_stride(mask);
  std::vector<std::uint8_t> scratch;
  for (int pass = 0; pass < 3; ++pass) {
    for (int y = 0; y < height; ++y) boxBlur(data + y * stride, width, 1, radius, scratch);
    for (int x = 0; x < width; ++x) boxBlur(data + x, height, stride, radius, scratch);
  }
  cairo_surface_mark_dirty(mask);
}

}  // namespace

void BlurredShadow::paint(cairo_t* cr, const Rect& shape, double cornerRadius, double blurRadius,
                          const ColorComponents& color) {
  if (color.alpha <= 0 || !(shape.size.width > 0) || !(shape.size.height > 0)) return;
  double unitX = 1;
  double unitY = 0;
  cairo_user_to_device_distance(cr, &unitX, &unitY);
  const double scale = std::hypot(unitX, unitY);
  // Past a few hundred pixels a blur is a faint haze whatever its size; the cap keeps the box
  // arithmetic in range.
  constexpr double kMaxSigma = 500;
  // The radius is scaled to device pixels first: a blur radius of 8 at scale 2 gives sigma 8, box
  // radius 8 and pad 25.
  const double sigma =
      std::isfinite(blurRadius) ? std::clamp(blurRadius / 2 * scale, 0.0, kMaxSigma) : 0;
  // Three boxes of radius r spread like a Gaussian of variance r (r + 1).
  const int boxRadius =
      sigma > 0 ? std::max(1, static_cast<int>(std::lround(std::sqrt(sigma * sigma + 0.25) - 0.5)))
                : 0;
  // Each of the three passes spreads the ink by boxRadius; one more pixel is added to spare.
  const int pad = 3 * boxRadius + 1;

  double left = shape.origin.x;
  double top = shape.origin.y;
  double right = shape.origin.x + shape.size.width;
  double bottom = shape.origin.y + shape.size.height;
  cairo_user_to_device(cr, &left, &top);
  cairo_user_to_device(cr, &right, &bottom);
  double clipLeft;
  double clipTop;
  double clipRight;
  double clipBottom;
  cairo_clip_extents(cr, &clipLeft, &clipTop, &clipRight, &clipBottom);
  cairo_user_to_device(cr, &clipLeft, &clipTop);
  cairo_user_to_device(cr, &clipRight, &clipBottom);
  // The clip is grown by pad too, because parts of the shape just outside it still blur into it.
  const double x0 = std::max(std::floor(left) - pad, std::floor(clipLeft) - pad);
  const double y0 = std::max(std::floor(top) - pad, std::floor(clipTop) - pad);
  const double x1 = std::min(std::ceil(right) + pad, std::ceil(clipRight) + pad);
  const double y1 = std::min(std::ceil(bottom) + pad, std::ceil(clipBottom) + pad);
  if (!(x1 > x0) || !(y1 > y0)) return;

  CairoImage::SurfacePtr mask(cairo_image_surface_create(CAIRO_FORMAT_A8, static_cast<int>(x1 - x0),
                                                         static_cast<int>(y1 - y0)));
  if (cairo_surface_status(mask.get()) != CAIRO_STATUS_SUCCESS) return;
  {
    std::unique_ptr<cairo_t, ContextDestroy> shapeContext(cairo_create(mask.get()));
    cairo_matrix_t matrix;
    cairo_get_matrix(cr, &matrix);
    // Same transform as cr, shifted so that device point (x0, y0) becomes the mask's first pixel.
    matrix.x0 -= x0;
    matrix.y0 -= y0;
    cairo_set_matrix(shapeContext.get(), &matrix);
    addRoundedRect(shapeContext.get(), shape, cornerRadius);
    cairo_fill(shapeContext.get());
  }
  if (boxRadius > 0) blur(mask.get(), boxRadius);

  cairo_save(cr);
  // The mask is already in device pixels, so cr's own scale must not apply to it again.
  cairo_identity_matrix(cr);
  cairo_set_source_rgba(cr, color.red, color.green, color.blue, color.alpha);
  cairo_mask_surface(cr, mask.get(), x0, y0);
  cairo_restore(cr);
}

}  // namespace platform
