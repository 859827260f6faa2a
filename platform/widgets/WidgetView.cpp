/*
 * Builds the node tree that the layout and renderer later read. Each factory makes one fresh node,
 * sets its kind and fills just the fields that kind uses; each modifier passes `with` an edit of a
 * single node field. Nothing is measured, formatted or checked here, so odd values such as
 * negative lengths are stored as given and dealt with during layout.
 */
#include "platform/widgets/WidgetView.h"

#include <utility>

namespace platform {

// An empty spacing is kept empty, and the layout then uses 8; a given 0 means the children touch.
WidgetView WidgetView::vStack(HorizontalAlignment alignment, std::optional<double> spacing,
                              std::vector<WidgetView> children) {
  auto node = std::make_shared<WidgetNode>();
  node->kind = WidgetNode::Kind::vStack;
  node->horizontalAlignment = alignment;
  node->spacing = spacing;
  node->children = std::move(children);
  return WidgetView(std::move(node));
}

WidgetView WidgetView::hStack(VerticalAlignment alignment, std::optional<double> spacing,
                              std::vector<WidgetView> children) {
  auto node = std::make_shared<WidgetNode>();
  node->kind = WidgetNode::Kind::hStack;
  node->verticalAlignment = alignment;
  node->spacing = spacing;
  node->children = std::move(children);
  return WidgetView(std::move(node));
}

WidgetView WidgetView::spacer(double minLength) {
  auto node = std::make_shared<WidgetNode>();
  node->kind = WidgetNode::Kind::spacer;
  node->minLength = minLength;
  return WidgetView(std::move(node));
}

WidgetView WidgetView::text(std::string verbatim) {
  auto node = std::make_shared<WidgetNode>();
  node->kind = WidgetNode::Kind::text;
  node->text = std::move(verbatim);
  return WidgetView(std::move(node));
}

// Keeps the date itself, so the wording follows the moment of each layout rather than the moment
// the view was built.
WidgetView WidgetView::text(Date date, TextDateStyle style) {
  auto node = std::make_shared<WidgetNode>();
  node->kind = WidgetNode::Kind::dateText;
  node->date = date;
  node->dateStyle = style;
  return WidgetView(std::move(node));
}

// The symbol name shares the `text` field with verbatim texts; the kind decides how it is read.
WidgetView WidgetView::systemImage(std::string name) {
  auto node = std::make_shared<WidgetNode>();
  node->kind = WidgetNode::Kind::systemImage;
  node->text = std::move(name);
  return WidgetView(std::move(node));
}

// The 0 and regular weight are fillers: the layout ignores both while a style is set.
WidgetView WidgetView::font(TextStyle style) const {
  return with([&](WidgetNode& node) { node.font = WidgetFont{style, 0, FontWeight::regular}; });
}

WidgetView WidgetView::font(double pointSize, FontWeight weight) const {
  return with([&](WidgetNode& node) { node.font = WidgetFont{std::nullopt, pointSize, weight}; });
}

WidgetView WidgetView::foregroundStyle(HierarchicalStyle style) const {
  return with([&](WidgetNode& node) { node.foregroundStyle = style; });
}

// Zero or less lifts the limit, even one set on an enclosing view, because the nearest value wins.
WidgetView WidgetView::lineLimit(int lines) const {
  return with([&](WidgetNode& node) { node.lineLimit = lines; });
}

// A flag, not an amount: the layout takes 16 points per edge from a node that has it, inside that
// node's frame.
WidgetView WidgetView::padding() const {
  return with([](WidgetNode& node) { node.padding = true; });
}

WidgetView WidgetView::frame(FlexibleFrame frame) const {
  return with([&](WidgetNode& node) { node.frame = frame; });
}

// Recorded on this node alone, yet the renderer paints the outermost one it finds across the whole
// widget.
WidgetView WidgetView::containerBackground(FillStyle fill, ContainerBackgroundPlacement) const {
  return with([&](WidgetNode& node) { node.containerBackground = fill; });
}

}  // namespace platform
