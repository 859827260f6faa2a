/*
 * Checks how Layout turns anchor constraints into frames: pinned edges, natural sizes, priorities,
 * bounds, sibling relations and hand-set frames. Each case supplies a function that adds
 * constraints to a prepared pair of views; the test then runs one layout pass and compares both
 * frames. A separate test covers a stack whose own frame comes from constraints before it arranges
 * its views.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/ui/views/Layout.h"
#include "platform/ui/views/StackView.h"
#include "tests/platform/layout/RectNear.h"
#include "tests/platform/layout/SizedView.h"

namespace platform {
namespace {

// `a` (natural size 50 x 20) and `b` (30 x 10) in a 375 x 330 view; `b` comes first among the
// subviews and keeps its hand-set frame (1, 2, 3, 4) unless a case lets constraints place it.
struct ConstraintCase {
  std::string name;
  // Called once both views are in the tree and before layout. At that point `a` is already open to
  // constraints, while `b` is not unless the function makes it so.
  std::function<void(View& root, View& a, View& b)> pin;
  Rect expectedA;
  // The default equals the frame the test gives `b`, so a case that leaves it out also checks that
  // laying out `a` does not move `b`.
  Rect expectedB{1, 2, 3, 4};
};

void PrintTo(const ConstraintCase& c, std::ostream* os) {
  *os << c.name;
}

std::vector<ConstraintCase> constraintCases() {
  const auto edges = [](View& root, View& a) {
    constrain(a.leadingAnchor().constraintEqualTo(root.leadingAnchor(), 6));
    constrain(a.topAnchor().constraintEqualTo(root.topAnchor(), 6));
  };
  return {
      {"PinnedInsideAllFourEdges",
       [&](View& root, View& a, View&) {
         edges(root, a);
         // The trailing edge lands at 375 - 6 = 369 and the bottom at 330 - 6 = 324, leaving 363 x
         // 318 from an origin of (6, 6).
         constrain(a.trailingAnchor().constraintEqualTo(root.trailingAnchor(), -6));
         constrain(a.bottomAnchor().constraintEqualTo(root.bottomAnchor(), -6));
       },
       {6, 6, 363, 318}},
      {"FarEdgesHeldByTheSuperview",
       [&](View& root, View& a, View&) {
         edges(root, a);
         // The same geometry with the two sides exchanged: the root's edge equals the view's plus
         // 6, so the offset is positive, and the solver has to work backwards to the view.
         constrain(root.trailingAnchor().constraintEqualTo(a.trailingAnchor(), 6));
         constrain(root.bottomAnchor().constraintEqualTo(a.bottomAnchor(), 6));
       },
       {6, 6, 363, 318}},
      {"NearEdgesWithTheNaturalSize",
       [](View& root, View& a, View&) {
         // Only the position is given, so the size falls back to the natural 50 x 20.
         constrain(a.leadingAnchor().constraintEqualTo(root.leadingAnchor(), 10));
         constrain(a.topAnchor().constraintEqualTo(root.topAnchor(), 20));
       },
       {10, 20, 50, 20}},
      {"FarEdgesWithTheNaturalSize",
       [](View& root, View& a, View&) {
         // With the far edges fixed, the origin follows from the natural size: 375 - 6 - 50 = 319
         // and 330 - 6 - 20 = 304.
         constrain(a.trailingAnchor().constraintEqualTo(root.trailingAnchor(), -6));
         constrain(a.bottomAnchor().constraintEqualTo(root.bottomAnchor(), -6));
       },
       {319, 304, 50, 20}},
      {"CentredWithAFixedWidth",
       [](View& root, View& a, View&) {
         // The centre is at (187.5, 175), so half the size comes off each way: 187.5 - 50 = 137.5
         // and 175 - 10 = 165.
         constrain(a.centerXAnchor().constraintEqualTo(root.centerXAnchor()));
         constrain(a.centerYAnchor().constraintEqualTo(root.centerYAnchor(), 10));
         constrain(a.widthAnchor().constraintEqualToConstant(100));
       },
       {137.5, 165, 100, 20}},
      {"LowPriorityWidthGivesWayToRequiredEdges",
       [](View& root, View& a, View&) {
         constrain(a.leadingAnchor().constraintEqualTo(root.leadingAnchor(), 6));
         // The two required edges already settle the width at 363, so the weaker 100 is ignored.
         // Nothing constrains the vertical position, which stays at 0.
         constrain(a.widthAnchor().constraintEqualToConstant(100), 250);
         constrain(a.trailingAnchor().constraintEqualTo(root.trailingAnchor(), -6));
       },
       {6, 0, 363, 20}},
      {"RequiredWidthWinsOverALowPriorityEdge",
       [](View& root, View& a, View&) {
         constrain(a.leadingAnchor().constraintEqualTo(root.leadingAnchor(), 6));
         // The reverse of the case before: the leading edge and the width are required, so the
         // trailing edge at priority 500 gives way and the view ends at 106.
         constrain(a.trailingAnchor().constraintEqualTo(root.trailingAnchor(), -6), 500);
         constrain(a.widthAnchor().constraintEqualToConstant(100));
       },
       {6, 0, 100, 20}},
      {"ConstantBoundsClampTheNaturalSize",
       [](View&, View& a, View&) {
         // The bounds apply to the natural size and replace it only where it breaks them: 50 is
         // cut to 30, and 20 is raised to 25.
         constrain(a.widthAnchor().constraintLessThanOrEqualToConstant(30));
         constrain(a.heightAnchor().constraintGreaterThanOrEqualToConstant(25));
       },
       {0, 0, 30, 25}},
      {"DeactivatedConstraintsNoLongerCount",
       [](View& root, View& a, View&) {
         const auto old = a.leadingAnchor().constraintEqualTo(root.leadingAnchor(), 50);
         constrain(old);
         // Were it still counted, two required constraints would ask for a leading edge at both 50
         // and 6.
         old->setActive(false);
         constrain(a.leadingAnchor().constraintEqualTo(root.leadingAnchor(), 6));
       },
       {6, 0, 50, 20}},
      {"PlacedAgainstASiblingThatComesLater",
       [](View& root, View& a, View& b) {
         constrain(a.leadingAnchor().constraintEqualTo(root.leadingAnchor(), 10));
         constrain(a.topAnchor().constraintEqualTo(root.topAnchor(), 10));
         constrain(a.widthAnchor().constraintEqualToConstant(40));
         constrain(a.heightAnchor().constraintEqualToConstant(30));
         b.setTranslatesAutoresizingMaskIntoConstraints(false);
         // `b` precedes `a` among the subviews but depends on its far edges, so placing views in
         // subview order would use a frame not yet known. The result is x = 10 + 40 + 8 = 58 and y
         // = 10 + 30 = 40.
         constrain(b.leadingAnchor().constraintEqualTo(a.trailingAnchor(), 8));
         constrain(b.topAnchor().constraintEqualTo(a.bottomAnchor()));
       },
       {10, 10, 40, 30},
       {58, 40, 30, 10}},
      {"SiblingRelationHeldByTheOtherSibling",
       [](View& root, View& a, View& b) {
         constrain(a.leadingAnchor().constraintEqualTo(root.leadingAnchor(), 10));
         constrain(a.topAnchor().constraintEqualTo(root.topAnchor(), 10));
         b.setTranslatesAutoresizingMaskIntoConstraints(false);
         // The constraint starts from `a`, yet it is `b` that has to be found: `a` ends at 60, so
         // `b` leads at 60 + 8 = 68, and a shared bottom at 30 puts its top at 30 - 10 = 20.
         constrain(a.trailingAnchor().constraintEqualTo(b.leadingAnchor(), -8));
         constrain(a.bottomAnchor().constraintEqualTo(b.bottomAnchor()));
       },
       {10, 10, 50, 20},
       {68, 20, 30, 10}},
      {"HandSetFrameWinsOverConstraints",
       [](View& root, View& a, View&) {
         // Turning translation back on undoes what the test set up, so the frame given by hand
         // stands and both constraints on `a` are ignored.
         a.setTranslatesAutoresizingMaskIntoConstraints(true);
         a.setFrame(Rect(7, 8, 9, 10));
         constrain(a.leadingAnchor().constraintEqualTo(root.leadingAnchor(), 6));
         constrain(a.widthAnchor().constraintEqualToConstant(100));
       },
       {7, 8, 9, 10}},
  };
}

class ConstraintLayoutTest : public ::testing::TestWithParam<ConstraintCase> {};

TEST_P(ConstraintLayoutTest, PlacesViewsFromTheirConstraints) {
  const ConstraintCase& c = GetParam();
  auto root = std::make_shared<View>(Rect(0, 0, 375, 330));
  auto a = std::make_shared<SizedView>(Size{50, 20});
  auto b = std::make_shared<SizedView>(Size{30, 10});
  b->setFrame(Rect(1, 2, 3, 4));
  // Added ahead of `a` on purpose: the sibling cases need the dependent view to come first.
  root->addSubview(b);
  root->addSubview(a);
  // Has to come before the case's function, since the hand-set-frame case switches it back on.
  a->setTranslatesAutoresizingMaskIntoConstraints(false);
  c.pin(*root, *a, *b);

  Layout::apply(*root);

  EXPECT_THAT(a->frame(), RectNear(c.expectedA));
  EXPECT_THAT(b->frame(), RectNear(c.expectedB));
  EXPECT_EQ(root->frame(), Rect(0, 0, 375, 330)) << "the root's frame is the caller's";
}

INSTANTIATE_TEST_SUITE_P(Constraints, ConstraintLayoutTest, ::testing::ValuesIn(constraintCases()),
                         [](const auto& testCase) { return testCase.param.name; });

// Views are laid out depth first: a stack pinned inside a view arranges its views within the
// frame its constraints gave it.
TEST(ConstraintLayoutTest, APinnedStackArrangesWithinItsNewFrame) {
  auto root = std::make_shared<View>(Rect(0, 0, 200, 100));
  auto stack = std::make_shared<StackView>();
  // Without this the stack would keep its initial frame instead of taking one from the four edges
  // below.
  stack->setTranslatesAutoresizingMaskIntoConstraints(false);
  root->addSubview(stack);
  constrain(stack->leadingAnchor().constraintEqualTo(root->leadingAnchor(), 6));
  constrain(stack->trailingAnchor().constraintEqualTo(root->trailingAnchor(), -6));
  constrain(stack->topAnchor().constraintEqualTo(root->topAnchor(), 6));
  constrain(stack->bottomAnchor().constraintEqualTo(root->bottomAnchor(), -6));
  auto left = std::make_shared<SizedView>(Size{10, 10});
  auto right = std::make_shared<SizedView>(Size{10, 10});
  stack->setDistribution(StackView::Distribution::fillEqually);
  stack->setSpacing(8);
  stack->addArrangedSubview(left);
  stack->addArrangedSubview(right);

  Layout::apply(*root);

  // The stack gets 200 - 12 = 188 by 100 - 12 = 88. Its views share 188 - 8 = 180 equally, 90
  // each, so the second starts at 98. Their frames are in the stack's coordinates, hence x = 0 and
  // not 6 for the first, and their natural 10 x 10 plays no part.
  EXPECT_THAT(stack->frame(), RectNear(Rect(6, 6, 188, 88)));
  EXPECT_THAT(left->frame(), RectNear(Rect(0, 0, 90, 88)));
  EXPECT_THAT(right->frame(), RectNear(Rect(98, 0, 90, 88)));
}

}  // namespace
}  // namespace platform
