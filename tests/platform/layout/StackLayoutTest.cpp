/*
 * Turns a table of stack descriptions into real views, lays them out and compares each frame with
 * numbers worked out by hand. Items and cases are plain values whose modifiers return changed
 * copies; makeView and makeStack build views and constraints from them, and Layout::apply then
 * sets the frames that are read. Views are collected in the order of the items, hidden ones
 * included, so an index means the same view in items, views and expected. Further tests cover a
 * stack inside a stack, a second pass after unhiding, and the size a stack asks for.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/views/Layout.h"
#include "platform/ui/views/StackView.h"
#include "tests/platform/layout/RectNear.h"
#include "tests/platform/layout/SizedView.h"

namespace platform {
namespace {

using Alignment = StackView::Alignment;
using Distribution = StackView::Distribution;

constexpr double kNone = View::kNoIntrinsicMetric;
constexpr float kRequired = LayoutConstraint::kRequired;

// One arranged view, built up so that a row of them reads as a table.
struct Item {
  // kNone in a direction means the view states no size of its own there.
  Size intrinsic{kNone, kNone};
  std::optional<double> width;
  // Applies to the exact width alone; height, minimum and maximum are made required. A width below
  // required can give way: 54 at 700 beside a natural 50 at 750, in a row of 80, ends at 30.
  float widthPriority = kRequired;
  std::optional<double> height;
  std::optional<double> minWidth;
  std::optional<double> maxWidth;
  bool hidden = false;
  // Along the stack's axis.
  float hugging = 250;
  // When room is left over, the lowest hugging grows, and among equals the first view takes it
  // all. When room is short, the lowest resistance shrinks first, and equals share the loss in
  // proportion to their lengths.
  float resistance = 750;

  // Changes a copy, like the other modifiers here, so calls can be chained and the item they start
  // from stays as it was.
  Item withWidth(double value, float priority = kRequired) const {
    Item item = *this;
    item.width = value;
    item.widthPriority = priority;
    return item;
  }
  Item withHeight(double value) const {
    Item item = *this;
    item.height = value;
    return item;
  }
  Item atLeast(double value) const {
    Item item = *this;
    item.minWidth = value;
    return item;
  }
  Item atMost(double value) const {
    Item item = *this;
    item.maxWidth = value;
    return item;
  }
  Item huggingAt(float priority) const {
    Item item = *this;
    item.hugging = priority;
    return item;
  }
  Item resistingAt(float priority) const {
    Item item = *this;
    item.resistance = priority;
    return item;
  }
  // The item keeps its place in the list and still needs an expected frame: no length along the
  // axis, at the point where the next view starts.
  Item hiddenAway() const {
    Item item = *this;
    item.hidden = true;
    return item;
  }
};

Item natural(double width, double height) {
  Item item;
  item.intrinsic = Size{width, height};
  return item;
}

// No natural size, as a plain view.
Item plain() {
  return Item{};
}

// The height stays open, so the stack's alignment decides it.
Item fixedWidth(double width, float priority = kRequired) {
  return plain().withWidth(width, priority);
}

Item fixedHeight(double height) {
  return plain().withHeight(height);
}

struct StackCase {
  std::string name;
  LayoutAxis axis = LayoutAxis::horizontal;
  Size size;
  EdgeInsets margins;
  // While this is false the margins are set but change nothing. Two equal views with spacing 10 in
  // a width of 200 get 95 each; inside side margins of 10 and 20 they get 80.
  bool marginsRelative = false;
  double spacing = 0;
  Distribution distribution = Distribution::fill;
  Alignment alignment = Alignment::fill;
  std::vector<Item> items;
  std::vector<Rect> expected;

  // The items stay the same, but their hugging and resistance now act on heights, because
  // makeStack hands the axis on to makeView.
  StackCase vertical() const {
    StackCase c = *this;
    c.axis = LayoutAxis::vertical;
    return c;
  }
  // Arranging inside the margins unless told otherwise.
  StackCase withMargins(EdgeInsets value, bool relative = true) const {
    StackCase c = *this;
    c.margins = value;
    c.marginsRelative = relative;
    return c;
  }
  StackCase spaced(double value) const {
    StackCase c = *this;
    c.spacing = value;
    return c;
  }
  StackCase equally() const {
    StackCase c = *this;
    c.distribution = Distribution::fillEqually;
    return c;
  }
  StackCase aligned(Alignment value) const {
    StackCase c = *this;
    c.alignment = value;
    return c;
  }
  StackCase holding(std::vector<Item> value) const {
    StackCase c = *this;
    c.items = std::move(value);
    return c;
  }
  StackCase expecting(std::vector<Rect> value) const {
    StackCase c = *this;
    c.expected = std::move(value);
    return c;
  }
};

// For a case in the table the name becomes part of the test's name, so there it must be unique and
// hold only letters, digits and underscores.
StackCase stack(std::string name, Size size) {
  StackCase c;
  c.name = std::move(name);
  c.size = size;
  return c;
}

void PrintTo(const StackCase& c, std::ostream* os) {
  *os << c.name;
}

// Only the values an item sets become constraints. The axis matters just for the two priorities;
// width, minimum and maximum concern the width whichever way the stack runs.
std::shared_ptr<View> makeView(const Item& item, LayoutAxis axis) {
  auto view = std::make_shared<SizedView>(item.intrinsic);
  if (item.width) {
    constrain(view->widthAnchor().constraintEqualToConstant(*item.width), item.widthPriority);
  }
  if (item.height) constrain(view->heightAnchor().constraintEqualToConstant(*item.height));
  if (item.minWidth) {
    constrain(view->widthAnchor().constraintGreaterThanOrEqualToConstant(*item.minWidth));
  }
  if (item.maxWidth) {
    constrain(view->widthAnchor().constraintLessThanOrEqualToConstant(*item.maxWidth));
  }
  view->setHidden(item.hidden);
  view->setContentHuggingPriority(item.hugging, axis);
  view->setContentCompressionResistancePriority(item.resistance, axis);
  return view;
}

// Appends to views, so the caller passes an empty vector and can then find each view by its item's
// index. No layout runs here: frames mean nothing until the caller has called Layout::apply.
std::shared_ptr<StackView> makeStack(const StackCase& c,
                                     std::vector<std::shared_ptr<View>>& views) {
  auto stack = std::make_shared<StackView>();
  stack->setFrame(Rect(Point{0, 0}, c.size));
  stack->setAxis(c.axis);
  stack->setLayoutMargins(c.margins);
  stack->setLayoutMarginsRelativeArrangement(c.marginsRelative);
  stack->setSpacing(c.spacing);
  stack->setDistribution(c.distribution);
  stack->setAlignment(c.alignment);
  for (const Item& item : c.items) {
    views.push_back(makeView(item, c.axis));
    // Hidden views are added as well; skipping them would shift the indices and leave their effect
    // on spacing untested.
    stack->addArrangedSubview(views.back());
  }
  return stack;
}

// With the fill distribution, fixed lengths, margins and gaps come off first and the rest goes to
// a view that may grow. Between two keys of 42, the middle one gets 375 - 6 - 84 - 10 = 275.
std::vector<StackCase> stackCases() {
  const Item key = natural(20, 30);
  // Mixed with key to show that equal shares ignore natural widths. Ten keys get 375 - 6 for
  // margins - 45 for nine gaps = 324, which is 32.4 each, and each starts 37.4 after the one
  // before.
  const Item wideKey = natural(60, 10);
  const EdgeInsets sides{0, 3, 0, 3};
  // Top, left, bottom, right. All four differ, so a side taken for another shows up in a frame: x
  // 10, y 5, height 50 - 12 = 38 and width (200 - 30 - 10) / 2 = 80.
  const EdgeInsets allFour{5, 10, 7, 20};
  // Shrinking goes by priority, lowest first. In a row of 80, lengths of 60, 40, 30 and 10 are 60
  // too long: the 40 at priority 700 vanishes, then 30 and 10 give the last 20 in proportion and
  // keep 15 and 5. Required widths give too when nothing weaker is left, but minimums hold even if
  // the row overflows, as with 36 + 54 = 90 in 80. Across the axis a view is capped before it is
  // centred: in a height of 44, 60 becomes 44, while 20 sits at (44 - 20) / 2 = 12.
  return {
      // Natural sizes differ and must not matter.
      stack("TenKeysShareARowEqually", {375, 44})
          .withMargins(sides)
          .spaced(5)
          .equally()
          .holding({key, wideKey, key, key, wideKey, key, key, key, key, wideKey})
          .expecting({{3, 0, 32.4, 44},
                      {40.4, 0, 32.4, 44},
                      {77.8, 0, 32.4, 44},
                      {115.2, 0, 32.4, 44},
                      {152.6, 0, 32.4, 44},
                      {190, 0, 32.4, 44},
                      {227.4, 0, 32.4, 44},
                      {264.8, 0, 32.4, 44},
                      {302.2, 0, 32.4, 44},
                      {339.6, 0, 32.4, 44}}),
      stack("FixedKeysAroundAFillingMiddle", {375, 44})
          .withMargins(sides)
          .spaced(5)
          .holding({natural(20, 20).withWidth(42), natural(100, 30), natural(20, 20).withWidth(42)})
          .expecting({{3, 0, 42, 44}, {50, 0, 275, 44}, {330, 0, 42, 44}}),
      stack("HiddenKeyTakesNoWidthAndNoSpacing", {375, 44})
          .withMargins(sides)
          .spaced(5)
          .holding({fixedWidth(48), fixedWidth(42), fixedWidth(42).hiddenAway(), fixedWidth(42),
                    natural(60, 20).huggingAt(251), fixedWidth(42), fixedWidth(62)})
          .expecting({{3, 0, 48, 44},
                      {56, 0, 42, 44},
                      {103, 0, 0, 44},
                      {103, 0, 42, 44},
                      {150, 0, 108, 44},
                      {263, 0, 42, 44},
                      {310, 0, 62, 44}}),
      stack("NothingCanGrowSoTheRestStaysAfterTheLastView", {200, 30})
          .spaced(10)
          .holding({natural(90, 5).withWidth(40), fixedWidth(50)})
          .expecting({{0, 0, 40, 30}, {50, 0, 50, 30}}),
      stack("LowestHuggingGrowsAndTheFirstOfEqualsWins", {200, 30})
          .holding({natural(30, 5).huggingAt(251), natural(30, 5), natural(30, 5)})
          .expecting({{0, 0, 30, 30}, {30, 0, 140, 30}, {170, 0, 30, 30}}),
      stack("GrowthStopsAtAMaximumAndPassesOn", {200, 30})
          .holding({natural(30, 5).atMost(50), natural(30, 5).huggingAt(260)})
          .expecting({{0, 0, 50, 30}, {50, 0, 150, 30}}),
      stack("MinimumAndMaximumClampTheWantedWidth", {190, 30})
          .holding({natural(120, 5).atMost(100), natural(20, 5).atLeast(90)})
          .expecting({{0, 0, 100, 30}, {100, 0, 90, 30}}),
      stack("LowestResistanceShrinksToNothingBeforeTheNextInProportion", {80, 30})
          .holding(
              {fixedWidth(60), natural(40, 5).resistingAt(700), natural(30, 5), natural(10, 5)})
          .expecting({{0, 0, 60, 30}, {60, 0, 0, 30}, {60, 0, 15, 30}, {75, 0, 5, 30}}),
      stack("RequiredWidthsShrinkInProportionWhenNothingElseGives", {50, 30})
          .holding({fixedWidth(40), fixedWidth(60)})
          .expecting({{0, 0, 20, 30}, {20, 0, 30, 30}}),
      stack("AWidthConstraintGivesWayByItsOwnPriority", {80, 30})
          .holding({fixedWidth(54, 700), natural(50, 5)})
          .expecting({{0, 0, 30, 30}, {30, 0, 50, 30}}),
      // 40 short: the two give 10 and 30, in proportion to what each may give (20 and 60).
      stack("AGivingWidthStopsAtItsMinimumAndTheRestGoesNext", {120, 30})
          .holding({fixedWidth(48, 999).atLeast(28), fixedWidth(74, 999).atLeast(14),
                    natural(38, 5).resistingAt(kRequired)})
          .expecting({{0, 0, 38, 30}, {38, 0, 44, 30}, {82, 0, 38, 30}}),
      stack("PastEveryMinimumTheNextPriorityGives", {80, 30})
          .holding({fixedWidth(48, 999).atLeast(36), fixedWidth(74, 999).atLeast(54),
                    natural(38, 5).resistingAt(kRequired)})
          .expecting({{0, 0, 36, 30}, {36, 0, 54, 30}, {90, 0, 0, 30}}),
      stack("CentreKeepsEachViewsOwnHeightWithinTheRow", {120, 44})
          .aligned(Alignment::center)
          .holding({natural(30, 20), natural(30, 60), natural(30, kNone),
                    natural(30, 30).withHeight(10)})
          .expecting({{0, 12, 30, 20}, {30, 0, 30, 44}, {60, 22, 30, 0}, {90, 17, 30, 10}}),
      stack("TrailingPutsViewsAtTheBottomEdge", {60, 44})
          .aligned(Alignment::trailing)
          .holding({natural(30, 20), natural(30, 44)})
          .expecting({{0, 24, 30, 20}, {30, 0, 30, 44}}),
      stack("LeadingStartsAtTheTopMarginAndCapsToTheBreadth", {60, 44})
          .withMargins({4, 0, 0, 0})
          .aligned(Alignment::leading)
          .holding({natural(30, 20), natural(30, 50)})
          .expecting({{0, 4, 30, 20}, {30, 4, 30, 40}}),
      stack("ArrangesInsideAllFourMargins", {200, 50})
          .withMargins(allFour)
          .spaced(10)
          .equally()
          .holding({key, key})
          .expecting({{10, 5, 80, 38}, {100, 5, 80, 38}}),
      stack("MarginsAreIgnoredUnlessArrangingWithinThem", {200, 50})
          .withMargins(allFour, false)
          .spaced(10)
          .equally()
          .holding({key, key})
          .expecting({{0, 0, 95, 50}, {105, 0, 95, 50}}),
      stack("HiddenViewsDoNotCountInEqualShares", {100, 20})
          .spaced(10)
          .equally()
          .holding({key, plain().hiddenAway(), key})
          .expecting({{0, 0, 45, 20}, {55, 0, 0, 20}, {55, 0, 45, 20}}),
      stack("RowsStackTopToBottom", {375, 258})
          .vertical()
          .spaced(6)
          .holding(
              {fixedHeight(44), fixedHeight(44), fixedHeight(44), fixedHeight(44), fixedHeight(58)})
          .expecting({{0, 0, 375, 44},
                      {0, 50, 375, 44},
                      {0, 100, 375, 44},
                      {0, 150, 375, 44},
                      {0, 200, 375, 58}}),
      stack("VerticalCentreKeepsOwnWidthsAndLeavesTheRestBelow", {100, 60})
          .vertical()
          .aligned(Alignment::center)
          .holding({natural(40, 5).withHeight(20), natural(200, 5).withHeight(20)})
          .expecting({{30, 0, 40, 20}, {0, 20, 100, 20}}),
  };
}

class StackLayoutTest : public ::testing::TestWithParam<StackCase> {};

TEST_P(StackLayoutTest, PlacesEachArrangedView) {
  const StackCase& c = GetParam();
  std::vector<std::shared_ptr<View>> views;
  const auto stack = makeStack(c, views);
  Layout::apply(*stack);
  // Fatal on a mismatch, because the loop uses one index for both vectors.
  ASSERT_EQ(views.size(), c.expected.size());
  for (std::size_t i = 0; i < views.size(); ++i) {
    EXPECT_THAT(views[i]->frame(), RectNear(c.expected[i])) << "view " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Stacks, StackLayoutTest, ::testing::ValuesIn(stackCases()),
                         [](const auto& testCase) { return testCase.param.name; });

// A row whose middle is itself a stack: the outer row sizes the inner one, which then shares out
// its own width.
TEST(NestedStackLayoutTest, InnerStackTakesTheRoomAndSharesItOut) {
  auto row = std::make_shared<StackView>();
  row->setFrame(Rect(0, 0, 375, 44));
  row->setSpacing(5);
  row->setLayoutMargins(EdgeInsets{0, 3, 0, 3});
  row->setLayoutMarginsRelativeArrangement(true);
  auto inner = std::make_shared<StackView>();
  inner->setSpacing(5);
  // The seven keys share 275 - 6 * 5 = 245, so each is 35 wide and starts 40 after the one before,
  // whatever its natural 10.
  inner->setDistribution(Distribution::fillEqually);
  std::vector<std::shared_ptr<View>> keys;
  for (int i = 0; i < 7; ++i) {
    keys.push_back(std::make_shared<SizedView>(Size{10, 10}));
    inner->addArrangedSubview(keys.back());
  }
  auto shift = std::make_shared<SizedView>();
  auto erase = std::make_shared<SizedView>();
  constrain(shift->widthAnchor().constraintEqualToConstant(42));
  constrain(erase->widthAnchor().constraintEqualToConstant(42));
  row->addArrangedSubview(shift);
  // The only one of the three without a fixed width, so it takes what is left: 375 - 6 - 84 - 10 =
  // 275.
  row->addArrangedSubview(inner);
  row->addArrangedSubview(erase);

  // A single pass on the outer row has to lay out the inner stack as well; nothing here applies
  // layout to it separately.
  Layout::apply(*row);

  EXPECT_THAT(shift->frame(), RectNear(Rect(3, 0, 42, 44)));
  EXPECT_THAT(inner->frame(), RectNear(Rect(50, 0, 275, 44)));
  EXPECT_THAT(erase->frame(), RectNear(Rect(330, 0, 42, 44)));
  for (int i = 0; i < 7; ++i) {
    // Frames are relative to the inner stack, so the first key is at 0 and not at 50.
    EXPECT_THAT(keys[i]->frame(), RectNear(Rect(40.0 * i, 0, 35, 44))) << "key " << i;
  }
}

// Showing a view again gives it back its share: nothing from the earlier pass sticks.
TEST(NestedStackLayoutTest, UnhidingAViewTakesItsRoomBackOnTheNextPass) {
  // While hidden, the middle view costs neither its 20 nor a gap, so the last one gets 100 - 20 -
  // 10 = 70. Once shown it costs both, which leaves 100 - 40 - 20 = 40.
  const StackCase c = stack("", {100, 20})
                          .spaced(10)
                          .holding({fixedWidth(20), fixedWidth(20).hiddenAway(), natural(5, 5)});
  std::vector<std::shared_ptr<View>> views;
  const auto stack = makeStack(c, views);
  Layout::apply(*stack);
  EXPECT_THAT(views[2]->frame(), RectNear(Rect(30, 0, 70, 20)));
  views[1]->setHidden(false);
  Layout::apply(*stack);
  EXPECT_THAT(views[1]->frame(), RectNear(Rect(30, 0, 20, 20)));
  EXPECT_THAT(views[2]->frame(), RectNear(Rect(60, 0, 40, 20)));
}

// The views, spacing and margin values are the same in each case; only these settings and the size
// they lead to vary.
struct FittingCase {
  std::string name;
  LayoutAxis axis;
  Distribution distribution;
  bool marginsRelative;
  Size expected;
};

void PrintTo(const FittingCase& c, std::ostream* os) {
  *os << c.name;
}

class StackFittingSizeTest : public ::testing::TestWithParam<FittingCase> {};

// Views of 30 x 10 and 20 x 15 (by a height constraint) with a hidden 50 x 50 between them,
// spacing 5, margins top 1, left 2, bottom 3, right 4.
TEST_P(StackFittingSizeTest, SumsAlongTheAxisAndTakesTheLargestBreadth) {
  const FittingCase& c = GetParam();
  // The frame is 0 x 0, so a size taken from the frame instead of the views would fail.
  StackCase shape =
      stack(c.name, {0, 0})
          .withMargins({1, 2, 3, 4}, c.marginsRelative)
          .spaced(5)
          .holding({natural(30, 10), natural(50, 50).hiddenAway(), natural(20, 5).withHeight(15)});
  // Assigned directly because vertical() and equally() each switch to one fixed value and cannot
  // pass on the case's own.
  shape.axis = c.axis;
  shape.distribution = c.distribution;
  std::vector<std::shared_ptr<View>> views;
  const auto stack = makeStack(shape, views);
  // Asked for without any layout pass. The stack's own answer and the fitting size with no limit
  // in either direction have to agree.
  EXPECT_THAT(stack->intrinsicContentSize(), SizeNear(c.expected));
  EXPECT_THAT(Layout::fittingSize(*stack, Size{Layout::kUnbounded, Layout::kUnbounded}),
              SizeNear(c.expected));
}

// The row is 30 + 5 + 20 = 55 long and 15 high; margins add 2 + 4 and 1 + 3, which makes 61 x 19.
// Equal shares count the longest view twice: 30 + 5 + 30 = 65. The column is 10 + 5 + 15 = 30 tall
// and 30 wide. The hidden 50 x 50 adds no length, no gap and no breadth.
INSTANTIATE_TEST_SUITE_P(
    Stacks, StackFittingSizeTest,
    ::testing::Values(
        FittingCase{"Row", LayoutAxis::horizontal, Distribution::fill, false, {55, 15}},
        FittingCase{"RowWithinMargins", LayoutAxis::horizontal, Distribution::fill, true, {61, 19}},
        FittingCase{"EqualRowIsAsLongAsItsLongestViewTimesTheCount",
                    LayoutAxis::horizontal,
                    Distribution::fillEqually,
                    false,
                    {65, 15}},
        FittingCase{"Column", LayoutAxis::vertical, Distribution::fill, false, {30, 30}},
        FittingCase{
            "ColumnWithinMargins", LayoutAxis::vertical, Distribution::fill, true, {36, 34}}),
    [](const auto& testCase) { return testCase.param.name; });

}  // namespace
}  // namespace platform
