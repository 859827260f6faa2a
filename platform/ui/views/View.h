#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/ui/geometry/EdgeInsets.h"
#include "platform/ui/geometry/Point.h"
#include "platform/ui/geometry/Rect.h"
#include "platform/ui/geometry/Size.h"
#include "platform/ui/look/Color.h"
#include "platform/ui/views/LayoutAnchor.h"
#include "platform/ui/views/LayoutAxis.h"
#include "platform/ui/views/LayoutConstraint.h"
#include "platform/ui/views/Touch.h"

namespace platform {

class GestureRecognizer;
class ViewPainter;
class ViewTreeWriter;

// A rectangle on screen that draws a background and holds subviews. Views live in shared_ptrs
// (make them with std::make_shared): a view owns its subviews, refers to its superview weakly, and
// constraints and recognisers refer to it weakly, so dropping a view tree frees it whatever still
// points into it.
//
// A view stores what the layout pass (Layout) and the renderer read; it does not lay itself out.
class View : public std::enable_shared_from_this<View> {
 public:
  // What `intrinsicContentSize` answers along an axis where the view has no natural size.
  static constexpr double kNoIntrinsicMetric = -1;

  struct Shadow {
    double opacity = 0;
    double radius = 3;
    Size offset{0, -3};
    Color color = Color::black();
    friend bool operator==(const Shadow&, const Shadow&) = default;
  };

  View() = default;
  explicit View(const Rect& frame) : frame_(frame) {}
  View(const View&) = delete;
  View& operator=(const View&) = delete;
  virtual ~View();

  // A short lower-case name of the kind of view, for the view tree a host can print.
  virtual std::string_view kind() const { return "view"; }
  // This view's own fields in that tree, where they differ from a plain view's; the tree's writer
  // puts the kind and the frame (in its root's coordinates) before them. A kind of view writes its
  // settings after its base class's.
  virtual void writeFields(ViewTreeWriter& fields) const;

  // Geometry. The frame is in the superview's bounds coordinates; the bounds' origin is where the
  // view's own content starts (a scroll view moves it to scroll).
  const Rect& frame() const { return frame_; }
  void setFrame(const Rect& frame) { frame_ = frame; }
  Rect bounds() const { return Rect(boundsOrigin_, frame_.size); }
  void setBoundsOrigin(Point origin) { boundsOrigin_ = origin; }

  // The tree.
  std::shared_ptr<View> superview() const { return superview_.lock(); }
  const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
  // Takes `view` from its old superview, if any, and puts it above every other subview. Adding a
  // view to itself or to one of its own subviews is ignored.
  void addSubview(const std::shared_ptr<View>& view);
  void removeFromSuperview();
  bool isDescendantOf(const View& view) const;
  // This view or the first descendant (depth first) with `tag`; null when there is none.
  std::shared_ptr<View> viewWithTag(int tag);
  // The topmost ancestor (this view when it has no superview).
  View& rootView();

  // Converts between this view's bounds coordinates and `other`'s; null `other` means the root's.
  // Both views must be in one tree.
  Rect convertRect(const Rect& rect, const View* other) const;
  Point convertPoint(Point point, const View* other) const;
  Point convertPointFrom(Point point, const View* other) const;

  // The deepest visible, interactive view under `point` (in this view's bounds coordinates),
  // looking at later subviews first; null when the point is outside or nothing takes touches.
  virtual std::shared_ptr<View> hitTest(Point point);
  virtual bool pointInside(Point point) const;

  // Draws what the view shows over its background and under its subviews (a label's text); a
  // plain view shows nothing. The renderer has drawn the shadow and background and clipped.
  virtual void drawContent(ViewPainter& painter) const;

  // Look.
  bool isHidden() const { return hidden_; }
  void setHidden(bool hidden) { hidden_ = hidden; }
  double alpha() const { return alpha_; }
  void setAlpha(double alpha) { alpha_ = alpha; }
  // None: nothing is drawn behind the content.
  const std::optional<Color>& backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(std::optional<Color> color) { backgroundColor_ = std::move(color); }
  double cornerRadius() const { return cornerRadius_; }
  void setCornerRadius(double radius) { cornerRadius_ = radius; }
  bool clipsToBounds() const { return clipsToBounds_; }
  void setClipsToBounds(bool clips) { clipsToBounds_ = clips; }
  const Shadow& shadow() const { return shadow_; }
  void setShadow(const Shadow& shadow) { shadow_ = shadow; }
  int tag() const { return tag_; }
  void setTag(int tag) { tag_ = tag; }
  // The view's own tint, else its superview's, else the system's (blue).
  Color tintColor() const;
  const std::optional<Color>& ownTintColor() const { return tintColor_; }
  void setTintColor(std::optional<Color> color) { tintColor_ = std::move(color); }

  bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
  void setUserInteractionEnabled(bool enabled) { userInteractionEnabled_ = enabled; }

  // Layout inputs.
  const EdgeInsets& layoutMargins() const { return layoutMargins_; }
  void setLayoutMargins(const EdgeInsets& margins) { layoutMargins_ = margins; }
  // True: the frame is set by hand and constraints do not move the view. Views arranged in a
  // stack, or pinned by constraints, turn it off.
  bool translatesAutoresizingMaskIntoConstraints() const { return translatesMask_; }
  void setTranslatesAutoresizingMaskIntoConstraints(bool translates) {
    translatesMask_ = translates;
  }

  LayoutAnchor leadingAnchor() { return anchor(LayoutAttribute::leading); }
  LayoutAnchor trailingAnchor() { return anchor(LayoutAttribute::trailing); }
  LayoutAnchor topAnchor() { return anchor(LayoutAttribute::top); }
  LayoutAnchor bottomAnchor() { return anchor(LayoutAttribute::bottom); }
  LayoutAnchor widthAnchor() { return anchor(LayoutAttribute::width); }
  LayoutAnchor heightAnchor() { return anchor(LayoutAttribute::height); }
  LayoutAnchor centerXAnchor() { return anchor(LayoutAttribute::centerX); }
  LayoutAnchor centerYAnchor() { return anchor(LayoutAttribute::centerY); }
  // The active constraints whose first item is this view, oldest first.
  const std::vector<std::shared_ptr<LayoutConstraint>>& constraints() const { return constraints_; }

  // The size the content wants, kNoIntrinsicMetric along an axis where it has none.
  virtual Size intrinsicContentSize() const { return Size{kNoIntrinsicMetric, kNoIntrinsicMetric}; }
  // The size the content wants within `available` (a label wraps to the width it is given).
  virtual Size sizeThatFits(Size available) const;
  // What Layout asks of a view about its subviews, so a container lays out its own way:
  // Places the subviews this view arranges itself (a stack's arranged views); Layout calls it
  // before constraints place the others.
  virtual void arrangeSubviews() {}
  // Whether arrangeSubviews places `subview`, so that its constraints do not.
  virtual bool arrangesSubview(const View& subview) const;
  // Whether the subviews lie on content of the view's own, as a scroll view's do: then edges
  // pinned to the view pin the content (leading and top at its origin), a width or height equal to
  // the view's is its frame's, and a subview may fit to any size.
  virtual bool hasOwnContent() const { return false; }
  // For a view with its own content, once constraints have placed the subviews: the size they
  // span with their trailing and bottom pins to the view, none when constraints placed no subview.
  virtual void contentLaidOut(std::optional<Size> spanned);

  // Views with lower hugging grow first; views with lower compression resistance shrink first.
  float contentHuggingPriority(LayoutAxis axis) const;
  void setContentHuggingPriority(float priority, LayoutAxis axis);
  float contentCompressionResistancePriority(LayoutAxis axis) const;
  void setContentCompressionResistancePriority(float priority, LayoutAxis axis);

  // Gesture recognisers see the touches of this view and of its subviews.
  void addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer);
  void removeGestureRecognizer(const GestureRecognizer& recognizer);
  const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const {
    return gestureRecognizers_;
  }

  // Touches that land on this view (see TouchDispatcher). A plain view ignores them.
  virtual void touchBegan(const Touch& touch);
  virtual void touchMoved(const Touch& touch);
  virtual void touchEnded(const Touch& touch);
  virtual void touchCancelled(const Touch& touch);

 protected:
  // Called on the superview just before `subview` leaves it.
  virtual void willRemoveSubview(View& subview);

 private:
  friend class LayoutConstraint;

  LayoutAnchor anchor(LayoutAttribute attribute) {
    return LayoutAnchor(weak_from_this(), attribute);
  }
  void addConstraint(std::shared_ptr<LayoutConstraint> constraint);
  void removeConstraint(const LayoutConstraint& constraint);
  // This view's origin in the root's bounds coordinates.
  Point originInRoot() const;

  Rect frame_;
  Point boundsOrigin_;
  std::weak_ptr<View> superview_;
  std::vector<std::shared_ptr<View>> subviews_;
  bool hidden_ = false;
  double alpha_ = 1;
  std::optional<Color> backgroundColor_;
  double cornerRadius_ = 0;
  bool clipsToBounds_ = false;
  Shadow shadow_;
  int tag_ = 0;
  std::optional<Color> tintColor_;
  bool userInteractionEnabled_ = true;
  EdgeInsets layoutMargins_{8, 8, 8, 8};
  bool translatesMask_ = true;
  std::vector<std::shared_ptr<LayoutConstraint>> constraints_;
  float hugging_[2] = {250, 250};
  float compressionResistance_[2] = {750, 750};
  std::vector<std::shared_ptr<GestureRecognizer>> gestureRecognizers_;
};

}  // namespace platform
