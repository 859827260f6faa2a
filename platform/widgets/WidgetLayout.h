#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Date.h"
#include "platform/ui/geometry/Rect.h"
#include "platform/ui/geometry/Size.h"
#include "platform/ui/look/Font.h"
#include "platform/widgets/WidgetView.h"

namespace platform {

// One node of a laid-out widget view: where its content goes and, for texts and images, what they
// show as the host read it.
struct WidgetLayoutNode {
  const WidgetNode* node = nullptr;
  // The content's rectangle (inside its padding and frame) in its parent's content coordinates;
  // the root's in the widget's.
  Rect frame;
  // Texts: the text shown (a date text as formatted for the moment drawn); images: the name.
  std::string text;
  // Texts and images, from the nearest font modifier; the body font when there is none.
  Font font = Font::systemFont(17);
  HierarchicalStyle foreground = HierarchicalStyle::primary;
  // Texts: the most lines shown, 0 for no limit.
  int lines = 0;
  std::vector<WidgetLayoutNode> children;
};

// The layout pass of a declarative widget view. A parent proposes a size to each child (a
// dimension may be unlimited), the child answers the size it takes, and the parent places it.
//
// - Text wraps at the proposed width and takes as many lines as it needs, at most its line limit
//   and at most as many as the proposed height holds (never fewer than one); the last line shown
//   ends in "…".
// - A system image is its symbol's size at the font's size and weight, whatever is proposed.
// - A spacer takes the proposed length along its stack's axis, at least its minimum length, and
//   nothing across it (outside a stack, the whole proposal).
// - A stack takes the spacing (8 unless given) between its children from its length, then
//   proposes the rest along its axis: first to the rigid children in order, each the room the ones
//   before left (less the flexible children's minimum lengths), then to the flexible ones (spacers,
//   and views holding a spacer or a wide frame along that axis), which share what is left equally.
//   Across its axis it proposes its own proposal, is as thick as its thickest child and aligns the
//   children by its alignment.
// - Padding takes 16 points from each edge of the proposal and adds them back to the size.
// - A frame with an unlimited maximum width takes the whole proposed width (its content's when the
//   width is unlimited) and its content's height, and places the content by its alignment.
// - Modifiers apply inside out: content, padding, frame. Font, foreground style and line limit
//   reach every view inside the one they are set on, the nearest winning.
// - The root is proposed the widget's size and placed at its top-leading corner.
class WidgetLayout {
 public:
  static constexpr double kStandardPadding = 16;
  static constexpr double kDefaultStackSpacing = 8;
  // The body text style's size, for texts and images without a font.
  static constexpr double kBodyPointSize = 17;

  // Relative dates are formatted as of `now`.
  explicit WidgetLayout(Date now) : now_(now) {}

  WidgetLayoutNode layOut(const WidgetView& view, Size size) const;

  // A text style's or a system size's font.
  static Font font(const WidgetFont& font);

 private:
  Date now_;
};

}  // namespace platform
