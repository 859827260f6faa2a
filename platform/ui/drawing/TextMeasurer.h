#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/ui/geometry/Size.h"
#include "platform/ui/look/Font.h"

namespace platform {

// Measures text the way a label lays it out, with Pango (pango-cairo) doing the shaping, font
// fallback and line breaking. Sizes are in points, unrounded.
//
// Threads: each measurer has its own Pango font map and context, and a mutex around them, so one
// measurer may be shared by any number of threads (they take turns) and separate measurers run
// side by side. fontconfig itself is thread-safe in the versions this builds against.
class TextMeasurer {
 public:
  struct Limits {
    // Lines wrap by words (a word wider than this breaks between characters). Zero, negative or
    // not finite: no width limit, so lines end only at line breaks in the text.
    double maxWidth = 0;
    // When the text needs more lines, it is cut after this many and the last one shown ends in
    // "…"; under a width limit that line is filled up to the limit and measures the full width.
    // Zero or negative: as many lines as the text needs.
    int maxLines = 0;
  };

  TextMeasurer();
  ~TextMeasurer();
  TextMeasurer(const TextMeasurer&) = delete;
  TextMeasurer& operator=(const TextMeasurer&) = delete;

  // The process's measurer, made on first use.
  static TextMeasurer& shared();

  // Invalid UTF-8 is measured with U+FFFD in place of each bad sequence. Empty text is 0 x 0.
  Size measure(std::string_view text, const Font& font, Limits limits) const;
  // One line, never wrapped; text after the first line break is cut off with "…".
  Size measureLine(std::string_view text, const Font& font) const {
    return measure(text, font, Limits{0, 1});
  }

  // The family of the installed face that draws `font`, as fontconfig chose it.
  std::string resolvedFamily(const Font& font) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace platform
