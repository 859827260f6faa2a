#include "platform/ui/drawing/internal/PangoText.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <stdexcept>

#include "platform/foundation/UnicodeText.h"

namespace platform {

namespace {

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

using FontPtr = std::unique_ptr<PangoFont, PangoText::GObjectUnref>;

constexpr std::string_view kEllipsis = "\u2026";

// A frame that a layout pass rounded to the pixel grid may come out a little shorter than the
// text it was sized for; its last line must not vanish for that.
constexpr double kHeightSlip = 0.5;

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

bool limitsHeight(double maxHeight) {
  return std::isfinite(maxHeight) && maxHeight > 0;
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

PangoText::Line describeLine(PangoLayoutLine* line, int baseline) {
  PangoRectangle logical;
  pango_layout_line_get_extents(line, nullptr, &logical);
  PangoText::Line result;
  result.line = line;
  result.baseline = points(baseline);
  result.left = points(logical.x);
  result.width = points(logical.width);
  result.rightToLeft = line->resolved_dir == PANGO_DIRECTION_RTL;
  return result;
}

}  // namespace

PangoText::PangoText()
    : fontMap_(pango_cairo_font_map_new()), context_(pango_font_map_create_context(fontMap_)) {
  // Unhinted metrics and unrounded glyph positions make widths independent of the screen scale
  // the text is later drawn at.
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  pango_cairo_context_set_font_options(context_, options);
  cairo_font_options_destroy(options);
  pango_context_set_round_glyph_positions(context_, FALSE);
}

PangoText::~PangoText() {
  g_object_unref(context_);
  g_object_unref(fontMap_);
}

PangoText::LayoutPtr PangoText::layout(std::string_view text, const Font& font,
                                       double maxWidth) const {
  if (text.size() > static_cast<std::size_t>(INT_MAX)) {
    throw std::length_error("text too long to lay out");
  }
  LayoutPtr result(pango_layout_new(context_));
  pango_layout_set_font_description(result.get(), describe(font).get());
  if (limitsWidth(maxWidth)) {
    pango_layout_set_width(result.get(), pangoWidth(maxWidth));
    pango_layout_set_wrap(result.get(), PANGO_WRAP_WORD_CHAR);
  }
  pango_layout_set_text(result.get(), text.data(), static_cast<int>(text.size()));
  return result;
}

// The last line shown when the limits cut the text there, as a one-line layout of its own: what
// is left of the text up to the next forced break.
PangoText::LayoutPtr PangoText::cutLine(std::string_view text, std::size_t start, const Font& font,
                                        const Limits& limits) const {
  std::string rest(text.substr(start, forcedBreakAfter(text, start) - start));
  if (limits.cut == Cut::clip) return layout(rest, font, 0);
  rest += kEllipsis;
  LayoutPtr last = layout(rest, font, limits.maxWidth);
  pango_layout_set_ellipsize(last.get(), PANGO_ELLIPSIZE_END);
  return last;
}

PangoText::Block PangoText::layOut(std::string_view text, const Font& font,
                                   const Limits& limits) const {
  Block block;
  if (text.empty()) return block;
  const std::string clean = UnicodeText::sanitizeUTF8(text);
  block.layout = layout(clean, font, limits.maxWidth);
  const int lineCount = pango_layout_get_line_count(block.layout.get());
  const int allowed = limits.maxLines > 0 ? std::min(lineCount, limits.maxLines) : lineCount;

  // Line by line rather than the layout's extents: those are the union of the lines' boxes, which
  // spans the whole width limit once a left-to-right and a right-to-left paragraph sit at opposite
  // edges; and a cut text needs the bottom of its last shown line anyway.
  struct Candidate {
    PangoLayoutLine* line;
    int baseline;
    int bottom;
    int width;
  };
  std::vector<Candidate> shown;
  LayoutIterPtr iter(pango_layout_get_iter(block.layout.get()));
  for (int i = 0; i < allowed; ++i) {
    PangoRectangle logical;
    pango_layout_iter_get_line_extents(iter.get(), nullptr, &logical);
    const int bottom = logical.y + logical.height;
    if (i > 0 && limitsHeight(limits.maxHeight) &&
        points(bottom) > limits.maxHeight + kHeightSlip) {
      break;
    }
    shown.push_back(Candidate{pango_layout_iter_get_line_readonly(iter.get()),
                              pango_layout_iter_get_baseline(iter.get()), bottom, logical.width});
    pango_layout_iter_next_line(iter.get());
  }

  int width = 0;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const Candidate& candidate = shown[i];
    Line line = describeLine(candidate.line, candidate.baseline);
    int lineWidth = candidate.width;
    if (i + 1 == shown.size() && static_cast<int>(shown.size()) < lineCount) {
      const auto start = static_cast<std::size_t>(candidate.line->start_index);
      block.cutLine = cutLine(clean, start, font, limits);
      line =
          describeLine(pango_layout_get_line_readonly(block.cutLine.get(), 0), candidate.baseline);
      PangoRectangle logical;
      pango_layout_line_get_extents(line.line, nullptr, &logical);
      lineWidth = logical.width;
      if (limits.cut == Cut::clip && limitsWidth(limits.maxWidth)) {
        lineWidth = std::min(lineWidth, pangoWidth(limits.maxWidth));
        line.width = points(lineWidth);
      }
    }
    width = std::max(width, lineWidth);
    block.lines.push_back(line);
  }
  block.size = Size{points(width), shown.empty() ? 0 : points(shown.back().bottom)};
  return block;
}

std::string PangoText::resolvedFamily(const Font& font) const {
  FontPtr loaded(pango_font_map_load_font(fontMap_, context_, describe(font).get()));
  if (!loaded) return {};
  FontDescriptionPtr description(pango_font_describe(loaded.get()));
  const char* family = pango_font_description_get_family(description.get());
  return family ? family : "";
}

}  // namespace platform
