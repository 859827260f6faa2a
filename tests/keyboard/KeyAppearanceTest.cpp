/*
 * Reads back fonts, symbol sizes, widths, corner radii and colours from the views a keyboard
 * controller has built. Most tests run a table whose rows name a key by its label, find it through
 * the fixture and compare its looks, with SCOPED_TRACE putting the row into a failure message.
 * Settings are written before the view loads, or are followed by loadSettings and rebuildKeys;
 * fields set directly on the controller need the rebuild before a key is looked up.
 */
#include <gtest/gtest.h>

#include "TandrelKeyboard/KeyMetrics.h"
#include "tests/keyboard/KeyboardFixture.h"

namespace keyboard {
namespace {

using platform::Appearance;
using platform::Color;
using platform::FontWeight;

class KeyAppearanceTest : public KeyboardFixture {
 protected:
  // The width constraint a key was given, if any.
  static std::optional<double> fixedWidth(const platform::View& key) {
    // A width measured against another view has a second item and is skipped; the first plain one
    // wins. The comma key at compact size gives 36, a letter key nullopt.
    for (const auto& constraint : key.constraints()) {
      if (constraint->firstAttribute() == platform::LayoutAttribute::width &&
          !constraint->hasSecondItem()) {
        return constraint->constant();
      }
    }
    return std::nullopt;
  }
};

TEST_F(KeyAppearanceTest, FontsSymbolsAndWidthsFollowTheKeySize) {
  struct Case {
    const char* key;
    KeyboardPage page;
    // By key size: compact, regular, large.
    double sizes[3];
    // Empty braces in a row leave all three entries as nullopt, which asserts that the key has no
    // fixed width at any size.
    std::optional<double> widths[3];
    FontWeight weight;
    // Chooses where size and weight are read: the image's symbol configuration when true, the
    // title font when false.
    bool symbol;
  };
  const Case cases[] = {
      {"q", KeyboardPage::letters, {16, 18, 21}, {}, FontWeight::regular, false},
      {"1", KeyboardPage::numbers, {16, 18, 21}, {}, FontWeight::regular, false},
      {",", KeyboardPage::letters, {16, 18, 19}, {36, 42, 48}, FontWeight::regular, false},
      {"123", KeyboardPage::letters, {13, 15, 16}, {42, 48, 54}, FontWeight::medium, false},
      {"#+=", KeyboardPage::numbers, {13, 15, 16}, {42, 48, 54}, FontWeight::medium, false},
      {"RU", KeyboardPage::letters, {13, 15, 16}, {36, 42, 48}, FontWeight::semibold, false},
      {"space", KeyboardPage::letters, {12, 14, 15}, {}, FontWeight::regular, false},
      {"[shift]", KeyboardPage::letters, {15, 17, 20}, {36, 42, 48}, FontWeight::regular, true},
      {"[delete.left.fill]",
       KeyboardPage::letters,
       {15, 17, 20},
       {36, 42, 48},
       FontWeight::regular,
       true},
      {"[globe]", KeyboardPage::letters, {15, 17, 20}, {36, 42, 48}, FontWeight::regular, true},
      {"[arrow.turn.down.left]",
       KeyboardPage::letters,
       {15, 17, 20},
       {54, 62, 74},
       FontWeight::medium,
       true},
  };
  controller().loadViewIfNeeded();
  for (int size = 0; size < 3; ++size) {
    // The same index picks the column in sizes and widths, so kAllKeyboardKeySizes has to run
    // compact, regular, large.
    controller().keySize = kAllKeyboardKeySizes[static_cast<std::size_t>(size)];
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.key << " at size " << size);
      controller().currentPage = c.page;
      controller().rebuildKeys();
      // Looked up again after each rebuild, because new views replace the old ones and an earlier
      // pointer would show the previous size.
      const auto key = findKey(c.key);
      ASSERT_TRUE(key);
      if (c.symbol) {
        EXPECT_EQ(key->image()->configuration().pointSize, c.sizes[size]);
        EXPECT_EQ(key->image()->configuration().weight, c.weight);
      } else {
        EXPECT_EQ(key->titleLabel().font(), platform::Font::systemFont(c.sizes[size], c.weight));
      }
      // Compares optionals, so a missing width matches only an expected nullopt. At size 1,
      // [arrow.turn.down.left] must give 62 and space nothing.
      EXPECT_EQ(fixedWidth(*key), c.widths[size]);
      EXPECT_EQ(key->cornerRadius(), 5.0);
    }
  }
}

// No colour setting is written here, so the keys show their fallbacks. Space shares the letter
// background and differs from a letter only in its muted title.
TEST_F(KeyAppearanceTest, ColoursByClassFallBackToSystemColoursInBothAppearances) {
  controller().loadViewIfNeeded();
  struct Case {
    const char* key;
    Color background;
    Color foreground;
  };
  const Case cases[] = {
      {"q", Color::systemBackground(), Color::label()},
      {"space", Color::systemBackground(), Color::secondaryLabel()},
      {",", Color::secondarySystemBackground(), Color::label()},
      {"123", Color::secondarySystemBackground(), Color::label()},
      {"RU", Color::secondarySystemBackground(), Color::label()},
      {"[shift]", Color::secondarySystemBackground(), Color::label()},
      {"[delete.left.fill]", Color::secondarySystemBackground(), Color::label()},
      {"[globe]", Color::secondarySystemBackground(), Color::label()},
      {"[arrow.turn.down.left]", Color::secondarySystemBackground(), Color::label()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const auto key = findKey(c.key);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->backgroundColor(), c.background);
    // A key with an image is coloured through its tint, a text key through its title colour.
    const Color shown = key->image() ? key->tintColor() : key->currentTitleColor();
    EXPECT_EQ(shown, c.foreground);
    // The fallbacks really differ between light and dark.
    EXPECT_NE(c.background.resolved(Appearance::light), c.background.resolved(Appearance::dark));
  }
}

TEST_F(KeyAppearanceTest, ColourSettingsApplyByClassAndTheSpaceBarKeepsItsMutedTitle) {
  ASSERT_TRUE(settings().setString("kb_letterKeyColorHex", "#102030"));
  ASSERT_TRUE(settings().setString("kb_specialKeyColorHex", "#405060"));
  ASSERT_TRUE(settings().setString("kb_textColorHex", "#FF0000"));
  // Zero must count as a stored value, not a missing one: with nothing stored the radius is 5, as
  // the first test expects.
  ASSERT_TRUE(settings().setNumber("kb_cornerRadius", 0));
  controller().loadViewIfNeeded();
  // The backgrounds are expected as colorFromHex returns them, while red is given in components,
  // so FF must come out as 1 and 00 as 0.
  const Color letter = *KeyboardViewController::colorFromHex("#102030");
  const Color special = *KeyboardViewController::colorFromHex("#405060");
  const Color red(1, 0, 0);
  const std::tuple<const char*, Color, Color> cases[] = {
      {"q", letter, red},
      {"space", letter, Color::secondaryLabel()},
      {",", special, red},
      {"123", special, red},
      {"RU", special, red},
      {"[shift]", special, red},
      {"[delete.left.fill]", special, red},
      {"[globe]", special, red},
      {"[arrow.turn.down.left]", special, red},
  };
  for (const auto& [name, background, foreground] : cases) {
    SCOPED_TRACE(name);
    const auto key = findKey(name);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->backgroundColor(), background);
    EXPECT_EQ(key->image() ? key->tintColor() : key->currentTitleColor(), foreground);
    EXPECT_EQ(key->cornerRadius(), 0.0) << "square keys everywhere";
  }
}

// The green text colour reaches the lower and shiftOnce states; locked ignores it and takes the
// accent, which is system yellow until one is stored.
TEST_F(KeyAppearanceTest, ShiftKeyShowsItsStateAndTurnsAccentWhenLocked) {
  ASSERT_TRUE(settings().setString("kb_textColorHex", "#00FF00"));
  controller().loadViewIfNeeded();
  const std::tuple<ShiftState, const char*, Color> cases[] = {
      {ShiftState::lower, "shift", Color(0, 1, 0)},
      {ShiftState::shiftOnce, "shift.fill", Color(0, 1, 0)},
      {ShiftState::locked, "capslock.fill", Color::systemYellow()},
  };
  for (const auto& [state, symbol, tint] : cases) {
    SCOPED_TRACE(symbol);
    controller().shiftState = state;
    controller().rebuildKeys();
    const auto shift = controller().shiftButton.lock();
    ASSERT_TRUE(shift);
    EXPECT_EQ(shift->image()->symbolName(), symbol);
    EXPECT_EQ(shift->tintColor(), tint);
  }
  ASSERT_TRUE(settings().setString("kb_accentColorHex", "#0000FF"));
  // The accent was stored after the view loaded, so it has to be read again before the rebuild for
  // blue to replace yellow.
  controller().loadSettings();
  controller().shiftState = ShiftState::locked;
  controller().rebuildKeys();
  EXPECT_EQ(controller().shiftButton.lock()->tintColor(), Color(0, 0, 1));
}

TEST_F(KeyAppearanceTest, ChromeLooks) {
  controller().loadViewIfNeeded();
  EXPECT_EQ(controller().titleLabel->font(), platform::Font::systemFont(12, FontWeight::semibold));
  EXPECT_EQ(controller().titleLabel->textColor(), Color::secondaryLabel());
  EXPECT_EQ(controller().noAccessLabel->font(), platform::Font::systemFont(13));
  EXPECT_EQ(controller().noAccessLabel->textColor(), Color::secondaryLabel());
  EXPECT_EQ(controller().stripToggleButton->tintColor(), Color::secondaryLabel());
  EXPECT_EQ(fixedWidth(*controller().stripToggleButton), 26.0);
}

}  // namespace
}  // namespace keyboard
