#pragma once

#include "platform/ui/views/View.h"

namespace platform {

// A viewport onto content larger than itself. Its content is what its subviews pinned to its
// edges make (Layout sets contentSize); the bounds origin is the content offset. A finger that
// drags across it moves the content and takes the touch from the control it began on.
class ScrollView : public View {
 public:
  // How far a finger must move before the touch becomes a scroll.
  static constexpr double kDragThreshold = 10;

  ScrollView();

  std::string_view kind() const override { return "scroll"; }
  // "contentSize" {width, height}, "contentOffset" {x, y}.
  void writeFields(ViewTreeWriter& fields) const override;

  Size contentSize() const { return contentSize_; }
  void setContentSize(Size size) { contentSize_ = size; }
  Point contentOffset() const { return bounds().origin; }
  // Kept within the content: 0 ... contentSize - bounds size on each axis.
  void setContentOffset(Point offset);
  bool showsHorizontalScrollIndicator() const { return showsHorizontalIndicator_; }
  void setShowsHorizontalScrollIndicator(bool shows) { showsHorizontalIndicator_ = shows; }
  bool isDragging() const { return dragging_; }
  void setDragging(bool dragging) { dragging_ = dragging; }

  bool hasOwnContent() const override { return true; }
  // Takes what its pinned subviews span as its content size, and keeps the offset within it.
  void contentLaidOut(std::optional<Size> spanned) override;

 private:
  Size contentSize_;
  bool showsHorizontalIndicator_ = true;
  bool dragging_ = false;
};

}  // namespace platform
