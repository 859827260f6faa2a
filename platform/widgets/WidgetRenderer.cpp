/*
 * Turns a widget view into ordinary platform views and hands that tree to the shared renderer for
 * a picture or to the encoder for JSON. Both outputs start from `viewTree`, which runs the layout
 * and mirrors its nodes as nested views, so they agree on frames and texts. Nothing is cached:
 * each call lays the widget out again, with the size and moment taken from the options.
 */
#include "platform/widgets/WidgetRenderer.h"

#include "platform/ui/render/ViewRenderer.h"
#include "platform/ui/render/ViewTreeEncoder.h"
#include "platform/ui/symbols/Graphic.h"
#include "platform/ui/views/ImageView.h"
#include "platform/ui/views/Label.h"
#include "platform/widgets/WidgetLayout.h"

namespace platform {
namespace {

// The constant is declared in both classes; changing just one stops the build here.
static_assert(WidgetRenderer::kStandardPadding == WidgetLayout::kStandardPadding,
              "one standard padding for the layout and the renderer's callers");

// The first container background in the tree, outermost first: wherever a widget says it, it is
// the widget's.
std::optional<FillStyle> containerBackground(const WidgetView& view) {
  // Depth first, in child order: a view's own background hides those below it, and an earlier
  // sibling's subtree is searched completely before the next.
  const WidgetNode& node = view.node();
  if (node.containerBackground) return node.containerBackground;
  for (const WidgetView& child : node.children) {
    if (std::optional<FillStyle> fill = containerBackground(child)) return fill;
  }
  return std::nullopt;
}

// Layout frames are relative to the parent's content and each child becomes a subview of its
// parent's view, so frames are used unchanged.
std::shared_ptr<View> makeView(const WidgetLayoutNode& laidOut) {
  std::shared_ptr<View> view;
  switch (laidOut.node->kind) {
    case WidgetNode::Kind::text:
    case WidgetNode::Kind::dateText: {
      auto label = std::make_shared<Label>();
      label->setText(laidOut.text);
      label->setFont(laidOut.font);
      label->setTextColor(WidgetRenderer::foreground(laidOut.foreground));
      // The line count the layout settled on, not the limit the widget asked for; with any other
      // count the text could outgrow its frame.
      label->setNumberOfLines(laidOut.lines);
      label->setLineBreakMode(LineBreakMode::truncatingTail);
      view = std::move(label);
      break;
    }
    case WidgetNode::Kind::systemImage: {
      // Built with the same name, size and weight as in the layout, so the symbol matches the
      // frame measured for it.
      auto image = std::make_shared<ImageView>(Graphic::systemNamed(
          laidOut.text, SymbolConfiguration{laidOut.font.pointSize(), laidOut.font.weight()}));
      image->setTintColor(WidgetRenderer::foreground(laidOut.foreground));
      view = std::move(image);
      break;
    }
    case WidgetNode::Kind::vStack:
    case WidgetNode::Kind::hStack:
    case WidgetNode::Kind::spacer:
      // Stacks and spacers draw nothing themselves; a stack's view is there to carry its
      // children's coordinates.
      view = std::make_shared<View>();
      view->setUserInteractionEnabled(false);
      break;
  }
  view->setFrame(laidOut.frame);
  for (const WidgetLayoutNode& child : laidOut.children) view->addSubview(makeView(child));
  return view;
}

}  // namespace

WidgetRenderer::WidgetRenderer(WidgetRenderOptions options) : options_(options) {}

Font WidgetRenderer::font(const WidgetFont& font) {
  return WidgetLayout::font(font);
}

Color WidgetRenderer::foreground(HierarchicalStyle style) {
  switch (style) {
    case HierarchicalStyle::primary:
      return Color::label();
    case HierarchicalStyle::secondary:
      return Color::secondaryLabel();
    case HierarchicalStyle::tertiary:
      return Color::tertiaryLabel();
  }
  return Color::label();
}

// Returns a light and dark pair, so the choice between them is left to the appearance used when
// drawing or encoding.
Color WidgetRenderer::fill(FillStyle style) {
  switch (style) {
    case FillStyle::tertiary:
      // The system's tertiary fill: a blue-grey, twice as strong in the dark.
      return Color::dynamic(Color::fromRGBA8(0x76, 0x76, 0x80, 0.12),
                            Color::fromRGBA8(0x76, 0x76, 0x80, 0.24));
  }
  return Color::clear();
}

std::shared_ptr<View> WidgetRenderer::viewTree(const WidgetView& view) const {
  auto root = std::make_shared<View>(Rect(Point{}, options_.size));
  // Set on the root because the content's view may be smaller than the widget, and the background
  // has to fill all of it.
  if (std::optional<FillStyle> background = containerBackground(view)) {
    root->setBackgroundColor(fill(*background));
  }
  // Points into `view`, but the views built from it take their own texts and frames, so it is
  // needed only until `makeView` returns.
  const WidgetLayoutNode laidOut = WidgetLayout(options_.now).layOut(view, options_.size);
  root->addSubview(makeView(laidOut));
  return root;
}

std::optional<Image> WidgetRenderer::image(const WidgetView& view,
                                          const std::optional<Color>& backdrop) const {
  // Painted into the same surface first: drawn over afterwards, the backdrop needed a second
  // picture the widget's size, which took a medium widget past its memory.
  return ViewRenderer::shared().render(*viewTree(view), options_.scale, options_.appearance,
                                       backdrop);
}

// The appearance goes to the encoder because the tree itself is the same for light and dark.
nlohmann::json WidgetRenderer::tree(const WidgetView& view) const {
  return ViewTreeEncoder(options_.appearance).tree(*viewTree(view));
}

}  // namespace platform
