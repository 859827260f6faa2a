/*
 * Lays out a whole keyboard frame at four heights and checks which parts shrink, and in what
 * order, as room runs out. makeChrome builds the same tree each time with only the root height
 * changed, one Layout::apply call sizes it, and the test compares the frames with hand-computed
 * ones. The tree mixes constraints, nested stacks and a scroll view, so a change to how any of
 * these share space can show up here.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/ui/images/Image.h"
#include "platform/ui/symbols/Graphic.h"
#include "platform/ui/views/Button.h"
#include "platform/ui/views/Label.h"
#include "platform/ui/views/Layout.h"
#include "platform/ui/views/ScrollView.h"
#include "platform/ui/views/StackView.h"
#include "tests/platform/layout/RectNear.h"
#include "tests/platform/layout/SizedView.h"

namespace platform {
namespace {

// The keyboard's frame around its keys, 375 wide: a column pinned 6 inside the view holding a
// header (empty title, spacer, 26-wide toggle showing a 12 x 16 picture, centred), a hidden
// multi-line hint, a 54-high strip that may give way (priority 700) and the key rows (required
// heights 44, 44, 44, 44, 58, spacing 6). It wants 16 + 6 + 54 + 6 + 258 = 340 points inside the
// insets; a keyboard height that does not count the header leaves less.
struct Chrome {
  std::shared_ptr<View> root;
  std::shared_ptr<StackView> column;
  std::shared_ptr<StackView> header;
  std::shared_ptr<Label> title;
  std::shared_ptr<View> spacer;
  std::shared_ptr<Button> toggle;
  std::shared_ptr<Label> hint;
  std::shared_ptr<ScrollView> scroll;
  std::shared_ptr<StackView> strip;
  std::shared_ptr<StackView> keys;
  // Top to bottom, in the order of ChromeCase::rowHeights, which the test compares by index.
  std::vector<std::shared_ptr<StackView>> rows;
};

// Offsets are added to the container's edge, so the far edges need a negative one: in a container
// 375 wide with inset 6, the view runs from 6 to 369 and is 363 wide. Translation of the
// autoresizing mask is turned off because a view that keeps it stays at its hand-set frame.
void pinInside(View& view, View& container, double inset) {
  view.setTranslatesAutoresizingMaskIntoConstraints(false);
  constrain(view.leadingAnchor().constraintEqualTo(container.leadingAnchor(), inset));
  constrain(view.trailingAnchor().constraintEqualTo(container.trailingAnchor(), -inset));
  constrain(view.topAnchor().constraintEqualTo(container.topAnchor(), inset));
  constrain(view.bottomAnchor().constraintEqualTo(container.bottomAnchor(), -inset));
}

Chrome makeChrome(double height) {
  Chrome c;
  c.root = std::make_shared<View>(Rect(0, 0, 375, height));
  c.column = std::make_shared<StackView>();
  c.column->setAxis(LayoutAxis::vertical);
  c.column->setSpacing(6);
  c.root->addSubview(c.column);
  pinInside(*c.column, *c.root, 6);

  c.title = std::make_shared<Label>();
  c.title->setFont(Font::systemFont(12, FontWeight::semibold));
  // Has no size of its own, so it can absorb the header's free width: 363 - 26 = 337, which puts
  // the toggle at x = 337.
  c.spacer = std::make_shared<View>();
  c.toggle = Button::systemButton();
  c.toggle->setImage(
      Graphic::fromImage(*Image::fromPixels(12, 16, std::vector<std::uint8_t>(12 * 16 * 4, 255))));
  constrain(c.toggle->widthAnchor().constraintEqualToConstant(26));
  c.header = std::make_shared<StackView>();
  c.header->setAlignment(StackView::Alignment::center);
  c.header->addArrangedSubview(c.title);
  c.header->addArrangedSubview(c.spacer);
  c.header->addArrangedSubview(c.toggle);
  c.column->addArrangedSubview(c.header);

  c.hint = std::make_shared<Label>();
  c.hint->setNumberOfLines(0);
  c.hint->setText("Turn on full access to see what you copied.");
  // Hidden, it takes neither height nor spacing: the strip below starts at 16 + 6 = 22, the same y
  // as the hint's empty frame.
  c.hint->setHidden(true);
  c.column->addArrangedSubview(c.hint);

  c.scroll = std::make_shared<ScrollView>();
  c.strip = std::make_shared<StackView>();
  c.strip->setSpacing(8);
  c.scroll->addSubview(c.strip);
  pinInside(*c.strip, *c.scroll, 0);
  // Pinning to a scroll view fixes the content, not the visible area, so the height is tied to the
  // scroll view separately. This makes the strip shrink along with it, while its width stays at
  // 100 + 8 + 100 = 208.
  constrain(c.strip->heightAnchor().constraintEqualTo(c.scroll->heightAnchor()));
  for (int i = 0; i < 2; ++i)
    c.strip->addArrangedSubview(std::make_shared<SizedView>(Size{100, 20}));
  // Being below required priority, this is the first height to yield when the column is too short.
  constrain(c.scroll->heightAnchor().constraintEqualToConstant(54), 700);
  c.column->addArrangedSubview(c.scroll);

  c.keys = std::make_shared<StackView>();
  c.keys->setAxis(LayoutAxis::vertical);
  c.keys->setSpacing(6);
  // The heights add up to 234, and four gaps of 6 make 258. They are required, so they yield only
  // once the strip has nothing left to give.
  for (const double rowHeight : {44.0, 44.0, 44.0, 44.0, 58.0}) {
    auto row = std::make_shared<StackView>();
    row->setDistribution(StackView::Distribution::fillEqually);
    for (int i = 0; i < 3; ++i) row->addArrangedSubview(std::make_shared<SizedView>(Size{20, 20}));
    constrain(row->heightAnchor().constraintEqualToConstant(rowHeight));
    c.keys->addArrangedSubview(row);
    c.rows.push_back(row);
  }
  c.column->addArrangedSubview(c.keys);
  return c;
}

// Frames of the column's views are in the column's coordinates (it sits at 6, 6); the toggle's in
// the header's, the strip's in the scroll view's.
struct ChromeCase {
  std::string name;
  double height;
  Rect header;
  Rect toggle;
  Rect hint;
  Rect scroll;
  Rect strip;
  Rect keys;
  std::vector<double> rowHeights;
};

void PrintTo(const ChromeCase& c, std::ostream* os) {
  *os << c.name;
}

const std::vector<double> kFullRows{44, 44, 44, 44, 58};

std::vector<ChromeCase> chromeCases() {
  // 137 points beyond the strip come out of the header (16) and the rows (258) in proportion
  // 16 : 258, leaving 8 and 129; the rows share their 129 - 4 x 6 = 105 in proportion to their
  // required heights.
  const double squeeze = 105.0 / 234;
  // The column is 12 shorter than the view and wants 340. At 352 it has exactly that; at 330 it
  // has 318, so the strip loses 22 and keeps 32; at 298 it has 286, which takes all 54 from the
  // strip. At 161 it has 149, so the strip's 54 covers only part of the missing 191.
  return {
      {"RoomForEverything",
       352,
       {0, 0, 363, 16},
       {337, 0, 26, 16},
       {0, 22, 363, 0},
       {0, 22, 363, 54},
       {0, 0, 208, 54},
       {0, 82, 363, 258},
       kFullRows},
      {"TheStripGivesWayFirst",
       330,
       {0, 0, 363, 16},
       {337, 0, 26, 16},
       {0, 22, 363, 0},
       {0, 22, 363, 32},
       {0, 0, 208, 32},
       {0, 60, 363, 258},
       kFullRows},
      {"TheStripGivesWayEntirely",
       298,
       {0, 0, 363, 16},
       {337, 0, 26, 16},
       {0, 22, 363, 0},
       {0, 22, 363, 0},
       {0, 0, 208, 0},
       {0, 28, 363, 258},
       kFullRows},
      {"ThenTheHeaderAndTheRowsInProportion",
       161,
       {0, 0, 363, 8},
       {337, 0, 26, 8},
       {0, 14, 363, 0},
       {0, 14, 363, 0},
       {0, 0, 208, 0},
       {0, 20, 363, 129},
       {44 * squeeze, 44 * squeeze, 44 * squeeze, 44 * squeeze, 58 * squeeze}},
  };
}

class ChromeLayoutTest : public ::testing::TestWithParam<ChromeCase> {};

TEST_P(ChromeLayoutTest, GivesWayInPriorityOrder) {
  const ChromeCase& c = GetParam();
  const Chrome chrome = makeChrome(c.height);

  Layout::apply(*chrome.root);

  EXPECT_THAT(chrome.column->frame(), RectNear(Rect(6, 6, 363, c.height - 12)));
  EXPECT_THAT(chrome.header->frame(), RectNear(c.header));
  EXPECT_THAT(chrome.toggle->frame(), RectNear(c.toggle));
  EXPECT_THAT(chrome.spacer->frame().size.width, 337)
      << "the spacer, not the title, takes the room";
  EXPECT_THAT(chrome.hint->frame(), RectNear(c.hint));
  EXPECT_THAT(chrome.scroll->frame(), RectNear(c.scroll));
  EXPECT_THAT(chrome.strip->frame(), RectNear(c.strip));
  // The scrollable content must follow the strip, so it keeps its width of 208 even when its
  // height falls to 0.
  EXPECT_THAT(chrome.scroll->contentSize(), SizeNear(c.strip.size));
  EXPECT_THAT(chrome.keys->frame(), RectNear(c.keys));
  // Asserted because the loop below indexes both lists together.
  ASSERT_EQ(chrome.rows.size(), c.rowHeights.size());
  // Each row starts where the one above ends plus the 6-point gap. In the tightest case a 44-point
  // row becomes about 19.74, so the second row starts at about 25.74.
  double y = 0;
  for (std::size_t i = 0; i < chrome.rows.size(); ++i) {
    EXPECT_THAT(chrome.rows[i]->frame(), RectNear(Rect(0, y, 363, c.rowHeights[i]))) << "row " << i;
    y += c.rowHeights[i] + 6;
  }
}

INSTANTIATE_TEST_SUITE_P(Chrome, ChromeLayoutTest, ::testing::ValuesIn(chromeCases()),
                         [](const auto& testCase) { return testCase.param.name; });

}  // namespace
}  // namespace platform
