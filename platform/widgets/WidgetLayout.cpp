/*
 * Turns a widget view tree into a tree of positioned nodes in one recursive pass. Each view strips
 * its padding from the proposal, lays out its content by kind, then adds padding and frame back,
 * so proposals travel down as arguments and sizes come back up as return values. Stacks recurse
 * into their children twice over, rigid ones first, and only then shift the finished child frames
 * into place. Font, foreground and line limit travel down by value beside the proposal, and the
 * moment for date texts is fixed for the whole pass.
 */
#include "platform/widgets/WidgetLayout.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/drawing/TextMeasurer.h"
#include "platform/ui/symbols/Graphic.h"
#include "platform/widgets/RelativeDateText.h"

namespace platform {
namespace {

// A label drops a line its frame misses by more than this, so a line that a proposed height
// misses by less is kept.
constexpr double kHeightSlack = 0.5;
// The narrowest width text is wrapped at: the measurer reads a zero width as no limit at all, so a
// proposal squeezed to nothing must still wrap.
constexpr double kNarrowestTextWidth = 1;

// `none` is passed for the root alone; a child gets the axis of the stack that directly holds it.
enum class Axis { none, horizontal, vertical };

// What a view hands down to the views inside it.
struct Inherited {
  // Stays empty until a font modifier is met; `fontFor` then falls back to the body font.
  std::optional<WidgetFont> font;
  HierarchicalStyle foreground = HierarchicalStyle::primary;
  std::optional<int> lineLimit;
};

double along(Size size, Axis axis) {
  return axis == Axis::horizontal ? size.width : size.height;
}

double across(Size size, Axis axis) {
  return axis == Axis::horizontal ? size.height : size.width;
}

// The inverse of `along` and `across`: with them, `at` and this, the stack code is written once
// for both directions.
Size sized(Axis axis, double alongLength, double acrossLength) {
  return axis == Axis::horizontal ? Size{alongLength, acrossLength}
                                  : Size{acrossLength, alongLength};
}

Point at(Axis axis, double alongOffset, double acrossOffset) {
  return axis == Axis::horizontal ? Point{alongOffset, acrossOffset}
                                  : Point{acrossOffset, alongOffset};
}

double fraction(HorizontalAlignment alignment) {
  switch (alignment) {
    case HorizontalAlignment::leading:
      return 0;
    case HorizontalAlignment::center:
      return 0.5;
    case HorizontalAlignment::trailing:
      return 1;
  }
  return 0.5;
}

double fraction(VerticalAlignment alignment) {
  switch (alignment) {
    case VerticalAlignment::top:
      return 0;
    case VerticalAlignment::center:
      return 0.5;
    case VerticalAlignment::bottom:
      return 1;
  }
  return 0.5;
}

Axis stackAxis(const WidgetNode& node) {
  return node.kind == WidgetNode::Kind::hStack ? Axis::horizontal : Axis::vertical;
}

bool isStack(const WidgetNode& node) {
  return node.kind == WidgetNode::Kind::vStack || node.kind == WidgetNode::Kind::hStack;
}

// Whether the view grows with what it is proposed along `axis`, inside a stack along `inStack`.
bool isFlexible(const WidgetView& view, Axis axis, Axis inStack) {
  // The wide frame counts only horizontally, since a frame has no vertical counterpart here. A
  // spacer counts only along the stack that holds it.
  const WidgetNode& node = view.node();
  if (axis == Axis::horizontal && node.frame && node.frame->maxWidthInfinity) return true;
  if (node.kind == WidgetNode::Kind::spacer) return inStack == Axis::none || inStack == axis;
  if (!isStack(node)) return false;
  // Each grandchild is judged by its own stack's axis. A row holding a spacer is therefore
  // flexible in width but rigid in height, so a column lays that row out among its rigid children.
  return std::any_of(node.children.begin(), node.children.end(), [&](const WidgetView& child) {
    return isFlexible(child, axis, stackAxis(node));
  });
}

// The least a flexible view takes along its stack's axis when it gets no room.
double minimumLength(const WidgetView& view) {
  // A padded spacer with a minimum of 10 reserves 2 * 16 + 10 = 42 points.
  const WidgetNode& node = view.node();
  const double padding = node.padding ? 2 * WidgetLayout::kStandardPadding : 0;
  return padding + (node.kind == WidgetNode::Kind::spacer ? std::max(0.0, node.minLength) : 0);
}

// Unlimited dimensions are infinite; letting one through into a size would make every total and
// offset built on it infinite.
double finiteOr(double proposed, double otherwise) {
  return std::isfinite(proposed) ? proposed : otherwise;
}

// A view's layout: the size it takes and its node, whose frame is relative to the box of that size.
struct Placed {
  // The whole box, padding and wide frame included, whereas the node's frame covers just the
  // content inside it.
  Size size;
  WidgetLayoutNode node;
};

// Holds nothing but the moment, so every method is const and all layout state lives in arguments
// and results.
class Pass {
 public:
  explicit Pass(Date now) : now_(now) {}

  Placed layOut(const WidgetView& view, Size proposal, const Inherited& outer, Axis inStack) const {
    const WidgetNode& node = view.node();
    // Edits a copy, so a modifier reaches this view's descendants but not its siblings.
    Inherited inherited = outer;
    if (node.font) inherited.font = node.font;
    if (node.foregroundStyle) inherited.foreground = *node.foregroundStyle;
    if (node.lineLimit) inherited.lineLimit = node.lineLimit;

    const double padding = node.padding ? WidgetLayout::kStandardPadding : 0;
    // Clamped because padding may exceed the proposal: 20 points wide less 32 gives 0, not -12.
    const Size inner{std::max(0.0, proposal.width - 2 * padding),
                     std::max(0.0, proposal.height - 2 * padding)};
    Placed placed = layOutContent(view, inner, inherited, inStack);
    // A borrowed pointer into the widget view's tree, so the layout result must not outlive those
    // nodes.
    placed.node.node = &node;
    placed.node.foreground = inherited.foreground;

    Size size{placed.size.width + 2 * padding, placed.size.height + 2 * padding};
    Point offset{padding, padding};
    // With 338 proposed and content 100 wide plus padding, the box is 132 and 206 points are
    // spare; centring puts the content at 16 + 103 = 119. Content wider than the proposal makes
    // the spare width negative, so centred or trailing content shifts left. An unlimited width has
    // no spare room to share and keeps the content's width.
    if (node.frame && node.frame->maxWidthInfinity && std::isfinite(proposal.width)) {
      offset.x += (proposal.width - size.width) * fraction(node.frame->alignment);
      size.width = proposal.width;
    }
    placed.node.frame = Rect(offset, placed.size);
    placed.size = size;
    return placed;
  }

 private:
  // The proposal here is already free of padding, and frame and padding are added by the caller,
  // so no case handles either. Date texts become plain strings here, which makes the text measured
  // the same as the text stored for drawing.
  Placed layOutContent(const WidgetView& view, Size proposal, const Inherited& inherited,
                       Axis inStack) const {
    const WidgetNode& node = view.node();
    switch (node.kind) {
      case WidgetNode::Kind::vStack:
      case WidgetNode::Kind::hStack:
        return layOutStack(node, proposal, inherited);
      case WidgetNode::Kind::spacer:
        return layOutSpacer(node, proposal, inStack);
      case WidgetNode::Kind::text:
        return layOutText(node.text, proposal, inherited);
      case WidgetNode::Kind::dateText:
        return layOutText(RelativeDateText::format(node.date, now_), proposal, inherited);
      case WidgetNode::Kind::systemImage:
        return layOutImage(node.text, inherited);
    }
    return {};
  }

  // Sizes the rigid children, then the flexible ones, then places all of them. For a row 300 wide
  // with spacing 8, two texts taking 50 each and a spacer of minimum 10, the room is 300 - 16 =
  // 284. The texts are offered 274 and 224, the spacer gets the remaining 184, and the row comes
  // to 300 again.
  Placed layOutStack(const WidgetNode& node, Size proposal, const Inherited& inherited) const {
    const Axis axis = stackAxis(node);
    const std::size_t count = node.children.size();
    const double spacing = node.spacing.value_or(WidgetLayout::kDefaultStackSpacing);
    const double spacings = count > 1 ? spacing * static_cast<double>(count - 1) : 0;
    // May be negative when the spacing alone exceeds the proposal; both loops clamp what they
    // offer to 0.
    const double room = along(proposal, axis) - spacings;

    // Filled by index, so children keep their declared order although they are laid out in two
    // rounds.
    std::vector<Placed> children(count);
    double reserved = 0;
    std::size_t flexibleCount = 0;
    // The minimums must be summed before any rigid child is measured, or a long text could take
    // the room a spacer is owed.
    for (const WidgetView& child : node.children) {
      if (!isFlexible(child, axis, axis)) continue;
      reserved += minimumLength(child);
      ++flexibleCount;
    }
    double used = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const WidgetView& child = node.children[i];
      if (isFlexible(child, axis, axis)) continue;
      const double offered = std::max(0.0, room - used - reserved);
      children[i] = layOut(child, sized(axis, offered, across(proposal, axis)), inherited, axis);
      used += along(children[i].size, axis);
    }
    for (std::size_t i = 0; i < count; ++i) {
      const WidgetView& child = node.children[i];
      if (!isFlexible(child, axis, axis)) continue;
      // Divides by the flexible children still to come, not by their total, so if one takes more
      // or less than its share the rest split the difference. The count cannot be zero here, as
      // the first loop counted with the same test.
      const double offered = std::max(0.0, (room - used) / static_cast<double>(flexibleCount));
      children[i] = layOut(child, sized(axis, offered, across(proposal, axis)), inherited, axis);
      used += along(children[i].size, axis);
      --flexibleCount;
    }

    // Alignment depends on the thickest child, so no child can be placed until all are sized.
    double thickness = 0;
    for (const Placed& child : children) thickness = std::max(thickness, across(child.size, axis));
    const double alignment = axis == Axis::vertical ? fraction(node.horizontalAlignment)
                                                    : fraction(node.verticalAlignment);
    Placed stack;
    double cursor = 0;
    for (Placed& child : children) {
      // In a stack 40 thick, a child 20 thick sits at 0, 10 or 20 for fractions 0, 0.5 and 1.
      const Point box = at(axis, cursor, (thickness - across(child.size, axis)) * alignment);
      // Added rather than assigned: the origin already holds the child's own padding and frame
      // offset.
      child.node.frame.origin.x += box.x;
      child.node.frame.origin.y += box.y;
      stack.node.children.push_back(std::move(child.node));
      cursor += along(child.size, axis) + spacing;
    }
    // Uses the summed lengths rather than the cursor, which has run one spacing past the last
    // child.
    stack.size = sized(axis, used + spacings, thickness);
    return stack;
  }

  // A negative minimum counts as 0, and an unlimited proposal collapses the spacer to its minimum.
  // Inside a stack its thickness is 0, so it never makes the stack thicker.
  static Placed layOutSpacer(const WidgetNode& node, Size proposal, Axis inStack) {
    const double minimum = std::max(0.0, node.minLength);
    Placed spacer;
    if (inStack == Axis::none) {
      spacer.size = Size{std::max(minimum, finiteOr(proposal.width, minimum)),
                         std::max(minimum, finiteOr(proposal.height, minimum))};
    } else {
      spacer.size =
          sized(inStack, std::max(minimum, finiteOr(along(proposal, inStack), minimum)), 0);
    }
    return spacer;
  }

  static Placed layOutText(std::string text, Size proposal, const Inherited& inherited) {
    Placed placed;
    placed.node.font = fontFor(inherited);
    // A missing or negative limit becomes 0, which stands for no limit both here and in the
    // finished node.
    const int limit = std::max(0, inherited.lineLimit.value_or(0));
    // An unlimited width is passed as 0, the measurer's way of saying no wrapping.
    const double width =
        std::isfinite(proposal.width) ? std::max(kNarrowestTextWidth, proposal.width) : 0;
    const TextMeasurer& measurer = TextMeasurer::shared();
    Size size = measurer.measure(text, placed.node.font, TextMeasurer::Limits{width, limit});
    int lines = limit;
    // Only a text too tall for its proposal is measured again, line by line. If lines were 20
    // points high and 50 were proposed, two lines (40) would fit and three (60) would pass 50.5,
    // so two are kept.
    if (std::isfinite(proposal.height) && size.height > proposal.height + kHeightSlack) {
      // The most lines the proposed height holds, and always the first.
      lines = 1;
      size = measurer.measure(text, placed.node.font, TextMeasurer::Limits{width, 1});
      for (int more = 2; limit == 0 || more <= limit; ++more) {
        const Size taller =
            measurer.measure(text, placed.node.font, TextMeasurer::Limits{width, more});
        // The second test stops the loop once another line adds no height, which matters when
        // there is no line limit to bound it.
        if (taller.height > proposal.height + kHeightSlack || taller.height <= size.height) break;
        size = taller;
        lines = more;
      }
    }
    placed.size = size;
    placed.node.text = std::move(text);
    // The label must be given this same count to cut the text where the measured size ends; 0
    // means it all fitted without a limit.
    placed.node.lines = lines;
    return placed;
  }

  // The proposal plays no part, so a symbol can overflow a narrow stack. A name with no symbol
  // keeps the default size but still yields a node.
  static Placed layOutImage(const std::string& name, const Inherited& inherited) {
    Placed placed;
    placed.node.font = fontFor(inherited);
    placed.node.text = name;
    const std::optional<Graphic> graphic = Graphic::systemNamed(
        name, SymbolConfiguration{placed.node.font.pointSize(), placed.node.font.weight()});
    if (graphic) placed.size = graphic->size();
    return placed;
  }

  static Font fontFor(const Inherited& inherited) {
    return inherited.font ? WidgetLayout::font(*inherited.font)
                          : Font::systemFont(WidgetLayout::kBodyPointSize);
  }

  Date now_;
};

}  // namespace

// Only the node is kept: the root's box size is dropped, while its padding and frame offset
// survive in the node's frame.
WidgetLayoutNode WidgetLayout::layOut(const WidgetView& view, Size size) const {
  return Pass(now_).layOut(view, size, Inherited{}, Axis::none).node;
}

// A style wins over the point size and weight, which are read only when no style is set.
Font WidgetLayout::font(const WidgetFont& font) {
  if (font.style) {
    switch (*font.style) {
      case TextStyle::headline:
        return Font::systemFont(17, FontWeight::semibold);
      case TextStyle::subheadline:
        return Font::systemFont(15);
      case TextStyle::caption:
        return Font::systemFont(12);
      case TextStyle::caption2:
        return Font::systemFont(11);
    }
  }
  return Font::systemFont(font.pointSize, font.weight);
}

}  // namespace platform
