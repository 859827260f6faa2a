#pragma once

#include "TandrelWidget/ClipEntry.h"
#include "platform/widgets/WidgetFamily.h"
#include "platform/widgets/WidgetView.h"

namespace widget {

// What the widget draws for one entry: the product's name and the newest clip's title, with the
// kind's symbol and how long ago it was copied on the home screen, or an empty state. A value
// rebuilt for every entry and family the host renders.
class TandrelWidgetView {
 public:
  // The family is the one the host installed in the widget environment.
  explicit TandrelWidgetView(ClipEntry entry);

  platform::WidgetView body() const;

  // How many bytes of a clip's title (well-formed UTF-8) every family draws, to the pixel: an entry
  // carries no more of it, since laying out or passing on a long text whole costs the widget many
  // times the text, where it has 30 MiB in all. The widest title is systemMedium's: three lines of
  // 306 points, the last cut with "…" from what is left of its paragraph, so four lines of it
  // decide every family's picture. A character that leaves a mark is at least some 2 points wide
  // at these sizes, so 2048 of them fill those lines several times over; white space, controls and
  // the like take no room of their own (trailing spaces hang past a line's end), so they do not
  // count, up to 64 KiB in all.
  static std::size_t drawnTitleBytes(std::string_view title);
  static constexpr std::size_t kDrawnPrintingCharacters = 2048;
  static constexpr std::size_t kMostDrawnTitleBytes = std::size_t{64} << 10;

  platform::WidgetFamily family;
  ClipEntry entry;

 private:
  platform::WidgetView systemLayout() const;
  platform::WidgetView rectangularLayout() const;
  platform::WidgetView inlineLayout() const;
};

}  // namespace widget
