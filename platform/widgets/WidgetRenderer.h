#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "platform/foundation/Date.h"
#include "platform/ui/geometry/Size.h"
#include "platform/ui/images/Image.h"
#include "platform/ui/look/Appearance.h"
#include "platform/ui/look/Color.h"
#include "platform/ui/look/Font.h"
#include "platform/ui/views/View.h"
#include "platform/widgets/WidgetView.h"

namespace platform {

// How the host draws a widget: the space of its family, the appearance, the pixels per point and
// the moment it draws at (relative dates read from it).
struct WidgetRenderOptions {
  Size size;
  Appearance appearance = Appearance::light;
  double scale = 3;
  Date now;
};

// The host's side of a declarative widget view: a layout pass that proposes sizes down the tree
// and takes sizes back up, as a declarative layout does, then the result as ordinary platform
// views (labels, symbol images, plain views with fixed frames), so a widget is drawn by the same
// renderer, fonts and symbols as the keyboard and written as the same kind of tree.
class WidgetRenderer {
 public:
  // The standard padding on each edge, in points.
  static constexpr double kStandardPadding = 16;

  explicit WidgetRenderer(WidgetRenderOptions options);

  // A text style's or a system size's font.
  static Font font(const WidgetFont& font);
  static Color foreground(HierarchicalStyle style);
  static Color fill(FillStyle style);

  // The view laid out in the options' size: a root of exactly that size whose background is the
  // view's container background (if any), with the laid-out content inside.
  std::shared_ptr<View> viewTree(const WidgetView& view) const;
  // That tree drawn at the options' scale and appearance, over `backdrop` when given (what shows
  // through a translucent widget). None if it cannot be drawn.
  std::optional<Image> image(const WidgetView& view,
                             const std::optional<Color>& backdrop = std::nullopt) const;
  // That tree as JSON, as ViewTreeEncoder writes a keyboard's: kinds, frames, texts, fonts,
  // colours, symbols.
  nlohmann::json tree(const WidgetView& view) const;

  const WidgetRenderOptions& options() const { return options_; }

 private:
  WidgetRenderOptions options_;
};

}  // namespace platform
