#include "platform/ui/views/StackView.h"

#include <algorithm>
#include <vector>

#include "platform/ui/views/Layout.h"
#include "platform/ui/views/ViewTreeWriter.h"

namespace platform {
namespace {

std::string_view distributionName(StackView::Distribution distribution) {
  return distribution == StackView::Distribution::fillEqually ? "fillEqually" : "fill";
}

std::string_view alignmentName(StackView::Alignment alignment) {
  switch (alignment) {
    case StackView::Alignment::fill:
      return "fill";
    case StackView::Alignment::center:
      return "center";
    case StackView::Alignment::leading:
      return "leading";
    case StackView::Alignment::trailing:
      return "trailing";
  }
  return "fill";
}

double along(Size size, LayoutAxis axis) {
  return axis == LayoutAxis::horizontal ? size.width : size.height;
}

double across(Size size, LayoutAxis axis) {
  return axis == LayoutAxis::horizontal ? size.height : size.width;
}

Size sizeAlong(LayoutAxis axis, double length, double breadth) {
  return axis == LayoutAxis::horizontal ? Size{length, breadth} : Size{breadth, length};
}

LayoutAttribute extentAttribute(LayoutAxis axis) {
  return axis == LayoutAxis::horizontal ? LayoutAttribute::width : LayoutAttribute::height;
}

// One visible arranged view while its stack shares out the room.
struct ArrangedItem {
  View* view = nullptr;
  double length = 0;
  double breadth = 0;
  // Across the axis, from the start of the arrangement area.
  double offset = 0;
  float giveWay = 0;
  // Its length is an equality constraint: it never grows, and shrinks only by that priority.
  bool fixed = false;
  double minLength = 0;
  double maxLength = Layout::kUnbounded;
};

Rect arrangementArea(const StackView& stack) {
  Rect area = stack.bounds();
  if (stack.isLayoutMarginsRelativeArrangement()) {
    const EdgeInsets& margins = stack.layoutMargins();
    area.origin.x += margins.left;
    area.origin.y += margins.top;
    area.size.width = std::max(0.0, area.size.width - margins.left - margins.right);
    area.size.height = std::max(0.0, area.size.height - margins.top - margins.bottom);
  }
  return area;
}

double acrossOffset(StackView::Alignment alignment, double room, double breadth) {
  switch (alignment) {
    case StackView::Alignment::center:
      return (room - breadth) / 2;
    case StackView::Alignment::trailing:
      return room - breadth;
    case StackView::Alignment::fill:
    case StackView::Alignment::leading:
      break;
  }
  return 0;
}

// Room left over goes to the loosest-hugging view that may grow (the first of equals), up to
// its maximum, then to the next; whatever nobody takes stays after the last view.
void shareOutExtra(std::vector<ArrangedItem>& items, double extra, LayoutAxis axis) {
  std::vector<ArrangedItem*> growable;
  for (ArrangedItem& item : items) {
    if (!item.fixed) growable.push_back(&item);
  }
  std::stable_sort(growable.begin(), growable.end(), [axis](const auto* a, const auto* b) {
    return a->view->contentHuggingPriority(axis) < b->view->contentHuggingPriority(axis);
  });
  for (ArrangedItem* item : growable) {
    if (extra <= 0) break;
    const double grow = std::min(extra, item->maxLength - item->length);
    if (grow <= 0) continue;
    item->length += grow;
    extra -= grow;
  }
}

// Views give way by priority, weakest first, each group down to its floor before the next is
// touched; within a group in proportion to what each can give, which with a floor of zero is its
// wanted length.
void takeAwayDeficit(std::vector<ArrangedItem>& items, double deficit) {
  std::vector<float> priorities;
  for (const ArrangedItem& item : items) priorities.push_back(item.giveWay);
  std::sort(priorities.begin(), priorities.end());
  priorities.erase(std::unique(priorities.begin(), priorities.end()), priorities.end());
  for (const float priority : priorities) {
    if (deficit <= 0) break;
    double shrinkable = 0;
    for (const ArrangedItem& item : items) {
      if (item.giveWay == priority) shrinkable += std::max(0.0, item.length - item.minLength);
    }
    if (shrinkable <= 0) continue;
    const bool allOfIt = deficit >= shrinkable;
    for (ArrangedItem& item : items) {
      if (item.giveWay != priority || item.length <= item.minLength) continue;
      item.length = allOfIt ? item.minLength
                            : item.length - deficit * (item.length - item.minLength) / shrinkable;
    }
    deficit = allOfIt ? deficit - shrinkable : 0;
  }
}

Rect frameInArea(LayoutAxis axis, const Rect& area, double start, double length, double offset,
                 double breadth) {
  if (axis == LayoutAxis::horizontal) {
    return Rect(start, area.origin.y + offset, length, breadth);
  }
  return Rect(area.origin.x + offset, start, breadth, length);
}

}  // namespace

StackView::StackView() {
  setLayoutMargins(EdgeInsets{});
}

void StackView::addArrangedSubview(const std::shared_ptr<View>& view) {
  if (!view) return;
  std::erase(arranged_, view);
  addSubview(view);
  if (view->superview().get() != this) return;
  view->setTranslatesAutoresizingMaskIntoConstraints(false);
  arranged_.push_back(view);
}

void StackView::removeArrangedSubview(const View& view) {
  std::erase_if(arranged_, [&](const auto& v) { return v.get() == &view; });
}

void StackView::willRemoveSubview(View& subview) {
  removeArrangedSubview(subview);
}

void StackView::writeFields(ViewTreeWriter& fields) const {
  View::writeFields(fields);
  fields.setString("axis", axis_ == LayoutAxis::horizontal ? "horizontal" : "vertical");
  fields.setNumber("spacing", spacing_);
  fields.setString("distribution", distributionName(distribution_));
  fields.setString("alignment", alignmentName(alignment_));
}

void StackView::arrangeSubviews() {
  const LayoutAxis axis = axis_;
  const StackView::Alignment alignment = alignment_;
  const Rect area = arrangementArea(*this);
  const double room = along(area.size, axis);
  const double breadth = across(area.size, axis);
  const bool equal = distribution_ == StackView::Distribution::fillEqually;

  std::vector<ArrangedItem> items;
  for (const auto& view : arranged_) {
    if (view->isHidden()) continue;
    ArrangedItem item;
    item.view = view.get();
    if (alignment == StackView::Alignment::fill) {
      item.breadth = breadth;
    } else {
      const Size own = Layout::fittingSize(*view, sizeAlong(axis, room, breadth));
      item.breadth = std::min(std::max(0.0, across(own, axis)), breadth);
      item.offset = acrossOffset(alignment, breadth, item.breadth);
    }
    if (!equal) {
      const Layout::ExtentLimits limits = Layout::extentLimits(*view, extentAttribute(axis));
      if (limits.equal) {
        item.length = *limits.equal;
        item.giveWay = limits.equalPriority;
        // A length below required may give way, but never past a minimum of its view.
        item.minLength = std::min(limits.min, item.length);
        item.fixed = true;
      } else {
        // Across first, so a wrapping label is measured at the breadth it will have.
        const Size wanted = Layout::fittingSize(*view, sizeAlong(axis, room, item.breadth));
        item.length = along(wanted, axis);
        item.giveWay = view->contentCompressionResistancePriority(axis);
        item.minLength = limits.min;
        item.maxLength = limits.max;
      }
    }
    items.push_back(item);
  }

  const double gaps = items.empty() ? 0 : spacing_ * static_cast<double>(items.size() - 1);
  if (equal && !items.empty()) {
    const double each = std::max(0.0, (room - gaps) / static_cast<double>(items.size()));
    for (ArrangedItem& item : items) item.length = each;
  } else if (!equal) {
    double total = gaps;
    for (const ArrangedItem& item : items) total += item.length;
    if (total < room) shareOutExtra(items, room - total, axis);
    if (total > room) takeAwayDeficit(items, total - room);
  }

  // A hidden view keeps its place in the order with a frame of no length where the next visible
  // view starts, so a host printing the tree sees where it would be and that it takes nothing.
  double cursor = axis == LayoutAxis::horizontal ? area.origin.x : area.origin.y;
  auto item = items.begin();
  for (const auto& view : arranged_) {
    if (view->isHidden()) {
      const double hiddenBreadth = alignment == StackView::Alignment::fill ? breadth : 0;
      view->setFrame(
          frameInArea(axis, area, cursor, 0, acrossOffset(alignment, breadth, 0), hiddenBreadth));
      continue;
    }
    view->setFrame(frameInArea(axis, area, cursor, item->length, item->offset, item->breadth));
    cursor += item->length + spacing_;
    ++item;
  }
}

bool StackView::arrangesSubview(const View& subview) const {
  return std::any_of(arranged_.begin(), arranged_.end(),
                     [&](const auto& view) { return view.get() == &subview; });
}

Size StackView::intrinsicContentSize() const {
  return sizeThatFits(Size{Layout::kUnbounded, Layout::kUnbounded});
}

Size StackView::sizeThatFits(Size available) const {
  const EdgeInsets margins = marginsRelative_ ? layoutMargins() : EdgeInsets{};
  const double marginWidth = margins.left + margins.right;
  const double marginHeight = margins.top + margins.bottom;
  const Size inner{std::max(0.0, available.width - marginWidth),
                   std::max(0.0, available.height - marginHeight)};
  const bool horizontal = axis_ == LayoutAxis::horizontal;
  double length = 0;
  double longest = 0;
  double breadth = 0;
  int visible = 0;
  for (const auto& view : arranged_) {
    if (view->isHidden()) continue;
    const Size fit = Layout::fittingSize(*view, inner);
    const double viewLength = horizontal ? fit.width : fit.height;
    length += viewLength;
    longest = std::max(longest, viewLength);
    breadth = std::max(breadth, horizontal ? fit.height : fit.width);
    ++visible;
  }
  // Equal shares are only enough when each is as long as the longest view wants.
  if (distribution_ == Distribution::fillEqually) length = longest * visible;
  if (visible > 1) length += spacing_ * (visible - 1);
  return horizontal ? Size{length + marginWidth, breadth + marginHeight}
                    : Size{breadth + marginWidth, length + marginHeight};
}

}  // namespace platform
