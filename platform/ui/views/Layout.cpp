/*
 * Turns constraints into frames, one parent at a time from the root down. For each parent, pinsOf
 * rewrites the constraints around a subview as pins on that subview, and ConstraintPlacer picks an
 * order in which references come first where possible. It then solves each axis from at most two
 * equalities and asks fittingSize for an extent they leave open. There is no general solver: a
 * frame, once set here, is not revisited for later siblings. A parent with its own content is told
 * afterwards how far its placed subviews reach.
 */
#include "platform/ui/views/Layout.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/views/LayoutConstraint.h"
#include "platform/ui/views/View.h"

namespace platform {
namespace {

using Relation = LayoutConstraint::Relation;

// One constraint as seen from the view it places:
//   view.attribute (relation) reference.referenceAttribute + constant,
// or, with no reference, view.attribute (relation) constant.
struct Pin {
  LayoutAttribute attribute;
  Relation relation;
  // Null for a constant pin; referenceAttribute then merely repeats attribute and is not read.
  const View* reference;
  LayoutAttribute referenceAttribute;
  double constant;
  float priority;
};

// Swapping the two sides of an inequality flips it: a >= b + 8 says the same as b <= a - 8.
Relation reversed(Relation relation) {
  switch (relation) {
    case Relation::greaterThanOrEqual:
      return Relation::lessThanOrEqual;
    case Relation::lessThanOrEqual:
      return Relation::greaterThanOrEqual;
    case Relation::equal:
      break;
  }
  return Relation::equal;
}

// The constraints that relate `view` to its superview, its siblings or constants: its own, and
// those its superview or siblings hold with it as second item (turned round).
std::vector<Pin> pinsOf(const View& view, const View& parent) {
  std::vector<Pin> pins;
  for (const auto& constraint : view.constraints()) {
    if (!constraint->hasSecondItem()) {
      pins.push_back(Pin{constraint->firstAttribute(), constraint->relation(), nullptr,
                         constraint->firstAttribute(), constraint->constant(),
                         constraint->priority()});
      continue;
    }
    // The second view may be gone although the constraint was made with one; such a constraint
    // places nothing.
    const std::shared_ptr<View> second = constraint->secondItem();
    if (!second || second.get() == &view) continue;
    // Only the parent and siblings share the coordinates the placer works in, so a constraint to a
    // view elsewhere in the tree is left out.
    if (second.get() != &parent && second->superview().get() != &parent) continue;
    pins.push_back(Pin{constraint->firstAttribute(), constraint->relation(), second.get(),
                       constraint->secondAttribute(), constraint->constant(),
                       constraint->priority()});
  }
  // other.a (relation) view.b + c  is  view.b (reversed relation) other.a - c.
  const auto addHeldBy = [&](const View& holder) {
    // A sibling's leading = view.trailing + 8 becomes view.trailing = sibling.leading - 8, so it
    // can place this view too.
    for (const auto& constraint : holder.constraints()) {
      if (constraint->secondItem().get() != &view) continue;
      pins.push_back(Pin{constraint->secondAttribute(), reversed(constraint->relation()), &holder,
                         constraint->firstAttribute(), -constraint->constant(),
                         constraint->priority()});
    }
  };
  // The order of collection breaks ties between equal priorities in pinnedAlong: the view's own
  // pins, then the parent's, then the siblings' in subview order.
  addHeldBy(parent);
  for (const auto& sibling : parent.subviews()) {
    if (sibling.get() != &view) addHeldBy(*sibling);
  }
  return pins;
}

// The four attributes of one axis, so that the same code solves the horizontal and the vertical
// one.
struct AxisAttributes {
  LayoutAttribute start;
  LayoutAttribute end;
  LayoutAttribute center;
  LayoutAttribute extent;
};

constexpr AxisAttributes kHorizontal{LayoutAttribute::leading, LayoutAttribute::trailing,
                                     LayoutAttribute::centerX, LayoutAttribute::width};
constexpr AxisAttributes kVertical{LayoutAttribute::top, LayoutAttribute::bottom,
                                   LayoutAttribute::centerY, LayoutAttribute::height};

bool belongsTo(LayoutAttribute attribute, const AxisAttributes& axis) {
  return attribute == axis.start || attribute == axis.end || attribute == axis.center ||
         attribute == axis.extent;
}

double valueOf(const Rect& rect, LayoutAttribute attribute) {
  switch (attribute) {
    case LayoutAttribute::leading:
      return rect.origin.x;
    case LayoutAttribute::trailing:
      return rect.origin.x + rect.size.width;
    case LayoutAttribute::centerX:
      return rect.origin.x + rect.size.width / 2;
    case LayoutAttribute::width:
      return rect.size.width;
    case LayoutAttribute::top:
      return rect.origin.y;
    case LayoutAttribute::bottom:
      return rect.origin.y + rect.size.height;
    case LayoutAttribute::centerY:
      return rect.origin.y + rect.size.height / 2;
    case LayoutAttribute::height:
      return rect.size.height;
  }
  return 0;
}

// Lays out the subviews of one view that its constraints place.
class ConstraintPlacer {
 public:
  explicit ConstraintPlacer(const View& parent)
      : parent_(parent), scrolls_(parent.hasOwnContent()) {}

  void placeAll() {
    for (const auto& subview : parent_.subviews()) {
      if (!subview->translatesAutoresizingMaskIntoConstraints() &&
          !parent_.arrangesSubview(*subview)) {
        // Views left out here, placed by their mask or arranged by the parent, count as placed
        // from the start, and pins to them use the frame they have now.
        waiting_.push_back(subview.get());
      }
    }
    // Siblings first when a view is placed against them. Relations run both ways, so two views
    // may each name the other: then the first that what is placed already puts somewhere on both
    // axes goes first, else simply the first.
    while (!waiting_.empty()) {
      // Inequalities count here as well: a view waits for a sibling named in one, although only
      // equalities set its position.
      auto ready = std::find_if(waiting_.begin(), waiting_.end(), [&](View* view) {
        const std::vector<Pin> pins = pinsOf(*view, parent_);
        return std::all_of(pins.begin(), pins.end(), [&](const Pin& pin) {
          return pin.reference == nullptr || isPlaced(*pin.reference);
        });
      });
      if (ready == waiting_.end()) {
        // If B.leading = A.trailing + 8, A also gets a pin to B, so neither is ready. A goes first
        // if its pins to the parent fix it on both axes, and B can then use A's frame.
        ready = std::find_if(waiting_.begin(), waiting_.end(),
                             [&](View* view) { return isPositioned(*view); });
      }
      // Some view is taken on every pass, even out of a closed circle of references, so the loop
      // ends.
      if (ready == waiting_.end()) ready = waiting_.begin();
      // Read before the erase, which invalidates the iterator.
      View* view = *ready;
      waiting_.erase(ready);
      place(*view);
      placed_.push_back(view);
    }
  }

  // The views placed by constraints, in the order they were placed.
  const std::vector<View*>& placed() const { return placed_; }

 private:
  struct AxisPins {
    std::optional<double> start;
    std::optional<double> end;
    std::optional<double> center;
    std::optional<double> extent;
  };

  bool isPlaced(const View& view) const {
    return std::find(waiting_.begin(), waiting_.end(), &view) == waiting_.end();
  }

  // Where `attribute` of `reference` lies in the parent's bounds coordinates. A scroll view's
  // far edges and centres measure its content rather than place it, so they place nothing.
  std::optional<double> referenceValue(const View& reference, LayoutAttribute attribute) const {
    // A sibling's frame and the parent's bounds are in the same coordinates, so their values can
    // be mixed freely.
    if (&reference != &parent_) return valueOf(reference.frame(), attribute);
    if (!scrolls_) return valueOf(parent_.bounds(), attribute);
    switch (attribute) {
      // Content coordinates start at 0 whatever the bounds origin is, so scrolling does not shift
      // the pinned views.
      case LayoutAttribute::leading:
      case LayoutAttribute::top:
        return 0;
      case LayoutAttribute::width:
      case LayoutAttribute::height:
        // Width and height mean the scroll view's own frame, so content can be made exactly as
        // wide as the scroll view.
        return valueOf(parent_.frame(), attribute);
      default:
        return std::nullopt;
    }
  }

  // The equalities on one axis, strongest first (the earlier of equals); two different
  // attributes decide an axis, so any further ones are over-constraint and give way.
  AxisPins pinnedAlong(const std::vector<Pin>& pins, const AxisAttributes& axis) const {
    std::vector<const Pin*> equalities;
    for (const Pin& pin : pins) {
      if (pin.relation != Relation::equal || !belongsTo(pin.attribute, axis)) continue;
      // Without a reference only an extent makes sense: width = 100 is a size, but leading = 100
      // has nothing to be measured from. A pin to a sibling still waiting is skipped too, since
      // that frame is not set yet.
      if (pin.reference == nullptr ? pin.attribute != axis.extent : !isPlaced(*pin.reference)) {
        continue;
      }
      equalities.push_back(&pin);
    }
    std::stable_sort(equalities.begin(), equalities.end(),
                     [](const Pin* a, const Pin* b) { return a->priority > b->priority; });
    AxisPins result;
    int decided = 0;
    for (const Pin* pin : equalities) {
      // In a parent 320 wide with origin 0, leading + 16, trailing - 16 and width 200, added in
      // that order at equal priority, give start 16 and end 304; the width is dropped and the view
      // becomes 288 wide.
      if (decided == 2) break;
      std::optional<double>* slot = pin->attribute == axis.start    ? &result.start
                                    : pin->attribute == axis.end    ? &result.end
                                    : pin->attribute == axis.center ? &result.center
                                                                    : &result.extent;
      // A weaker or later equality on the same attribute is dropped without using up one of the
      // two places.
      if (slot->has_value()) continue;
      double value = pin->constant;
      if (pin->reference != nullptr) {
        const std::optional<double> base = referenceValue(*pin->reference, pin->referenceAttribute);
        // A pin that yields no value, such as one to a scroll view's trailing edge, leaves its
        // place to the next one.
        if (!base) continue;
        value += *base;
      }
      *slot = value;
      ++decided;
    }
    return result;
  }

  // A known extent alone is not enough: each axis needs an edge or a centre.
  bool isPositioned(const View& view) const {
    const std::vector<Pin> pins = pinsOf(view, parent_);
    const AxisPins horizontal = pinnedAlong(pins, kHorizontal);
    const AxisPins vertical = pinnedAlong(pins, kVertical);
    return (horizontal.start || horizontal.end || horizontal.center) &&
           (vertical.start || vertical.end || vertical.center);
  }

  // At most two values are set, and any two of them fix the extent: start 20 and centre 60 give 2
  // * (60 - 20) = 80. Edges that cross give 0, not a negative size.
  static std::optional<double> extentFrom(const AxisPins& pins) {
    if (pins.extent) return std::max(0.0, *pins.extent);
    if (pins.start && pins.end) return std::max(0.0, *pins.end - *pins.start);
    if (pins.start && pins.center) return std::max(0.0, 2 * (*pins.center - *pins.start));
    if (pins.end && pins.center) return std::max(0.0, 2 * (*pins.end - *pins.center));
    return std::nullopt;
  }

  // An end of 300 with an extent of 80 starts at 220. The fallback serves an axis that has no edge
  // and no centre pinned.
  static double startFrom(const AxisPins& pins, double extent, double fallback) {
    if (pins.start) return *pins.start;
    if (pins.end) return *pins.end - extent;
    if (pins.center) return *pins.center - extent / 2;
    return fallback;
  }

  void place(View& view) const {
    const std::vector<Pin> pins = pinsOf(view, parent_);
    const AxisPins horizontal = pinnedAlong(pins, kHorizontal);
    const AxisPins vertical = pinnedAlong(pins, kVertical);
    std::optional<double> width = extentFrom(horizontal);
    std::optional<double> height = extentFrom(vertical);
    // The view is measured only when an axis is still open. The solved axis goes in as the offer:
    // a label pinned to a width of 288 wraps at 288 to find its height.
    if (!width || !height) {
      // Content in a scroll view may be as large as it likes: that is what scrolling is for.
      const Size room =
          scrolls_ ? Size{Layout::kUnbounded, Layout::kUnbounded} : parent_.bounds().size;
      const Size fit =
          Layout::fittingSize(view, Size{width.value_or(room.width), height.value_or(room.height)});
      // Only the open axis takes the measured value. Minimum and maximum extents enter placement
      // through this measuring, so an axis solved by its pins does not heed them.
      if (!width) width = fit.width;
      if (!height) height = fit.height;
    }
    const Point origin = scrolls_ ? Point{0, 0} : parent_.bounds().origin;
    view.setFrame(Rect(startFrom(horizontal, *width, origin.x),
                       startFrom(vertical, *height, origin.y), *width, *height));
  }

  const View& parent_;
  // Set when the parent has content of its own: positions then count from 0, open extents are
  // measured without bounds, and the parent's far edges and centres place nothing.
  const bool scrolls_;
  std::vector<View*> waiting_;
  std::vector<View*> placed_;
};

// The content is what the views pinned inside the view span, plus the distances their far edges
// keep from the content's far edges.
std::optional<Size> spannedContent(const View& parent, const std::vector<View*>& pinned) {
  // No placed views means no answer, which the parent can tell apart from content of size 0 x 0.
  if (pinned.empty()) return std::nullopt;
  Size content;
  for (const View* view : pinned) {
    const Rect frame = view->frame();
    double right = frame.origin.x + frame.size.width;
    double bottom = frame.origin.y + frame.size.height;
    for (const Pin& pin : pinsOf(*view, parent)) {
      if (pin.reference != &parent || pin.relation != Relation::equal) continue;
      if (pin.attribute == LayoutAttribute::trailing &&
          pin.referenceAttribute == LayoutAttribute::trailing) {
        // The constant of an inset trailing pin is negative, so subtracting it adds the margin: a
        // right edge at 300 with trailing = parent.trailing - 20 gives a content width of 320.
        right -= pin.constant;
      }
      if (pin.attribute == LayoutAttribute::bottom &&
          pin.referenceAttribute == LayoutAttribute::bottom) {
        bottom -= pin.constant;
      }
    }
    content.width = std::max(content.width, right);
    content.height = std::max(content.height, bottom);
  }
  return content;
}

}  // namespace

void Layout::apply(View& root) {
  // Comes before the constraints, so that pins to arranged subviews read their new frames.
  root.arrangeSubviews();
  ConstraintPlacer placer(root);
  placer.placeAll();
  if (root.hasOwnContent()) root.contentLaidOut(spannedContent(root, placer.placed()));
  // Goes down last, because each subview's own layout starts from the size it was just given.
  for (const auto& subview : root.subviews()) apply(*subview);
}

Layout::ExtentLimits Layout::extentLimits(const View& view, LayoutAttribute extent) {
  ExtentLimits limits;
  for (const auto& constraint : view.constraints()) {
    if (constraint->firstAttribute() != extent || constraint->hasSecondItem()) continue;
    const double constant = constraint->constant();
    switch (constraint->relation()) {
      case Relation::equal:
        // The strict comparison keeps the earlier of two equal priorities, as pinnedAlong does.
        if (!limits.equal || constraint->priority() > limits.equalPriority) {
          limits.equal = constant;
          limits.equalPriority = constraint->priority();
        }
        break;
      case Relation::greaterThanOrEqual:
        // Inequalities combine to the tightest limit whatever their priority: minimums of 40 and
        // 60 give 60.
        limits.min = std::max(limits.min, constant);
        break;
      case Relation::lessThanOrEqual:
        limits.max = std::min(limits.max, constant);
        break;
    }
  }
  return limits;
}

Size Layout::fittingSize(const View& view, Size available) {
  const ExtentLimits width = extentLimits(view, LayoutAttribute::width);
  const ExtentLimits height = extentLimits(view, LayoutAttribute::height);
  // With both extents fixed the view is not asked at all.
  if (width.equal && height.equal) return Size{*width.equal, *height.equal};
  // The maximum already applies to the offer, so text wraps at the width it will really get: with
  // 400 available and a maximum of 300, it is measured at 300.
  const Size offered{width.equal.value_or(std::min(available.width, width.max)),
                     height.equal.value_or(std::min(available.height, height.max))};
  const Size fit = view.sizeThatFits(offered);
  // A fixed extent wins over the measured one and is not held to the minimum or maximum.
  return Size{width.equal ? *width.equal : width.clamp(std::max(0.0, fit.width)),
              height.equal ? *height.equal : height.clamp(std::max(0.0, fit.height))};
}

}  // namespace platform
