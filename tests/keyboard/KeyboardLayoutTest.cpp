#include <gtest/gtest.h>

#include <optional>
#include <string>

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

// The bottom row's fixed widths add up to 320 points at the large size: on a narrow phone they would
// leave the space bar too short for its title. They keep their widths wherever the row has room;
// where it has not, they narrow together, in proportion, no further than the compact widths.
TEST_F(KeyboardLayoutTest, TheSpaceBarAlwaysHasRoomForItsTitle) {
  struct Fixed {
    std::string label;
    double compact, regular, large;
  };
  const Fixed fixed[] = {
      {"123", 42, 48, 54}, {"RU", 36, 42, 48}, {"[globe]", 36, 42, 48},
      {",", 36, 42, 48},   {".", 36, 42, 48},  {"[arrow.turn.down.left]", 54, 62, 74},
  };
  for (const std::string size : {"compact", "regular", "large"}) {
    for (const double width : {320.0, 375.0, 390.0, 430.0}) {
      SCOPED_TRACE(size + " at " + std::to_string(width));
      dropKeyboard();
      ASSERT_TRUE(settings().setString("kb_keySize", size));
      traits().width = width;
      host().present();
      const auto space = findKey("space");
      ASSERT_TRUE(space);
      const double spaceWidth = frameInKeyboard(*space).size.width;
      const double titleNeeds = space->intrinsicContentSize().width;

      // 6 points of inset each side, 5 between the seven keys.
      const double row = width - 12 - 6 * 5;
      double wanted = titleNeeds;
      double leastWanted = titleNeeds;
      for (const Fixed& key : fixed) {
        wanted += size == "compact" ? key.compact : size == "regular" ? key.regular : key.large;
        leastWanted += key.compact;
      }
      const bool room = wanted <= row;
      if (leastWanted <= row) {
        EXPECT_GE(spaceWidth + 1e-9, titleNeeds);
      } else {
        // Not even the compact widths leave the title its room: they are all it gives.
        EXPECT_NEAR(spaceWidth, row - (leastWanted - titleNeeds), 1e-9);
      }
      std::optional<double> givenShare;
      for (const Fixed& key : fixed) {
        SCOPED_TRACE(key.label);
        const auto button = findKey(key.label);
        ASSERT_TRUE(button);
        const double specified =
            size == "compact" ? key.compact : size == "regular" ? key.regular : key.large;
        const double actual = frameInKeyboard(*button).size.width;
        if (room) {
          EXPECT_DOUBLE_EQ(actual, specified);
          continue;
        }
        EXPECT_GE(actual + 1e-9, key.compact);
        EXPECT_LE(actual, specified + 1e-9);
        if (specified == key.compact) continue;  // nothing to give
        // Every key gives the same share of what it may give.
        const double share = (specified - actual) / (specified - key.compact);
        if (givenShare) {
          EXPECT_NEAR(share, *givenShare, 1e-9);
        }
        givenShare = share;
      }
      if (!room && leastWanted <= row) {
        EXPECT_NEAR(spaceWidth, titleNeeds, 1e-9) << "no more taken than it needs";
      }
    }
  }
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
