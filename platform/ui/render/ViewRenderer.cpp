#include "platform/ui/render/ViewRenderer.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string_view>

#include "platform/ui/drawing/internal/BlurredShadow.h"
#include "platform/ui/drawing/internal/CairoImage.h"
#include "platform/ui/drawing/internal/PangoText.h"
#include "platform/ui/drawing/internal/RoundedRect.h"
#include "platform/ui/symbols/Symbol.h"
#include "platform/ui/views/ViewPainter.h"

namespace platform {

struct ViewRenderer::State {
  std::mutex mutex;
  PangoText text;
};

namespace {

// Cairo refuses image surfaces with a side longer than this.
constexpr double kMaxCairoSide = 32767;

struct ContextDestroy {
  void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
struct PatternDestroy {
  void operator()(cairo_pattern_t* pattern) const { cairo_pattern_destroy(pattern); }
};
using PatternPtr = std::unique_ptr<cairo_pattern_t, PatternDestroy>;

bool isFinite(const Rect& rect) {
  return std::isfinite(rect.origin.x) && std::isfinite(rect.origin.y) &&
         std::isfinite(rect.size.width) && std::isfinite(rect.size.height);
}

bool hasArea(const Rect& rect) {
  return rect.size.width > 0 && rect.size.height > 0;
}

void setSource(cairo_t* cr, const ColorComponents& color) {
  cairo_set_source_rgba(cr, color.red, color.green, color.blue, color.alpha);
}

// Draws one view tree onto a Cairo context whose user space is points; each view draws its own
// content through it.
class TreePainter final : public ViewPainter {
 public:
  TreePainter(cairo_t* cr, const PangoText& text, double scale, Appearance appearance)
      : cr_(cr), text_(text), scale_(scale), appearance_(appearance) {}

  // The root stands at the origin whatever its frame says: the image is its own canvas.
  void paint(const View& view, bool isRoot) {
    if (view.isHidden()) return;
    const double alpha = std::isnan(view.alpha()) ? 0 : std::clamp(view.alpha(), 0.0, 1.0);
    if (alpha <= 0) return;
    const Rect bounds = view.bounds();
    // A view with broken geometry would put the context into an error state and blank everything
    // drawn after it.
    if (!isFinite(view.frame()) || !isFinite(bounds)) return;

    cairo_save(cr_);
    const Point origin = isRoot ? Point{} : view.frame().origin;
    // Content and subviews are placed in bounds coordinates, so a moved bounds origin scrolls.
    cairo_translate(cr_, origin.x - bounds.origin.x, origin.y - bounds.origin.y);
    const bool faded = alpha < 1;
    if (faded) cairo_push_group(cr_);

    paintShadow(view, bounds);
    if (view.backgroundColor() && hasArea(bounds)) {
      setSource(cr_, view.backgroundColor()->resolved(appearance_));
      addRoundedRect(cr_, bounds, view.cornerRadius());
      cairo_fill(cr_);
    }
    if (view.clipsToBounds()) {
      addRoundedRect(cr_, bounds, view.cornerRadius());
      cairo_clip(cr_);
    }
    view.drawContent(*this);
    for (const auto& subview : view.subviews()) paint(*subview, false);

    if (faded) {
      cairo_pop_group_to_source(cr_);
      cairo_paint_with_alpha(cr_, alpha);
    }
    cairo_restore(cr_);
  }

  void drawFaded(double opacity, const Content& content) override {
    cairo_push_group(cr_);
    content(*this);
    cairo_pop_group_to_source(cr_);
    cairo_paint_with_alpha(cr_, opacity);
  }

  void drawText(std::string_view text, const TextStyle& style, const Color& color,
                const Rect& box) override {
    paintText(text, style, color.resolved(appearance_), box);
  }

  void drawGraphic(const Graphic& graphic, const Color& tint, const Rect& rect) override {
    paintGraphic(graphic, rect, tint);
  }

 private:
  // The shadow is cast by the view's background: a view without one casts none, and a translucent
  // one casts a fainter one.
  void paintShadow(const View& view, const Rect& bounds) {
    const View::Shadow& shadow = view.shadow();
    if (!(shadow.opacity > 0) || !view.backgroundColor() || !hasArea(bounds)) return;
    ColorComponents color = shadow.color.resolved(appearance_);
    color.alpha *=
        std::min(shadow.opacity, 1.0) * view.backgroundColor()->resolved(appearance_).alpha;
    if (!std::isfinite(shadow.offset.width) || !std::isfinite(shadow.offset.height)) return;
    const Rect shape(bounds.origin.x + shadow.offset.width, bounds.origin.y + shadow.offset.height,
                     bounds.size.width, bounds.size.height);
    BlurredShadow::paint(cr_, shape, view.cornerRadius(), shadow.radius, color);
  }

  // `text` in `style`'s font, line count, line-break mode and alignment, the block of lines
  // centred vertically in `box`.
  void paintText(std::string_view text, const TextStyle& style, const ColorComponents& color,
                 const Rect& box) {
    if (text.empty() || !hasArea(box) || color.alpha <= 0) return;
    PangoText::Limits limits;
    limits.maxWidth = box.size.width;
    limits.maxLines = style.maxLines;
    limits.maxHeight = box.size.height;
    limits.cut = style.lineBreakMode == LineBreakMode::clipping ? PangoText::Cut::clip
                                                                : PangoText::Cut::ellipsis;
    const PangoText::Block block = text_.layOut(text, style.font, limits);
    const double top = box.origin.y + (box.size.height - block.size.height) / 2;

    cairo_save(cr_);
    if (limits.cut == PangoText::Cut::clip) {
      cairo_rectangle(cr_, box.origin.x, box.origin.y, box.size.width, box.size.height);
      cairo_clip(cr_);
    }
    setSource(cr_, color);
    for (const PangoText::Line& line : block.lines) {
      const double room = box.size.width - line.width;
      double x = 0;
      switch (style.alignment) {
        case TextAlignment::natural:
          x = line.rightToLeft ? room : 0;
          break;
        case TextAlignment::left:
          x = 0;
          break;
        case TextAlignment::center:
          x = room / 2;
          break;
        case TextAlignment::right:
          x = room;
          break;
      }
      cairo_move_to(cr_, box.origin.x + x - line.left, top + line.baseline);
      pango_cairo_show_layout_line(cr_, line.line);
    }
    cairo_restore(cr_);
  }

  // A template graphic takes only its shape from its pixels and is drawn in `tint`; an original
  // bitmap keeps its colours. A symbol asked to be original has no colours of its own and is
  // drawn in the label colour.
  void paintGraphic(const Graphic& graphic, const Rect& rect, const Color& tint) {
    if (!hasArea(rect)) return;
    if (graphic.isSymbol()) {
      const std::optional<Symbol> symbol = Symbol::named(graphic.symbolName());
      if (!symbol) return;
      const Color ink = graphic.isTemplate() ? tint : Color::label();
      // Drawn for this scale, so its strokes stay sharp rather than being resampled.
      if (const auto image = symbol->image(graphic.configuration(), ink, appearance_, scale_)) {
        paintImage(*image, rect, nullptr);
      }
      return;
    }
    if (!graphic.image()) return;
    if (graphic.isTemplate()) {
      const ColorComponents ink = tint.resolved(appearance_);
      paintImage(*graphic.image(), rect, &ink);
    } else {
      paintImage(*graphic.image(), rect, nullptr);
    }
  }

  // The whole image scaled into `rect`; with `ink`, only its alpha counts, as a mask for `ink`.
  void paintImage(const Image& image, const Rect& rect, const ColorComponents* ink) {
    const CairoImage::SurfacePtr surface = CairoImage::surface(image);
    if (!surface) return;
    cairo_save(cr_);
    cairo_rectangle(cr_, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    cairo_clip(cr_);
    cairo_translate(cr_, rect.origin.x, rect.origin.y);
    cairo_scale(cr_, rect.size.width / image.pixelWidth(), rect.size.height / image.pixelHeight());
    const PatternPtr pattern(cairo_pattern_create_for_surface(surface.get()));
    // Padding rather than transparency beyond the edge keeps the edge pixels as solid as the
    // middle ones when the image is resampled.
    cairo_pattern_set_extend(pattern.get(), CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(pattern.get(), CAIRO_FILTER_GOOD);
    if (ink) {
      setSource(cr_, *ink);
      cairo_mask(cr_, pattern.get());
    } else {
      cairo_set_source(cr_, pattern.get());
      cairo_paint(cr_);
    }
    cairo_restore(cr_);
  }

  cairo_t* cr_;
  const PangoText& text_;
  double scale_;
  Appearance appearance_;
};

}  // namespace

ViewRenderer::ViewRenderer() : state_(std::make_unique<State>()) {}

ViewRenderer::~ViewRenderer() = default;

ViewRenderer& ViewRenderer::shared() {
  // Never destroyed, like the shared text measurer, so exit-time drawing still finds it.
  static ViewRenderer* renderer = new ViewRenderer();
  return *renderer;
}

std::optional<Image> ViewRenderer::render(const View& root, double scale, Appearance appearance,
                                          const std::optional<Color>& backdrop) const {
  if (!std::isfinite(scale) || scale <= 0) return std::nullopt;
  const Size size = root.frame().size;
  if (!std::isfinite(size.width) || !std::isfinite(size.height) || size.width < 0 ||
      size.height < 0) {
    return std::nullopt;
  }
  const double pixelWidth = std::round(size.width * scale);
  const double pixelHeight = std::round(size.height * scale);
  if (pixelWidth > kMaxCairoSide || pixelHeight > kMaxCairoSide ||
      pixelWidth * pixelHeight > static_cast<double>(Image::kMaxPixelCount)) {
    return std::nullopt;
  }
  const int width = static_cast<int>(pixelWidth);
  const int height = static_cast<int>(pixelHeight);
  if (width == 0 || height == 0) return Image::fromPixels(width, height, {}, scale);

  CairoImage::SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
  {
    std::unique_ptr<cairo_t, ContextDestroy> cr(cairo_create(surface.get()));
    if (backdrop) {
      const ColorComponents color = backdrop->resolved(appearance);
      cairo_set_source_rgba(cr.get(), color.red, color.green, color.blue, color.alpha);
      cairo_paint(cr.get());
    }
    cairo_scale(cr.get(), scale, scale);
    std::lock_guard lock(state_->mutex);
    TreePainter(cr.get(), state_->text, scale, appearance).paint(root, true);
    if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
  }
  return Image::fromPixels(width, height, CairoImage::straightRGBA(surface.get()), scale);
}

}  // namespace platform
