#pragma once

#include <algorithm>
#include <limits>
#include <optional>

#include "platform/ui/geometry/Size.h"
#include "platform/ui/views/LayoutAttribute.h"

namespace platform {

class View;

// The layout pass: sets the frames of a view tree from its stacks and constraints. Views only
// hold the inputs (constraints, margins, priorities, intrinsic sizes); this is where they meet.
//
// It is a small solver for the shapes a keyboard is built from, not a general one:
//  - A view whose autoresizing mask becomes constraints keeps the frame it was given.
//  - A container places the subviews it arranges itself (View::arrangeSubviews: a stack's arranged
//    subviews, see StackView); an arranged view's own width or height constraints against
//    constants still bound its length along the stack.
//  - Any other view is placed by its active constraints (its own, and those of its superview or
//    a sibling that name it as second item): each axis from two of start, end, centre and extent,
//    the stronger constraint first, against the superview's bounds or a sibling already placed.
//    An extent that the constraints leave open is the view's fitting size. Only equalities place
//    a view; inequalities against constants clamp a fitted extent; other inequalities, and
//    relations to views that are neither the superview nor a sibling, are not looked at.
//  - Inside a scroll view (any view with View::hasOwnContent), edges pinned to the scroll view
//    pin the content, not the viewport: the leading and top edges sit at the content's origin,
//    the trailing and bottom ones give the content size, and width or height equal to the scroll
//    view's are its frame's. The scroll view's contentSize follows (View::contentLaidOut), and its
//    content offset is kept within it.
// Frames are not rounded.
class Layout {
 public:
  // Stands for "no limit" in an available size.
  static constexpr double kUnbounded = std::numeric_limits<double>::infinity();

  // Lays out every descendant of `root`, depth first; the root's own frame is the caller's.
  static void apply(View& root);

  // The size `view` wants within `available` (kUnbounded where there is no limit): an active
  // equal-to-constant width or height constraint on the view is taken as it stands, and the rest
  // comes from `sizeThatFits`, clamped by the view's >= and <= constant constraints.
  static Size fittingSize(const View& view, Size available);

  // What a view's constraints against constants say about its width or its height.
  struct ExtentLimits {
    std::optional<double> equal;
    float equalPriority = 0;
    double min = 0;
    double max = kUnbounded;

    // A minimum above the maximum wins: content cut short is worse than content padded out.
    double clamp(double length) const { return std::max(min, std::min(length, max)); }
  };
  // `extent` is width or height.
  static ExtentLimits extentLimits(const View& view, LayoutAttribute extent);
};

}  // namespace platform
