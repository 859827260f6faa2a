#include "platform/ui/TextMeasurer.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <mutex>
#include <stdexcept>

#include "platform/foundation/UnicodeText.h"

namespace platform {

namespace {

struct GObjectUnref {
  void operator()(void* object) const { g_object_unref(object); }
};
using LayoutPtr = std::unique_ptr<PangoLayout, GObjectUnref>;
using FontPtr = std::unique_ptr<PangoFont, GObjectUnref>;

struct FontDescriptionFree {
  void operator()(PangoFontDescription* description) const {
    pango_font_description_free(description);
  }
};
using FontDescriptionPtr = std::unique_ptr<PangoFontDescription, FontDescriptionFree>;

struct LayoutIterFree {
  void operator()(PangoLayoutIter* iter) const { pango_layout_iter_free(iter); }
};
using LayoutIterPtr = std::unique_ptr<PangoLayoutIter, LayoutIterFree>;

constexpr std::string_view kEllipsis = "\u2026";

PangoWeight pangoWeight(FontWeight weight) {
  switch (weight) {
    // The system's ultra-light is its lightest weight, below thin, the reverse of the CSS names.
    case FontWeight::ultraLight:
      return PANGO_WEIGHT_THIN;
    case FontWeight::thin:
      return PANGO_WEIGHT_ULTRALIGHT;
    case FontWeight::light:
      return PANGO_WEIGHT_LIGHT;
    case FontWeight::regular:
      return PANGO_WEIGHT_NORMAL;
    case FontWeight::medium:
      return PANGO_WEIGHT_MEDIUM;
    case FontWeight::semibold:
      return PANGO_WEIGHT_SEMIBOLD;
    case FontWeight::bold:
      return PANGO_WEIGHT_BOLD;
    case FontWeight::heavy:
      return PANGO_WEIGHT_ULTRABOLD;
    case FontWeight::black:
      return PANGO_WEIGHT_HEAVY;
  }
  return PANGO_WEIGHT_NORMAL;
}

FontDescriptionPtr describe(const Font& font) {
  FontDescriptionPtr description(pango_font_description_new());
  pango_font_description_set_family(description.get(), std::string(Font::systemFamilies()).c_str());
  pango_font_description_set_weight(description.get(), pangoWeight(font.weight()));
  // One device unit is one point: sizes stay in points and pixels are the renderer's business.
  pango_font_description_set_absolute_size(description.get(), font.pointSize() * PANGO_SCALE);
  return description;
}

double points(int pangoUnits) {
  return static_cast<double>(pangoUnits) / PANGO_SCALE;
}

// Pango keeps widths as ints of 1/1024 point; a limit beyond that range limits nothing.
bool limitsWidth(double maxWidth) {
  return std::isfinite(maxWidth) && maxWidth > 0 && maxWidth * PANGO_SCALE < INT_MAX;
}

int pangoWidth(double maxWidth) {
  return std::max(1, static_cast<int>(std::lround(maxWidth * PANGO_SCALE)));
}

// Where the line that starts at `start` must end whatever the width: at a paragraph or line
// separator, the same set Pango breaks on unconditionally.
std::size_t forcedBreakAfter(std::string_view text, std::size_t start) {
  for (std::size_t i = start; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n' || c == '\r' || c == '\v' || c == '\f') return i;
    if (c == '\xC2' && i + 1 < text.size() && text[i + 1] == '\x85') return i;
    if (c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
        (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
      return i;
    }
  }
  return text.size();
}

}  // namespace

struct TextMeasurer::State {
  State() : fontMap(pango_cairo_font_map_new()), context(pango_font_map_create_context(fontMap)) {
    // Unhinted metrics and unrounded glyph positions make widths independent of the screen scale
    // the text is later drawn at.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
    pango_context_set_round_glyph_positions(context, FALSE);
  }
  ~State() {
    g_object_unref(context);
    g_object_unref(fontMap);
  }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  LayoutPtr layout(std::string_view text, const Font& font, double maxWidth) const {
    if (text.size() > static_cast<std::size_t>(INT_MAX)) {
      throw std::length_error("text too long to measure");
    }
    LayoutPtr result(pango_layout_new(context));
    pango_layout_set_font_description(result.get(), describe(font).get());
    if (limitsWidth(maxWidth)) {
      pango_layout_set_width(result.get(), pangoWidth(maxWidth));
      pango_layout_set_wrap(result.get(), PANGO_WRAP_WORD_CHAR);
    }
    pango_layout_set_text(result.get(), text.data(), static_cast<int>(text.size()));
    return result;
  }

  // The width of the last line shown when a line limit cuts the text there: what is left of the
  // text up to the next forced break, ending in "…", and shortened to the width limit by Pango's
  // own ellipsizing.
  int cutLineWidth(std::string_view text, std::size_t start, const Font& font,
                   double maxWidth) const {
    std::string rest(text.substr(start, forcedBreakAfter(text, start) - start));
    rest += kEllipsis;
    LayoutPtr last = layout(rest, font, maxWidth);
    pango_layout_set_ellipsize(last.get(), PANGO_ELLIPSIZE_END);
    PangoRectangle logical;
    pango_layout_line_get_extents(pango_layout_get_line_readonly(last.get(), 0), nullptr, &logical);
    return logical.width;
  }

  std::mutex mutex;
  PangoFontMap* fontMap;
  PangoContext* context;
};

TextMeasurer::TextMeasurer() : state_(std::make_unique<State>()) {}

TextMeasurer::~TextMeasurer() = default;

TextMeasurer& TextMeasurer::shared() {
  // Never destroyed, so statics that measure while the process exits still find it.
  static TextMeasurer* measurer = new TextMeasurer();
  return *measurer;
}

Size TextMeasurer::measure(std::string_view text, const Font& font, Limits limits) const {
  if (text.empty()) return {};
  const std::string clean = UnicodeText::sanitizeUTF8(text);

  std::lock_guard lock(state_->mutex);
  LayoutPtr layout = state_->layout(clean, font, limits.maxWidth);
  const int lineCount = pango_layout_get_line_count(layout.get());
  const int shown = limits.maxLines > 0 ? std::min(lineCount, limits.maxLines) : lineCount;

  // Line by line rather than the layout's extents: those are the union of the lines' boxes, which
  // spans the whole width limit once a left-to-right and a right-to-left paragraph sit at opposite
  // edges; and a cut text needs the bottom of its last shown line anyway.
  int width = 0;
  int bottom = 0;
  LayoutIterPtr iter(pango_layout_get_iter(layout.get()));
  for (int i = 0; i < shown; ++i) {
    PangoRectangle logical;
    pango_layout_iter_get_line_extents(iter.get(), nullptr, &logical);
    bottom = logical.y + logical.height;
    int lineWidth = logical.width;
    if (i == shown - 1 && shown < lineCount) {
      const auto start = pango_layout_iter_get_line_readonly(iter.get())->start_index;
      lineWidth =
          state_->cutLineWidth(clean, static_cast<std::size_t>(start), font, limits.maxWidth);
    }
    width = std::max(width, lineWidth);
    pango_layout_iter_next_line(iter.get());
  }
  return {points(width), points(bottom)};
}

std::string TextMeasurer::resolvedFamily(const Font& font) const {
  std::lock_guard lock(state_->mutex);
  FontPtr loaded(pango_font_map_load_font(state_->fontMap, state_->context, describe(font).get()));
  if (!loaded) return {};
  FontDescriptionPtr description(pango_font_describe(loaded.get()));
  const char* family = pango_font_description_get_family(description.get());
  return family ? family : "";
}

}  // namespace platform
