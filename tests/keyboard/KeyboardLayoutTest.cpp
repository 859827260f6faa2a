#include <gtest/gtest.h>

#include "platform/ui/views/Layout.h"
#include "tests/keyboard/KeyboardFixture.h"

namespace keyboard {
namespace {

using platform::Rect;

class KeyboardLayoutTest : public KeyboardFixture {
 protected:
  // A view's frame in the keyboard view's coordinates.
  Rect frameInKeyboard(const platform::View& view) {
    return view.convertRect(view.bounds(), &controller().view());
  }
  double headerHeight() { return controller().stripToggleButton->intrinsicContentSize().height; }
};

TEST_F(KeyboardLayoutTest, TheStripGivesWayToTheHeaderAndTheKeysKeepTheirRows) {
  traits().width = 390;
  host().present();
  ASSERT_EQ(host().keyboardHeight(), 330);
  const double header = headerHeight();
  ASSERT_GT(header, 0);
  // 318 inside the insets = header + 6 + strip + 6 + 258 of key rows.
  const double strip = 318 - header - 6 - 6 - 258;
  EXPECT_EQ(frameInKeyboard(*controller().stripScroll), Rect(6, 6 + header + 6, 378, strip));
  EXPECT_EQ(frameInKeyboard(*controller().keysContainer), Rect(6, 330 - 6 - 258, 378, 258));

  const auto& rows = controller().keysContainer->arrangedSubviews();
  ASSERT_EQ(rows.size(), 5u);
  const double heights[] = {44, 44, 44, 44, 58};
  double y = 330 - 6 - 258;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(frameInKeyboard(*rows[i]), Rect(6, y, 378, heights[i])) << "row " << i;
    y += heights[i] + 6;
  }
  // Ten keys share the row: (378 - 9 x 5) / 10 each.
  const auto q = findKey("q");
  const auto p = findKey("p");
  EXPECT_DOUBLE_EQ(frameInKeyboard(*q).size.width, 33.3);
  EXPECT_DOUBLE_EQ(frameInKeyboard(*p).origin.x, 6 + 9 * (33.3 + 5));
  EXPECT_EQ(frameInKeyboard(*q).size.height, 44);
  // The fixed-width keys keep their widths and the space bar takes the rest.
  EXPECT_EQ(frameInKeyboard(*findKey("[shift]")).size.width, 42);
  EXPECT_EQ(frameInKeyboard(*findKey("[delete.left.fill]")).size.width, 42);
  const double space = frameInKeyboard(*findKey("space")).size.width;
  EXPECT_DOUBLE_EQ(space, 378 - (48 + 42 + 42 + 42 + 42 + 62) - 6 * 5);
}

TEST_F(KeyboardLayoutTest, WithoutFullAccessTheHintShowsWholeAndTheRowsShrinkEvenly) {
  traits().hasFullAccess = false;
  traits().width = 390;
  host().present();
  ASSERT_EQ(host().keyboardHeight(), 270);
  const auto& hint = *controller().noAccessLabel;
  const double hintHeight = hint.sizeThatFits(platform::Size{378, 0}).height;
  ASSERT_GT(hintHeight, 15) << "the hint wraps onto more than one line";
  EXPECT_DOUBLE_EQ(frameInKeyboard(hint).size.height, hintHeight);

  const double room = 258 - (headerHeight() + 6 + hintHeight + 6 + 258 - (270 - 12));
  EXPECT_NEAR(frameInKeyboard(*controller().keysContainer).size.height, room, 1e-9);
  const auto& rows = controller().keysContainer->arrangedSubviews();
  const double rowRoom = room - 4 * 6;
  EXPECT_NEAR(frameInKeyboard(*rows[0]).size.height, rowRoom * 44 / 234, 1e-9);
  EXPECT_NEAR(frameInKeyboard(*rows[4]).size.height, rowRoom * 58 / 234, 1e-9);
  EXPECT_NEAR(frameInKeyboard(*rows[4]).origin.y + frameInKeyboard(*rows[4]).size.height, 264,
              1e-9);
}

TEST_F(KeyboardLayoutTest, HiddenGlobeGivesItsWidthToTheSpaceBar) {
  traits().needsInputModeSwitchKey = false;
  traits().width = 390;
  host().present();
  EXPECT_DOUBLE_EQ(frameInKeyboard(*findKey("space")).size.width,
                   378 - (48 + 42 + 42 + 42 + 62) - 5 * 5);
}

TEST_F(KeyboardLayoutTest, RowMarginsInsetTheKeys) {
  ASSERT_TRUE(settings().setNumber("kb_p_row1", 20));
  traits().width = 390;
  host().present();
  EXPECT_DOUBLE_EQ(frameInKeyboard(*findKey("q")).origin.x, 6 + 20);
  EXPECT_DOUBLE_EQ(frameInKeyboard(*findKey("q")).size.width, (378 - 40 - 45) / 10.0);
}

}  // namespace
}  // namespace keyboard
