#include "platform/ui/symbols/Symbol.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/ui/drawing/internal/CairoImage.h"
#include "platform/ui/symbols/internal/SymbolDrawing.h"

namespace platform {
namespace {

// Stroke width in em for each weight. The heaviest is as heavy as it can be while the busiest
// drawings (a page's text lines, a globe's meridian) still keep their gaps open.
double lineWidthInEm(FontWeight weight) {
  switch (weight) {
    case FontWeight::ultraLight:
      return 0.03;
    case FontWeight::thin:
      return 0.04;
    case FontWeight::light:
      return 0.055;
    case FontWeight::regular:
      return 0.07;
    case FontWeight::medium:
      return 0.08;
    case FontWeight::semibold:
      return 0.09;
    case FontWeight::bold:
      return 0.1;
    case FontWeight::heavy:
      return 0.115;
    case FontWeight::black:
      return 0.13;
  }
  return 0.07;
}

bool isPositiveFinite(double value) {
  return std::isfinite(value) && value > 0;
}

// Cairo refuses image surfaces with a side longer than this.
constexpr double kMaxCairoSide = 32767;

struct SurfaceDeleter {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextDeleter {
  void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
struct PatternDeleter {
  void operator()(cairo_pattern_t* pattern) const { cairo_pattern_destroy(pattern); }
};

}  // namespace

std::optional<Symbol> Symbol::named(std::string_view name) {
  for (const SymbolDrawing& drawing : SymbolDrawing::all()) {
    if (drawing.name == name) return Symbol(drawing);
  }
  return std::nullopt;
}

std::span<const std::string_view> Symbol::knownNames() {
  return SymbolDrawing::names();
}

std::string_view Symbol::name() const {
  return drawing_->name;
}

Size Symbol::size(const SymbolConfiguration& configuration) const {
  return Size{configuration.pointSize * drawing_->widthInEm, configuration.pointSize};
}

std::optional<Image> Symbol::image(const SymbolConfiguration& configuration, const Color& tint,
                                   Appearance appearance, double scale) const {
  if (!isPositiveFinite(configuration.pointSize) || !isPositiveFinite(scale)) return std::nullopt;
  const double pixelsPerEm = std::round(configuration.pointSize * scale);
  const double widthInPixels = std::round(configuration.pointSize * drawing_->widthInEm * scale);
  if (pixelsPerEm > kMaxCairoSide || widthInPixels > kMaxCairoSide ||
      pixelsPerEm * widthInPixels > static_cast<double>(Image::kMaxPixelCount)) {
    return std::nullopt;
  }
  const int width = static_cast<int>(widthInPixels);
  const int height = static_cast<int>(pixelsPerEm);
  if (width == 0 || height == 0) return Image::fromPixels(width, height, {}, scale);

  std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface(
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
  {
    std::unique_ptr<cairo_t, ContextDeleter> cr(cairo_create(surface.get()));
    // The artwork is drawn opaque into a mask first and tinted once, so where two strokes cross
    // a translucent tint does not come out darker.
    cairo_push_group_with_content(cr.get(), CAIRO_CONTENT_ALPHA);
    // Whole-pixel rounding may leave the box a hair wider than the artwork; keep it centred.
    cairo_translate(cr.get(), (widthInPixels - drawing_->widthInEm * pixelsPerEm) / 2, 0);
    cairo_scale(cr.get(), pixelsPerEm, pixelsPerEm);
    cairo_set_line_cap(cr.get(), CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr.get(), CAIRO_LINE_JOIN_ROUND);
    cairo_set_source_rgba(cr.get(), 0, 0, 0, 1);
    drawing_->draw(cr.get(), lineWidthInEm(configuration.weight));
    std::unique_ptr<cairo_pattern_t, PatternDeleter> mask(cairo_pop_group(cr.get()));
    const ColorComponents ink = tint.resolved(appearance);
    cairo_set_source_rgba(cr.get(), ink.red, ink.green, ink.blue, ink.alpha);
    cairo_mask(cr.get(), mask.get());
    if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
  }
  cairo_surface_flush(surface.get());
  return Image::fromPixels(width, height, CairoImage::straightRGBA(surface.get()), scale);
}

}  // namespace platform
