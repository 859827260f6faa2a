#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/ui/drawing/TextMeasurer.h"
#include "platform/ui/views/Button.h"
#include "platform/ui/views/Label.h"
#include "platform/ui/views/Layout.h"
#include "platform/ui/views/StackView.h"
#include "tests/platform/layout/RectNear.h"
#include "tests/platform/layout/SizedView.h"

namespace platform {
namespace {

const std::string kTitle = "Copied to clipboard";
const std::string kParagraph =
    "Turn on full access for this keyboard in Settings to see the history of what you copied.";

struct TextCase {
  std::string name;
  double pointSize;
  FontWeight weight;
  bool button;
};

void PrintTo(const TextCase& c, std::ostream* os) {
  *os << c.name;
}

class TextBesideSpacerTest : public ::testing::TestWithParam<TextCase> {};

// A label or a button before a plain spacer keeps its measured size: the spacer hugs more loosely
// and takes the room, even though a tie would have gone to the first view.
TEST_P(TextBesideSpacerTest, KeepsItsMeasuredSizeWhileTheSpacerTakesTheRoom) {
  const TextCase& c = GetParam();
  const Font font = Font::systemFont(c.pointSize, c.weight);
  std::shared_ptr<View> text;
  if (c.button) {
    auto button = Button::systemButton();
    button->titleLabel().setFont(font);
    button->setTitle(kTitle);
    text = button;
  } else {
    auto label = std::make_shared<Label>();
    label->setFont(font);
    label->setText(kTitle);
    text = label;
  }
  auto spacer = std::make_shared<SizedView>();
  auto row = std::make_shared<StackView>();
  row->setFrame(Rect(0, 0, 375, 60));
  row->setAlignment(StackView::Alignment::leading);
  row->addArrangedSubview(text);
  row->addArrangedSubview(spacer);

  Layout::apply(*row);

  const Size measured = TextMeasurer::shared().measureLine(kTitle, font);
  ASSERT_GT(measured.width, 0);
  EXPECT_THAT(text->frame(), RectNear(Rect(0, 0, measured.width, measured.height)));
  EXPECT_THAT(spacer->frame(), RectNear(Rect(measured.width, 0, 375 - measured.width, 0)));
}

INSTANTIATE_TEST_SUITE_P(Text, TextBesideSpacerTest,
                         ::testing::Values(TextCase{"SmallSemiboldLabel", 12, FontWeight::semibold,
                                                    false},
                                           TextCase{"RegularLabel", 17, FontWeight::regular, false},
                                           TextCase{"LargeBoldLabel", 24, FontWeight::bold, false},
                                           TextCase{"Button", 13, FontWeight::regular, true}),
                         [](const auto& testCase) { return testCase.param.name; });

// The same label laid out again after a font change takes the new size: nothing is kept from an
// earlier pass.
TEST(TextLayoutTest, ALabelsFrameFollowsItsFont) {
  auto label = std::make_shared<Label>();
  label->setText(kTitle);
  auto row = std::make_shared<StackView>();
  row->setFrame(Rect(0, 0, 375, 60));
  row->setAlignment(StackView::Alignment::center);
  row->addArrangedSubview(label);
  row->addArrangedSubview(std::make_shared<SizedView>());
  Size previous;
  for (const double size : {12.0, 17.0, 24.0}) {
    label->setFont(Font::systemFont(size));
    Layout::apply(*row);
    const Size now = label->frame().size;
    EXPECT_GT(now.width, previous.width) << size << " pt";
    EXPECT_GT(now.height, previous.height) << size << " pt";
    EXPECT_NEAR(label->frame().origin.y, (60 - now.height) / 2, 1e-9) << size << " pt";
    previous = now;
  }
}

// A label of up to two lines capped at 100 wide wraps at the cap, not at the row's width, so
// beside a spacer it is as tall as its two lines.
TEST(TextLayoutTest, AWidthCapIsTheWidthTheTextWrapsAt) {
  const std::string text = "Copied to the clipboard";
  auto label = std::make_shared<Label>();
  label->setFont(Font::systemFont(13));
  label->setNumberOfLines(2);
  label->setText(text);
  constrain(label->widthAnchor().constraintLessThanOrEqualToConstant(100));
  auto row = std::make_shared<StackView>();
  row->setFrame(Rect(0, 0, 375, 80));
  row->setAlignment(StackView::Alignment::leading);
  row->addArrangedSubview(label);
  row->addArrangedSubview(std::make_shared<SizedView>());

  Layout::apply(*row);

  const Size twoLines = TextMeasurer::shared().measure(text, label->font(), {100, 2});
  const Size oneLine = TextMeasurer::shared().measure(text, label->font(), {375, 2});
  ASSERT_GT(oneLine.width, 100) << "the text should need wrapping at 100";
  ASSERT_GT(twoLines.height, oneLine.height) << "the text should fit one line at 375";
  EXPECT_THAT(label->frame(), RectNear(Rect(0, 0, twoLines.width, twoLines.height)));
}

class WrappingLabelTest : public ::testing::TestWithParam<double> {};

// In a column a label of several lines is as tall as its text wrapped at the column's width, and
// the next view starts below it.
TEST_P(WrappingLabelTest, IsAsTallAsItsTextWrappedAtTheColumnWidth) {
  const double width = GetParam();
  auto label = std::make_shared<Label>();
  label->setFont(Font::systemFont(13));
  label->setNumberOfLines(0);
  label->setText(kParagraph);
  auto below = std::make_shared<SizedView>();
  constrain(below->heightAnchor().constraintEqualToConstant(10));
  auto column = std::make_shared<StackView>();
  column->setAxis(LayoutAxis::vertical);
  column->setFrame(Rect(0, 0, width, 400));
  column->addArrangedSubview(label);
  column->addArrangedSubview(below);
  // Takes the room left below, which would otherwise go to the label.
  column->addArrangedSubview(std::make_shared<SizedView>());

  Layout::apply(*column);

  const Size wrapped = TextMeasurer::shared().measure(kParagraph, label->font(), {width, 0});
  const double oneLine = TextMeasurer::shared().measureLine(kParagraph, label->font()).height;
  EXPECT_GT(wrapped.height, oneLine) << "the text should need several lines at this width";
  EXPECT_THAT(label->frame(), RectNear(Rect(0, 0, width, wrapped.height)));
  EXPECT_THAT(below->frame(), RectNear(Rect(0, wrapped.height, width, 10)));
}

INSTANTIATE_TEST_SUITE_P(Text, WrappingLabelTest, ::testing::Values(300.0, 150.0, 80.0));

}  // namespace
}  // namespace platform
