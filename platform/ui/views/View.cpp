/*
 * Keeps both ends of the view tree in step and answers questions by walking it. addSubview and
 * removeFromSuperview change the parent's list and the child's weak link together, so a view sits
 * in one list at a time. Conversions meet at the root: originInRoot sums offsets on the way up,
 * and the convert methods add or subtract the sums. hitTest carries a point the other way, from
 * parent to child. The empty virtual methods are defaults for kinds of view with behaviour of
 * their own.
 */
#include "platform/ui/views/View.h"

#include <algorithm>

#include "platform/ui/views/GestureRecognizer.h"
#include "platform/ui/views/ViewTreeWriter.h"

namespace platform {

View::~View() = default;

bool View::arrangesSubview(const View&) const {
  return false;
}

void View::contentLaidOut(std::optional<Size>) {}

void View::drawContent(ViewPainter&) const {}

// Apart from "hidden", which is written every time, a field appears when its value departs from
// the default, which keeps the printed tree short. A shadow with zero opacity is left out whatever
// its radius, offset or color.
void View::writeFields(ViewTreeWriter& fields) const {
  fields.setBool("hidden", hidden_);
  if (backgroundColor_) fields.setColor("backgroundColor", *backgroundColor_);
  if (cornerRadius_ != 0) fields.setNumber("cornerRadius", cornerRadius_);
  if (alpha_ != 1) fields.setNumber("alpha", alpha_);
  if (tag_ != 0) fields.setInteger("tag", tag_);
  if (tintColor_) fields.setColor("tintColor", *tintColor_);
  if (clipsToBounds_) fields.setBool("clipsToBounds", true);
  if (shadow_.opacity > 0) {
    fields.setObject("shadow", [&](ViewTreeWriter& shadow) {
      shadow.setNumber("opacity", shadow_.opacity);
      shadow.setNumber("radius", shadow_.radius);
      shadow.setSize("offset", shadow_.offset);
      shadow.setColor("color", shadow_.color);
    });
  }
}

void View::addSubview(const std::shared_ptr<View>& view) {
  // isDescendantOf is asked of this view, so the test refuses a `view` that is an ancestor;
  // accepting it would make a cycle of owning pointers that never frees itself.
  if (!view || view.get() == this || isDescendantOf(*view)) return;
  if (const std::shared_ptr<View> old = view->superview()) {
    if (old.get() == this) {
      // Already here: only move it to the top.
      auto it = std::find(subviews_.begin(), subviews_.end(), view);
      // Rotating by one keeps the others in order: moving b in [a, b, c, d] gives [a, c, d, b].
      // The view never leaves, so willRemoveSubview is not called.
      std::rotate(it, it + 1, subviews_.end());
      return;
    }
    // Must come before the new link is set, because it finds the old parent through superview_ and
    // clears that link at the end.
    view->removeFromSuperview();
  }
  view->superview_ = weak_from_this();
  subviews_.push_back(view);
}

void View::removeFromSuperview() {
  const std::shared_ptr<View> parent = superview();
  if (!parent) return;
  // Keeps this view alive while its last owner lets go of it.
  const std::shared_ptr<View> self = shared_from_this();
  // The hook runs while the view is still in the list and linked, so an override sees the tree as
  // it was.
  parent->willRemoveSubview(*this);
  auto& siblings = parent->subviews_;
  siblings.erase(std::remove(siblings.begin(), siblings.end(), self), siblings.end());
  superview_.reset();
}

void View::willRemoveSubview(View&) {}

// A view counts as its own descendant, since the walk starts at this view.
bool View::isDescendantOf(const View& view) const {
  for (const View* v = this; v != nullptr; v = v->superview_.lock().get()) {
    if (v == &view) return true;
  }
  return false;
}

// Tests this view before its subviews. Tag 0 is the default, so searching for 0 matches the first
// view with no other tag.
std::shared_ptr<View> View::viewWithTag(int tag) {
  if (tag_ == tag) return shared_from_this();
  for (const auto& subview : subviews_) {
    if (auto found = subview->viewWithTag(tag)) return found;
  }
  return nullptr;
}

View& View::rootView() {
  View* v = this;
  while (auto parent = v->superview()) v = parent.get();
  return *v;
}

// For example, a view framed at y 20 with zero bounds origin, in a parent framed at y 100 and
// scrolled to 50, under an unscrolled root, gives 20 - 50 + 100 = 70. For the root itself the two
// bounds terms cancel to zero.
Point View::originInRoot() const {
  Point origin{0, 0};
  const View* v = this;
  // Bounds coordinates of v map into its superview by frame origin less v's bounds origin.
  origin.x -= v->boundsOrigin_.x;
  origin.y -= v->boundsOrigin_.y;
  while (v != nullptr) {
    const std::shared_ptr<View> parent = v->superview();
    if (!parent) break;
    origin.x += v->frame_.origin.x - parent->boundsOrigin_.x;
    origin.y += v->frame_.origin.y - parent->boundsOrigin_.y;
    v = parent.get();
  }
  // Undo the root's own bounds origin: root coordinates are its bounds coordinates.
  origin.x += v->boundsOrigin_.x;
  origin.y += v->boundsOrigin_.y;
  return origin;
}

Point View::convertPoint(Point point, const View* other) const {
  const Point from = originInRoot();
  Point inRoot{point.x + from.x, point.y + from.y};
  if (other == nullptr) return inRoot;
  const Point to = other->originInRoot();
  return Point{inRoot.x - to.x, inRoot.y - to.y};
}

Point View::convertPointFrom(Point point, const View* other) const {
  const Point from = other ? other->originInRoot() : Point{0, 0};
  const Point to = originInRoot();
  return Point{point.x + from.x - to.x, point.y + from.y - to.y};
}

Rect View::convertRect(const Rect& rect, const View* other) const {
  return Rect(convertPoint(rect.origin, other), rect.size);
}

bool View::pointInside(Point point) const {
  const Rect b = bounds();
  // The right and bottom edges are outside, so two views that share an edge do not both claim a
  // point on it.
  return point.x >= b.origin.x && point.y >= b.origin.y && point.x < b.origin.x + b.size.width &&
         point.y < b.origin.y + b.size.height;
}

std::shared_ptr<View> View::hitTest(Point point) {
  // A failed test here rules out the whole subtree: a subview sticking out of this view gets no
  // hit on the part outside.
  if (hidden_ || !userInteractionEnabled_ || alpha_ < 0.01 || !pointInside(point)) return nullptr;
  for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
    View& subview = **it;
    // The point (30, 40) over a subview framed at (10, 10) with bounds origin (0, 100) becomes
    // (20, 130).
    const Point inSubview{point.x - subview.frame_.origin.x + subview.boundsOrigin_.x,
                          point.y - subview.frame_.origin.y + subview.boundsOrigin_.y};
    if (auto hit = subview.hitTest(inSubview)) return hit;
  }
  return shared_from_this();
}

Color View::tintColor() const {
  for (const View* v = this; v != nullptr; v = v->superview_.lock().get()) {
    if (v->tintColor_) return *v->tintColor_;
  }
  return Color::systemBlue();
}

Size View::sizeThatFits(Size) const {
  const Size intrinsic = intrinsicContentSize();
  // Turns kNoIntrinsicMetric, which is -1, into a length of 0.
  return Size{std::max(intrinsic.width, 0.0), std::max(intrinsic.height, 0.0)};
}

float View::contentHuggingPriority(LayoutAxis axis) const {
  return hugging_[axis == LayoutAxis::horizontal ? 0 : 1];
}

void View::setContentHuggingPriority(float priority, LayoutAxis axis) {
  hugging_[axis == LayoutAxis::horizontal ? 0 : 1] = priority;
}

float View::contentCompressionResistancePriority(LayoutAxis axis) const {
  return compressionResistance_[axis == LayoutAxis::horizontal ? 0 : 1];
}

void View::setContentCompressionResistancePriority(float priority, LayoutAxis axis) {
  compressionResistance_[axis == LayoutAxis::horizontal ? 0 : 1] = priority;
}

void View::addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer) {
  if (!recognizer) return;
  // Leaves the old view's list first, so the recognizer is not listed twice; adding it again to
  // the same view moves it to the end.
  if (auto old = recognizer->view()) old->removeGestureRecognizer(*recognizer);
  recognizer->attach(shared_from_this());
  gestureRecognizers_.push_back(recognizer);
}

void View::removeGestureRecognizer(const GestureRecognizer& recognizer) {
  std::erase_if(gestureRecognizers_, [&](const auto& r) { return r.get() == &recognizer; });
}

void View::touchBegan(const Touch&) {}
void View::touchMoved(const Touch&) {}
void View::touchEnded(const Touch&) {}
void View::touchCancelled(const Touch&) {}

void View::addConstraint(std::shared_ptr<LayoutConstraint> constraint) {
  constraints_.push_back(std::move(constraint));
}

void View::removeConstraint(const LayoutConstraint& constraint) {
  // Matches by identity, so an equal but separate constraint stays, and an unknown one changes
  // nothing.
  std::erase_if(constraints_, [&](const auto& c) { return c.get() == &constraint; });
}

}  // namespace platform
