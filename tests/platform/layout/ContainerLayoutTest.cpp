#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/views/Layout.h"
#include "tests/platform/layout/RectNear.h"
#include "tests/platform/layout/SizedView.h"

namespace platform {
namespace {

// A kind of container Layout has never heard of: it puts its first subview in a 10-point square
// at its top-left corner itself, and lets constraints place the rest.
class Corner : public View {
 public:
  void arrangeSubviews() override {
    if (!subviews().empty()) subviews().front()->setFrame(Rect(0, 0, 10, 10));
  }
  bool arrangesSubview(const View& subview) const override {
    return !subviews().empty() && subviews().front().get() == &subview;
  }
};

TEST(ContainerLayoutTest, ANewContainerPlacesWhatItArranges) {
  const auto corner = std::make_shared<Corner>();
  corner->setFrame(Rect(0, 0, 100, 100));
  const auto arranged = std::make_shared<View>();
  const auto pinned = std::make_shared<View>();
  const auto inner = std::make_shared<View>();
  for (const auto& view : {arranged, pinned}) {
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    corner->addSubview(view);
    constrain(view->leadingAnchor().constraintEqualTo(corner->leadingAnchor(), 50));
    constrain(view->topAnchor().constraintEqualTo(corner->topAnchor(), 60));
    constrain(view->widthAnchor().constraintEqualToConstant(20));
    constrain(view->heightAnchor().constraintEqualToConstant(30));
  }
  inner->setTranslatesAutoresizingMaskIntoConstraints(false);
  arranged->addSubview(inner);
  constrain(inner->widthAnchor().constraintEqualTo(arranged->widthAnchor()));
  constrain(inner->heightAnchor().constraintEqualToConstant(4));

  Layout::apply(*corner);

  // Its own constraints would have put it at (50, 60): the container's word wins.
  EXPECT_THAT(arranged->frame(), RectNear(Rect(0, 0, 10, 10)));
  EXPECT_THAT(pinned->frame(), RectNear(Rect(50, 60, 20, 30)));
  // What it arranged is laid out inside at its new size.
  EXPECT_THAT(inner->frame(), RectNear(Rect(0, 0, 10, 4)));
}

// A kind of view with content of its own, as a scroll view has, that Layout has never heard of.
class Canvas : public View {
 public:
  bool hasOwnContent() const override { return true; }
  void contentLaidOut(std::optional<Size> spanned) override { reports.push_back(spanned); }
  std::vector<std::optional<Size>> reports;
};

TEST(ContainerLayoutTest, ANewKindWithItsOwnContentLearnsWhatItsSubviewsSpan) {
  const auto canvas = std::make_shared<Canvas>();
  canvas->setFrame(Rect(0, 0, 100, 50));
  canvas->setBoundsOrigin(Point{30, 0});
  Layout::apply(*canvas);
  ASSERT_EQ(canvas->reports.size(), 1u);
  EXPECT_FALSE(canvas->reports[0]) << "nothing placed by constraints";

  const auto wide = std::make_shared<SizedView>(Size{300, 20});
  wide->setTranslatesAutoresizingMaskIntoConstraints(false);
  canvas->addSubview(wide);
  constrain(wide->leadingAnchor().constraintEqualTo(canvas->leadingAnchor(), 5));
  constrain(wide->trailingAnchor().constraintEqualTo(canvas->trailingAnchor(), -7));
  constrain(wide->topAnchor().constraintEqualTo(canvas->topAnchor()));
  Layout::apply(*canvas);
  // Pinned to the content, not the viewport: at the content's origin whatever the bounds origin,
  // as wide as it wants, and the content reaches 7 past it.
  EXPECT_THAT(wide->frame(), RectNear(Rect(5, 0, 300, 20)));
  ASSERT_EQ(canvas->reports.size(), 2u);
  ASSERT_TRUE(canvas->reports[1]);
  EXPECT_DOUBLE_EQ(canvas->reports[1]->width, 312);
  EXPECT_DOUBLE_EQ(canvas->reports[1]->height, 20);
}

}  // namespace
}  // namespace platform
