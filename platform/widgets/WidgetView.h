#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Date.h"
#include "platform/ui/look/FontWeight.h"

namespace platform {

enum class HorizontalAlignment { leading, center, trailing };
enum class VerticalAlignment { top, center, bottom };
// The system's text styles a widget uses; each is a system font size and weight (see
// WidgetRenderer).
enum class TextStyle { headline, subheadline, caption, caption2 };
// Foreground levels that follow the appearance: the label colours.
enum class HierarchicalStyle { primary, secondary, tertiary };
// Levels of the system's fill style, the translucent greys behind content.
enum class FillStyle { tertiary };
enum class ContainerBackgroundPlacement { widget };
// How a date text reads: `relative`, the time elapsed since the date (or left until it), in the
// device's language, as of the moment the host draws it.
enum class TextDateStyle { relative };

class WidgetView;

// A text's font: a text style, or the system font at a size and weight.
struct WidgetFont {
  std::optional<TextStyle> style;
  double pointSize = 0;
  FontWeight weight = FontWeight::regular;
  friend bool operator==(const WidgetFont&, const WidgetFont&) = default;
};

// A frame that may grow: with `maxWidthInfinity` the view takes all the width offered and places
// its content by `alignment`.
struct FlexibleFrame {
  bool maxWidthInfinity = false;
  HorizontalAlignment alignment = HorizontalAlignment::center;
  friend bool operator==(const FlexibleFrame&, const FlexibleFrame&) = default;
};

// One node of a declarative widget view and what was said of it. Modifiers apply from the inside
// out in a fixed order: the content, its padding, the frame around that, and the container
// background behind everything.
struct WidgetNode {
  enum class Kind { vStack, hStack, spacer, text, dateText, systemImage };

  Kind kind = Kind::text;
  std::vector<WidgetView> children;                                 // stacks
  HorizontalAlignment horizontalAlignment = HorizontalAlignment::center;  // vStack
  VerticalAlignment verticalAlignment = VerticalAlignment::center;        // hStack
  std::optional<double> spacing;                                    // stacks; none: the default
  double minLength = 0;                                             // spacer
  std::string text;        // text: shown verbatim, never read as markup; systemImage: the name
  Date date;               // dateText
  TextDateStyle dateStyle = TextDateStyle::relative;

  std::optional<WidgetFont> font;
  std::optional<HierarchicalStyle> foregroundStyle;
  std::optional<int> lineLimit;  // none: as many lines as it takes
  bool padding = false;          // the standard padding on every edge
  std::optional<FlexibleFrame> frame;
  std::optional<FillStyle> containerBackground;  // for ContainerBackgroundPlacement::widget
};

// A declarative description of what a widget shows: an immutable value, cheap to copy, that the
// host lays out and draws whenever it renders an entry. Built from the constructors below and
// the modifiers, each of which returns a changed copy.
class WidgetView {
 public:
  static WidgetView vStack(HorizontalAlignment alignment, std::optional<double> spacing,
                           std::vector<WidgetView> children);
  static WidgetView hStack(VerticalAlignment alignment, std::optional<double> spacing,
                           std::vector<WidgetView> children);
  static WidgetView spacer(double minLength);
  static WidgetView text(std::string verbatim);
  static WidgetView text(Date date, TextDateStyle style);
  static WidgetView systemImage(std::string name);

  WidgetView font(TextStyle style) const;
  // The system font at `pointSize`, default weight and design.
  WidgetView font(double pointSize, FontWeight weight = FontWeight::regular) const;
  WidgetView foregroundStyle(HierarchicalStyle style) const;
  // At most `lines` lines; what does not fit ends in "…".
  WidgetView lineLimit(int lines) const;
  WidgetView padding() const;
  WidgetView frame(FlexibleFrame frame) const;
  WidgetView containerBackground(FillStyle fill, ContainerBackgroundPlacement placement) const;

  const WidgetNode& node() const { return *node_; }

 private:
  explicit WidgetView(std::shared_ptr<const WidgetNode> node) : node_(std::move(node)) {}
  template <typename Change>
  WidgetView with(Change change) const {
    auto copy = std::make_shared<WidgetNode>(*node_);
    change(*copy);
    return WidgetView(std::move(copy));
  }

  std::shared_ptr<const WidgetNode> node_;
};

}  // namespace platform
