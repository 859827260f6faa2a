/*
 * Draws a fixed set of icons as cairo paths and lists them in one compile-time table. Small
 * helpers add outlines to the current path or paint it, and each draw function builds its shapes
 * from them in fractions of an em. Painting uses up the path, so the order of path and paint calls
 * decides which shapes are painted together.
 */
#include "platform/ui/symbols/internal/SymbolDrawing.h"

#include <array>
#include <cmath>
#include <initializer_list>
#include <numbers>
#include <utility>

namespace platform {
namespace {

using Points = std::initializer_list<std::pair<double, double>>;

// Opens a new subpath at the first point, so several calls can add separate lines to one path
// before a single stroke. An empty list adds nothing.
void polyline(cairo_t* cr, Points points) {
  bool first = true;
  for (const auto& [x, y] : points) {
    if (first) {
      cairo_move_to(cr, x, y);
      first = false;
    } else {
      cairo_line_to(cr, x, y);
    }
  }
}

void polygon(cairo_t* cr, Points points) {
  polyline(cr, points);
  cairo_close_path(cr);
}

// Runs clockwise on screen, as y grows downwards. cairo_arc joins the current point to the start
// of each arc with a straight line, which is how the sides get drawn. A radius of half the height
// turns the ends into semicircles, as in drawLink.
void roundedRect(cairo_t* cr, double x, double y, double width, double height, double radius) {
  const double half = std::numbers::pi / 2;
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + width - radius, y + radius, radius, -half, 0);
  cairo_arc(cr, x + width - radius, y + height - radius, radius, 0, half);
  cairo_arc(cr, x + radius, y + height - radius, radius, half, 2 * half);
  cairo_arc(cr, x + radius, y + radius, radius, 2 * half, 3 * half);
  cairo_close_path(cr);
}

void circle(cairo_t* cr, double cx, double cy, double radius) {
  // Without a new subpath, cairo_arc would draw a line from the current point to the circle's
  // start.
  cairo_new_sub_path(cr);
  cairo_arc(cr, cx, cy, radius, 0, 2 * std::numbers::pi);
  cairo_close_path(cr);
}

void stroke(cairo_t* cr, double lineWidth) {
  cairo_set_line_width(cr, lineWidth);
  cairo_stroke(cr);
}

// Solid shapes take only half the stroke on their rim: enough for weight to show, while the gaps
// that make them readable (a cap-lock bar, a key's hole) stay open even at the heaviest weight.
void fill(cairo_t* cr, double lineWidth) {
  // The fill has to keep the path for the stroke that follows. That stroke is centred on the rim,
  // so the shape grows by a quarter of lineWidth: 0.08 adds 0.02 on each side.
  cairo_fill_preserve(cr);
  stroke(cr, lineWidth / 2);
}

// Erases what is already drawn, to cut shapes out of a solid one.
template <typename Shape>
void erase(cairo_t* cr, Shape shape) {
  // cairo_save covers the operator and the line width but not the path, so the shape must paint
  // what it builds; a path left over would join the next drawing.
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  shape();
  cairo_restore(cr);
}

void upArrowOutline(cairo_t* cr, double wingY, double stemBottom) {
  polygon(cr, {{0.5, 0.15},
               {0.85, wingY},
               {0.67, wingY},
               {0.67, stemBottom},
               {0.33, stemBottom},
               {0.33, wingY},
               {0.15, wingY}});
}

void drawShift(cairo_t* cr, double lineWidth) {
  upArrowOutline(cr, 0.5, 0.85);
  stroke(cr, lineWidth);
}

void drawShiftFill(cairo_t* cr, double lineWidth) {
  upArrowOutline(cr, 0.5, 0.85);
  fill(cr, lineWidth);
}

void drawCapsLockFill(cairo_t* cr, double lineWidth) {
  // The stem stops at 0.64 and the bar starts at 0.74. Each rim takes a quarter of lineWidth from
  // that 0.1 gap, so a lineWidth of 0.08 leaves 0.06.
  upArrowOutline(cr, 0.47, 0.64);
  cairo_new_sub_path(cr);
  cairo_rectangle(cr, 0.33, 0.74, 0.34, 0.11);
  fill(cr, lineWidth);
}

void drawDeleteLeftFill(cairo_t* cr, double lineWidth) {
  // Reaches x = 1.05, so its table entry is 1.2 em wide, which leaves 0.15 on both sides.
  polygon(cr, {{0.15, 0.5}, {0.42, 0.22}, {1.05, 0.22}, {1.05, 0.78}, {0.42, 0.78}});
  fill(cr, lineWidth);
  erase(cr, [&] {
    polyline(cr, {{0.61, 0.39}, {0.83, 0.61}});
    polyline(cr, {{0.83, 0.39}, {0.61, 0.61}});
    stroke(cr, lineWidth);
  });
}

void drawGlobe(cairo_t* cr, double lineWidth) {
  circle(cr, 0.5, 0.5, 0.35);
  // The meridian is a squeezed circle; the stroke is applied after the squeeze is undone, so its
  // width stays even all round.
  cairo_save(cr);
  // Points are transformed as they are added, and cairo_restore leaves the path alone. The ellipse
  // thus spans 0.42 * 0.35 = 0.147 either side of the centre.
  cairo_translate(cr, 0.5, 0.5);
  cairo_scale(cr, 0.42, 1);
  circle(cr, 0, 0, 0.35);
  cairo_restore(cr);
  // Only the equator: more parallels run together at heavy weights.
  polyline(cr, {{0.15, 0.5}, {0.85, 0.5}});
  stroke(cr, lineWidth);
}

void drawArrowTurnDownLeft(cairo_t* cr, double lineWidth) {
  polyline(cr, {{0.8, 0.18}, {0.8, 0.6}, {0.2, 0.6}});
  polyline(cr, {{0.4, 0.4}, {0.2, 0.6}, {0.4, 0.8}});
  stroke(cr, lineWidth);
}

void drawChevronUp(cairo_t* cr, double lineWidth) {
  polyline(cr, {{0.18, 0.66}, {0.5, 0.34}, {0.82, 0.66}});
  stroke(cr, lineWidth);
}

void drawChevronDown(cairo_t* cr, double lineWidth) {
  polyline(cr, {{0.18, 0.34}, {0.5, 0.66}, {0.82, 0.34}});
  stroke(cr, lineWidth);
}

void pageOutline(cairo_t* cr) {
  polygon(cr, {{0.24, 0.15}, {0.58, 0.15}, {0.76, 0.33}, {0.76, 0.85}, {0.24, 0.85}});
  polyline(cr, {{0.58, 0.15}, {0.58, 0.33}, {0.76, 0.33}});
}

void drawDoc(cairo_t* cr, double lineWidth) {
  pageOutline(cr);
  stroke(cr, lineWidth);
}

void drawDocText(cairo_t* cr, double lineWidth) {
  pageOutline(cr);
  for (double y : {0.5, 0.66}) polyline(cr, {{0.39, y}, {0.61, y}});
  stroke(cr, lineWidth);
}

void drawDocOnClipboard(cairo_t* cr, double lineWidth) {
  roundedRect(cr, 0.17, 0.22, 0.5, 0.63, 0.06);
  stroke(cr, lineWidth);
  roundedRect(cr, 0.3, 0.15, 0.24, 0.12, 0.04);
  fill(cr, lineWidth);
  // The page sits in front of the board: clear a margin around it so the two outlines stay apart.
  erase(cr, [&] {
    // With a lineWidth of 0.06 the margin is 0.09. The page's own stroke covers 0.03 of it, which
    // leaves 0.06 clear.
    cairo_rectangle(cr, 0.47 - lineWidth * 1.5, 0.42 - lineWidth * 1.5, 0.36 + lineWidth * 3,
                    0.43 + lineWidth * 3);
    cairo_fill(cr);
  });
  cairo_rectangle(cr, 0.47, 0.42, 0.36, 0.43);
  stroke(cr, lineWidth);
}

void drawPhoto(cairo_t* cr, double lineWidth) {
  roundedRect(cr, 0.15, 0.22, 0.7, 0.56, 0.08);
  // Painted before the next shapes are added; otherwise the fill below would flood the whole
  // frame.
  stroke(cr, lineWidth);
  circle(cr, 0.36, 0.4, 0.06);
  polygon(cr, {{0.22, 0.72}, {0.42, 0.5}, {0.56, 0.62}, {0.66, 0.54}, {0.78, 0.72}});
  fill(cr, lineWidth);
}

void drawVideo(cairo_t* cr, double lineWidth) {
  roundedRect(cr, 0.15, 0.3, 0.47, 0.4, 0.07);
  stroke(cr, lineWidth);
  polygon(cr, {{0.68, 0.5}, {0.85, 0.36}, {0.85, 0.64}});
  fill(cr, lineWidth);
}

void drawLink(cairo_t* cr, double lineWidth) {
  cairo_save(cr);
  cairo_translate(cr, 0.5, 0.5);
  cairo_rotate(cr, -std::numbers::pi / 4);
  // The two capsules overlap by 0.12 around the origin, and the rotation tilts them up to the
  // right.
  roundedRect(cr, -0.32, -0.12, 0.38, 0.24, 0.12);
  roundedRect(cr, -0.06, -0.12, 0.38, 0.24, 0.12);
  cairo_restore(cr);
  stroke(cr, lineWidth);
}

void drawKeyFill(cairo_t* cr, double lineWidth) {
  // The parts overlap or touch and wind the same way, so under cairo's default winding rule they
  // fill as one solid key.
  circle(cr, 0.5, 0.32, 0.17);
  cairo_rectangle(cr, 0.45, 0.45, 0.1, 0.4);
  cairo_rectangle(cr, 0.55, 0.66, 0.1, 0.06);
  cairo_rectangle(cr, 0.55, 0.76, 0.08, 0.06);
  fill(cr, lineWidth);
  erase(cr, [&] {
    circle(cr, 0.5, 0.27, 0.055);
    cairo_fill(cr);
  });
}

constexpr std::array kDrawings{
    SymbolDrawing{"shift", 1, &drawShift},
    SymbolDrawing{"shift.fill", 1, &drawShiftFill},
    SymbolDrawing{"capslock.fill", 1, &drawCapsLockFill},
    SymbolDrawing{"delete.left.fill", 1.2, &drawDeleteLeftFill},
    SymbolDrawing{"globe", 1, &drawGlobe},
    SymbolDrawing{"arrow.turn.down.left", 1, &drawArrowTurnDownLeft},
    SymbolDrawing{"chevron.up", 1, &drawChevronUp},
    SymbolDrawing{"chevron.down", 1, &drawChevronDown},
    SymbolDrawing{"doc", 1, &drawDoc},
    SymbolDrawing{"doc.text", 1, &drawDocText},
    SymbolDrawing{"doc.on.clipboard", 1, &drawDocOnClipboard},
    SymbolDrawing{"photo", 1, &drawPhoto},
    SymbolDrawing{"video", 1, &drawVideo},
    SymbolDrawing{"link", 1, &drawLink},
    SymbolDrawing{"key.fill", 1, &drawKeyFill},
};

// Copied from kDrawings at compile time, so both lists share one order and a new drawing needs no
// second edit.
constexpr auto kNames = [] {
  std::array<std::string_view, kDrawings.size()> names{};
  for (std::size_t i = 0; i < kDrawings.size(); ++i) names[i] = kDrawings[i].name;
  return names;
}();

}  // namespace

std::span<const SymbolDrawing> SymbolDrawing::all() {
  return kDrawings;
}

std::span<const std::string_view> SymbolDrawing::names() {
  return kNames;
}

}  // namespace platform
