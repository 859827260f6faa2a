#pragma once

#include <cairo.h>

#include <span>
#include <string_view>

namespace platform {

// One symbol's artwork. It draws on a box one em high and `widthInEm` wide (y grows downwards),
// with the current source as its ink and `lineWidth` (in em) as its stroke; it keeps its ink at
// least 0.07 em inside the box for every weight, so nothing is ever cut off at the edge.
struct SymbolDrawing {
  std::string_view name;
  double widthInEm;
  void (*draw)(cairo_t* cr, double lineWidth);

  // All drawings, in the order their names are listed.
  static std::span<const SymbolDrawing> all();
  static std::span<const std::string_view> names();
};

}  // namespace platform
