/*
 * Checks that constraints to a scroll view's edges decide the size of its content, while a
 * constraint to its height follows the visible frame. Each table case sets a content size and an
 * offset first, runs one Layout::apply and only then compares frames, content size and offset. A
 * separate test resizes the scroll view and lays it out again, to show that the second pass works
 * everything out anew.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/ui/views/Layout.h"
#include "platform/ui/views/ScrollView.h"
#include "platform/ui/views/StackView.h"
#include "tests/platform/layout/RectNear.h"
#include "tests/platform/layout/SizedView.h"

namespace platform {
namespace {

// A 200 x 54 scroll view holding a row (spacing 8) pinned to its edges, as tall as the scroll
// view; each cell is 90 to 150 wide around its natural width.
struct ScrollCase {
  std::string name;
  std::vector<double> cellWidths;
  double inset;
  // Set before layout, which brings it back into the range the content allows: x 300 becomes 376 -
  // 200 = 176, and y 5 becomes 0, as content and view are both 54 tall.
  Point offsetBefore;
  Rect expectedRow;
  Size expectedContent;
  Point expectedOffset;
  // In the row's own coordinates, so the first cell is at 0 even when the inset puts the row at 4.
  std::vector<Rect> expectedCells;
};

void PrintTo(const ScrollCase& c, std::ostream* os) {
  *os << c.name;
}

class ScrollLayoutTest : public ::testing::TestWithParam<ScrollCase> {};

TEST_P(ScrollLayoutTest, ContentTakesItsOwnWidthAndTheScrollViewsHeight) {
  const ScrollCase& c = GetParam();
  auto scroll = std::make_shared<ScrollView>();
  scroll->setFrame(Rect(0, 0, 200, 54));
  auto row = std::make_shared<StackView>();
  row->setSpacing(8);
  row->setTranslatesAutoresizingMaskIntoConstraints(false);
  scroll->addSubview(row);
  constrain(row->leadingAnchor().constraintEqualTo(scroll->leadingAnchor(), c.inset));
  // Negative because the row ends before the content does. The content is then inset + row + inset
  // wide: 4 + (150 + 8 + 150) + 4 = 316.
  constrain(row->trailingAnchor().constraintEqualTo(scroll->trailingAnchor(), -c.inset));
  constrain(row->topAnchor().constraintEqualTo(scroll->topAnchor()));
  constrain(row->bottomAnchor().constraintEqualTo(scroll->bottomAnchor()));
  // Top and bottom only tie the content's height to the row's; this gives both a value, 54,
  // although the cells are naturally 30 tall.
  constrain(row->heightAnchor().constraintEqualTo(scroll->heightAnchor()));
  std::vector<std::shared_ptr<View>> cells;
  for (const double width : c.cellWidths) {
    cells.push_back(std::make_shared<SizedView>(Size{width, 30}));
    // These bounds win over the natural width: 60 is laid out as 90 and 200 as 150.
    constrain(cells.back()->widthAnchor().constraintGreaterThanOrEqualToConstant(90));
    constrain(cells.back()->widthAnchor().constraintLessThanOrEqualToConstant(150));
    row->addArrangedSubview(cells.back());
  }
  // No case expects this size, so the check below passes only if layout replaces it.
  scroll->setContentSize(Size{1000, 1000});
  scroll->setContentOffset(c.offsetBefore);

  Layout::apply(*scroll);

  EXPECT_THAT(row->frame(), RectNear(c.expectedRow));
  EXPECT_THAT(scroll->contentSize(), SizeNear(c.expectedContent));
  EXPECT_EQ(scroll->contentOffset(), c.expectedOffset);
  EXPECT_EQ(scroll->frame(), Rect(0, 0, 200, 54));
  ASSERT_EQ(cells.size(), c.expectedCells.size());
  for (std::size_t i = 0; i < cells.size(); ++i) {
    EXPECT_THAT(cells[i]->frame(), RectNear(c.expectedCells[i])) << "cell " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Scrolling, ScrollLayoutTest,
    ::testing::Values(ScrollCase{"WiderContentScrollsAndTheOffsetIsKeptInRange",
                                 {60, 120, 200},
                                 0,
                                 {300, 0},
                                 {0, 0, 376, 54},
                                 {376, 54},
                                 {176, 0},
                                 {{0, 0, 90, 54}, {98, 0, 120, 54}, {226, 0, 150, 54}}},
                      ScrollCase{"NarrowerContentDoesNotScroll",
                                 {100},
                                 0,
                                 {50, 0},
                                 {0, 0, 100, 54},
                                 {100, 54},
                                 {0, 0},
                                 {{0, 0, 100, 54}}},
                      ScrollCase{"InsetsAddToTheContentAndAnOffsetInRangeStays",
                                 {150, 170},
                                 4,
                                 {20, 5},
                                 {4, 0, 308, 54},
                                 {316, 54},
                                 {20, 0},
                                 {{0, 0, 150, 54}, {158, 0, 150, 54}}}),
    [](const auto& testCase) { return testCase.param.name; });

// Content whose height follows the scroll view's shrinks with it on the next pass.
TEST(ScrollViewLayoutTest, ContentFollowsANewScrollViewHeight) {
  auto scroll = std::make_shared<ScrollView>();
  scroll->setFrame(Rect(0, 0, 100, 54));
  auto content = std::make_shared<SizedView>(Size{300, 10});
  content->setTranslatesAutoresizingMaskIntoConstraints(false);
  scroll->addSubview(content);
  constrain(content->leadingAnchor().constraintEqualTo(scroll->leadingAnchor()));
  constrain(content->trailingAnchor().constraintEqualTo(scroll->trailingAnchor()));
  constrain(content->topAnchor().constraintEqualTo(scroll->topAnchor()));
  constrain(content->bottomAnchor().constraintEqualTo(scroll->bottomAnchor()));
  constrain(content->heightAnchor().constraintEqualTo(scroll->heightAnchor()));
  Layout::apply(*scroll);
  // The furthest offset for content 300 wide in a view 100 wide.
  scroll->setContentOffset(Point{200, 0});

  // Wider and lower at once: the furthest offset is now 300 - 250 = 50, so the 200 set above no
  // longer fits.
  scroll->setFrame(Rect(0, 0, 250, 32));
  Layout::apply(*scroll);

  EXPECT_THAT(content->frame(), RectNear(Rect(0, 0, 300, 32)));
  EXPECT_THAT(scroll->contentSize(), SizeNear(Size{300, 32}));
  EXPECT_EQ(scroll->contentOffset(), (Point{50, 0}));
}

}  // namespace
}  // namespace platform
