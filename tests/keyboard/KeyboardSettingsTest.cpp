/*
 * Checks how values stored in the App Group's suite turn into the controller's fields, and how the
 * table of setting keys describes such values to a person. The keyboard tests write the suite
 * first, then make the controller load its view or have the host present it, and compare the
 * fields; a value written later shows only after another load. The table tests need no keyboard:
 * they check the entries, the notes, and that a colour's note agrees with the parser the
 * controller exposes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>

#include "TandrelKeyboard/KeyboardSettingKeys.h"
#include "platform/ui/render/ViewTreeEncoder.h"
#include "tests/keyboard/KeyboardFixture.h"

namespace keyboard {
namespace {

using platform::Color;
using platform::ColorComponents;
using platform::ImpactFeedbackStyle;

class KeyboardSettingsTest : public KeyboardFixture {};

TEST_F(KeyboardSettingsTest, AnEmptySuiteGivesEveryDefault) {
  controller().loadViewIfNeeded();
  const KeyboardViewController& k = controller();
  EXPECT_EQ(k.keySize, KeyboardKeySize::regular);
  EXPECT_TRUE(k.showNumberRow);
  EXPECT_TRUE(k.showClipStrip);
  EXPECT_EQ(k.keySpacing, 5.0);
  EXPECT_EQ(k.keyCornerRadius, 5.0);
  EXPECT_EQ(k.shiftState, ShiftState::lower);
  // These four colours stay empty when nothing is stored, instead of holding a default colour;
  // only the accent gets one. With no background colour the view itself is clear.
  EXPECT_FALSE(k.bgColor);
  EXPECT_FALSE(k.letterKeyColor);
  EXPECT_FALSE(k.specialKeyColor);
  EXPECT_FALSE(k.textColor);
  EXPECT_EQ(k.accentColor, Color::systemYellow());
  EXPECT_TRUE(k.customChars.empty());
  EXPECT_TRUE(k.highlightCodes);
  EXPECT_TRUE(k.hapticEnabled);
  ASSERT_TRUE(k.hapticGenerator);
  EXPECT_EQ(k.hapticGenerator->style(), ImpactFeedbackStyle::light);
  for (const KeyboardRowRole role : kAllKeyboardRowRoles) {
    EXPECT_EQ(k.rowHeight(role), role == KeyboardRowRole::bottomRow ? 58.0 : 44.0);
    EXPECT_EQ(k.rowMargin(role), 0.0);
  }
  EXPECT_EQ(controller().view().backgroundColor(), Color::clear());
  ASSERT_TRUE(k.stripToggleButton->image());
  EXPECT_EQ(k.stripToggleButton->image()->symbolName(), "chevron.up");
  EXPECT_EQ(k.stripToggleButton->image()->configuration(),
            (platform::SymbolConfiguration{12, platform::FontWeight::semibold}));
}

TEST_F(KeyboardSettingsTest, StoredValuesOfTheRightKindAreTaken) {
  // Everything is written before loadViewIfNeeded, since that call reads the suite. Each value
  // differs from what the empty suite gives, so a match means the stored one was taken.
  auto suite = settings();
  ASSERT_TRUE(suite.setString("kb_keySize", "large"));
  ASSERT_TRUE(suite.setBool("kb_showNumberRow", false));
  ASSERT_TRUE(suite.setBool("kb_showClipStrip", false));
  ASSERT_TRUE(suite.setNumber("kb_keySpacing", -3.5));
  ASSERT_TRUE(suite.setNumber("kb_cornerRadius", 1e9));
  ASSERT_TRUE(suite.setBool("kb_autoCapitalize", true));
  ASSERT_TRUE(suite.setString("kb_bgColorHex", "#000000"));
  ASSERT_TRUE(suite.setString("kb_accentColorHex", "00ff0080"));
  ASSERT_TRUE(suite.setBool("kb_highlightCodes", false));
  ASSERT_TRUE(suite.setString("kb_hapticStyle", "rigid"));
  ASSERT_TRUE(suite.setNumber("kb_h_row1", 0));
  ASSERT_TRUE(suite.setNumber("kb_p_bottomRow", -12));
  controller().loadViewIfNeeded();
  const KeyboardViewController& k = controller();
  EXPECT_EQ(k.keySize, KeyboardKeySize::large);
  EXPECT_FALSE(k.showNumberRow);
  EXPECT_FALSE(k.showClipStrip);
  EXPECT_EQ(k.keySpacing, -3.5) << "numbers are used as stored";
  EXPECT_EQ(k.keyCornerRadius, 1e9);
  // kb_autoCapitalize is checked through the shift state, which starts at shiftOnce instead of
  // lower when the setting is on.
  EXPECT_EQ(k.shiftState, ShiftState::shiftOnce);
  EXPECT_EQ(k.bgColor, Color(0, 0, 0));
  EXPECT_EQ(controller().view().backgroundColor(), Color(0, 0, 0));
  // Eight digits are red, green, blue and alpha: 00ff0080 gives 0, 255, 0 and 0x80 = 128, hence
  // 128 / 255.
  EXPECT_EQ(k.accentColor, Color(0, 1, 0, 128 / 255.0));
  EXPECT_FALSE(k.highlightCodes);
  ASSERT_TRUE(k.hapticGenerator);
  EXPECT_EQ(k.hapticGenerator->style(), ImpactFeedbackStyle::rigid);
  EXPECT_EQ(k.rowHeight(KeyboardRowRole::row1), 0.0);
  EXPECT_EQ(k.rowMargin(KeyboardRowRole::bottomRow), -12.0);
  EXPECT_EQ(k.stripToggleButton->image()->symbolName(), "chevron.down");
}

// Values of the wrong kind, or outside what a key accepts, give that key's default.
TEST_F(KeyboardSettingsTest, HostileValuesGiveTheDefaults) {
  auto suite = settings();
  ASSERT_TRUE(suite.setString("kb_showNumberRow", "false"));
  ASSERT_TRUE(suite.setString("kb_showClipStrip", "true"));
  // A number does not stand in for a switch, so 0 does not turn haptics off. Nor does a switch
  // stand in for a number: the true stored for kb_cornerRadius does not become 1.
  ASSERT_TRUE(suite.setNumber("kb_hapticEnabled", 0));
  // The length is passed because a plain literal would end at the zero byte and give an empty
  // string instead of one byte.
  ASSERT_TRUE(suite.setData("kb_highlightCodes", std::string("\0", 1)));
  ASSERT_TRUE(suite.setString("kb_keySpacing", "12"));
  ASSERT_TRUE(suite.setBool("kb_cornerRadius", true));
  ASSERT_TRUE(suite.setString("kb_keySize", "Large"));
  ASSERT_TRUE(suite.setBool("kb_hapticStyle", true));
  ASSERT_TRUE(suite.setNumber("kb_bgColorHex", 0xFF0000));
  ASSERT_TRUE(suite.setString("kb_accentColorHex", "#FFCC0"));
  ASSERT_TRUE(suite.setNumber("kb_customCharacters", 7));
  ASSERT_TRUE(suite.setString("kb_h_bottomRow", "80"));
  ASSERT_TRUE(suite.setBool("kb_p_row2", true));
  ASSERT_TRUE(suite.setString("kb_autoCapitalize", "true"));
  controller().loadViewIfNeeded();
  const KeyboardViewController& k = controller();
  EXPECT_TRUE(k.showNumberRow);
  EXPECT_TRUE(k.showClipStrip);
  EXPECT_TRUE(k.hapticEnabled);
  EXPECT_TRUE(k.highlightCodes);
  EXPECT_EQ(k.keySpacing, 5.0);
  EXPECT_EQ(k.keyCornerRadius, 5.0);
  EXPECT_EQ(k.keySize, KeyboardKeySize::regular);
  EXPECT_EQ(k.hapticGenerator->style(), ImpactFeedbackStyle::light);
  EXPECT_FALSE(k.bgColor);
  EXPECT_EQ(k.accentColor, Color::systemYellow());
  EXPECT_TRUE(k.customChars.empty());
  EXPECT_EQ(k.rowHeight(KeyboardRowRole::bottomRow), 58.0);
  EXPECT_EQ(k.rowMargin(KeyboardRowRole::row2), 0.0);
  EXPECT_EQ(k.shiftState, ShiftState::lower);
}

TEST_F(KeyboardSettingsTest, ACorruptSuiteFileReadsAsEmpty) {
  // Writing a value creates the file that the loop below overwrites. False is the opposite of the
  // default, so true at the end shows that the stored value is gone.
  ASSERT_TRUE(settings().setBool("kb_showNumberRow", false));
  // Overwrite the suite's file with garbage.
  for (const auto& entry : std::filesystem::directory_iterator(deviceRoot() / "Preferences")) {
    // The stream is a temporary: it closes, and so writes out its text, at the end of this
    // statement, before the view loads.
    std::ofstream(entry.path(), std::ios::trunc) << "{not json";
  }
  controller().loadViewIfNeeded();
  EXPECT_TRUE(controller().showNumberRow);
}

TEST_F(KeyboardSettingsTest, HapticsOffLeavesNoGeneratorWhateverTheStyle) {
  ASSERT_TRUE(settings().setBool("kb_hapticEnabled", false));
  ASSERT_TRUE(settings().setString("kb_hapticStyle", "heavy"));
  host().present();
  EXPECT_FALSE(controller().hapticGenerator);
  EXPECT_TRUE(host().haptics().empty());

  // Switched on between appearances: a new generator, prepared at once.
  ASSERT_TRUE(settings().setBool("kb_hapticEnabled", true));
  // The controller stays the same; presenting it again is what rereads the suite. The heavy style,
  // stored while haptics were off, takes effect now.
  host().dismiss();
  host().present();
  ASSERT_TRUE(controller().hapticGenerator);
  EXPECT_EQ(controller().hapticGenerator->style(), ImpactFeedbackStyle::heavy);
  ASSERT_FALSE(host().haptics().empty());
  EXPECT_EQ(host().haptics().back(),
            (platform::InputViewHost::Haptic{platform::InputViewHost::Haptic::Kind::prepared,
                                             ImpactFeedbackStyle::heavy}));
}

TEST_F(KeyboardSettingsTest, HapticStylesByName) {
  const std::pair<const char*, ImpactFeedbackStyle> cases[] = {
      {"light", ImpactFeedbackStyle::light}, {"medium", ImpactFeedbackStyle::medium},
      {"heavy", ImpactFeedbackStyle::heavy}, {"soft", ImpactFeedbackStyle::soft},
      {"rigid", ImpactFeedbackStyle::rigid}, {"Heavy", ImpactFeedbackStyle::light},
      {" soft", ImpactFeedbackStyle::light}, {"", ImpactFeedbackStyle::light},
  };
  // The view is loaded once, then loadSettings runs directly for each name on the same controller.
  // So "Heavy", which follows "rigid" in the table, shows that an unknown name goes back to light
  // and does not keep the style before it.
  controller().loadViewIfNeeded();
  for (const auto& [name, style] : cases) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(settings().setString("kb_hapticStyle", name));
    controller().loadSettings();
    ASSERT_TRUE(controller().hapticGenerator);
    EXPECT_EQ(controller().hapticGenerator->style(), style);
  }
}

TEST_F(KeyboardSettingsTest, AutoCapitalizeResetsTheShiftStateOnEveryAppearance) {
  ASSERT_TRUE(settings().setBool("kb_autoCapitalize", true));
  host().present();
  EXPECT_EQ(controller().shiftState, ShiftState::shiftOnce);
  // Locked is set by hand because neither value of the setting leads to it, so a state carried
  // over from the previous appearance would fail the check.
  controller().shiftState = ShiftState::locked;
  host().dismiss();
  host().present();
  EXPECT_EQ(controller().shiftState, ShiftState::shiftOnce);

  ASSERT_TRUE(settings().setBool("kb_autoCapitalize", false));
  controller().shiftState = ShiftState::locked;
  host().dismiss();
  host().present();
  EXPECT_EQ(controller().shiftState, ShiftState::lower);
}

TEST_F(KeyboardSettingsTest, CustomCharactersAreUserPerceivedCharacters) {
  // e + combining acute, a thumbs-up with a skin tone, a blank, a plain letter, a duplicate.
  ASSERT_TRUE(settings().setString("kb_customCharacters",
                                   "e\u0301\U0001F44D\U0001F3FD x\U0001F44D\U0001F3FD"));
  controller().loadViewIfNeeded();
  // The text has eight code points but five characters: the accent and the skin tones stay with
  // their bases. The blank and the repeated thumbs-up keep their places, as nothing is trimmed or
  // merged.
  EXPECT_EQ(controller().customChars, (std::vector<std::string>{"e\u0301", "\U0001F44D\U0001F3FD",
                                                                " ", "x", "\U0001F44D\U0001F3FD"}));
}

TEST_F(KeyboardSettingsTest, TheCustomRowTakesTheFirstHundredWholeCharacters) {
  std::string letters;
  // The letters run through the alphabet so that a wrong order would show. The 101st, at index
  // 100, is w (100 % 26 = 22) and must be dropped.
  for (int i = 0; i < 101; ++i) letters += static_cast<char>('a' + i % 26);
  // A letter with 200 combining accents is one character of 401 bytes; 40 of them and the start
  // of the 41st fill the first 16 KiB.
  std::string accented = "e";
  for (int i = 0; i < 200; ++i) accented += "\u0301";
  std::string manyAccented;
  // 50 copies are 50 x 401 = 20050 bytes. 40 whole ones take 16040 of the 16384, and the 344 bytes
  // left hold only part of the next, which is dropped, not kept in pieces.
  for (int i = 0; i < 50; ++i) manyAccented += accented;

  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> expected;
  };
  std::vector<std::string> firstLetters;
  for (int i = 0; i < 100; ++i) firstLetters.push_back(letters.substr(i, 1));
  const Case cases[] = {
      {"101 characters", letters, firstLetters},
      {"exactly 100", letters.substr(0, 100), firstLetters},
      {"as long as a suite holds", std::string(platform::UserDefaults::kMaxSuiteBytes - 1024, 'x'),
       std::vector<std::string>(100, "x")},
      {"long characters", manyAccented, std::vector<std::string>(40, accented)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(settings().setString("kb_customCharacters", c.text));
    // The controller from the round before has loaded its view already, so a new one is made to
    // read the new text.
    dropKeyboard();
    controller().loadViewIfNeeded();
    EXPECT_EQ(controller().customChars, c.expected);
  }

  // Ten megabytes of it, written by another hand, make a suite past its bound: no settings at all.
  std::ofstream(deviceRoot() / "Preferences" / (std::string(store::appGroupIdentifier()) + ".json"))
      << R"({"kb_customCharacters": {"string": ")" << std::string(10 << 20, 'x') << R"("}})";
  dropKeyboard();
  controller().loadViewIfNeeded();
  EXPECT_TRUE(controller().customChars.empty());
}

TEST_F(KeyboardSettingsTest, HugeNumbersStillGiveAWholeKeyTree) {
  for (const char* key : {"kb_keySpacing", "kb_cornerRadius", "kb_h_row1", "kb_p_row1"}) {
    SCOPED_TRACE(key);
    // Each round starts without a suite file, so only one setting is huge at a time.
    std::filesystem::remove_all(deviceRoot() / "Preferences");
    ASSERT_TRUE(settings().setNumber(key, 1e303));
    dropKeyboard();
    host().present();
    const std::string tree = platform::ViewTreeEncoder().encode(controller().view());
    // JSON has no number for infinity or NaN, so a size that overflowed and was written as one
    // would make the text unparsable.
    EXPECT_TRUE(nlohmann::json::accept(tree)) << tree.substr(0, 200);
  }
}

TEST_F(KeyboardSettingsTest, ColorFromHexParsesExactlySixOrEightHexDigits) {
  const auto rgba = [](int r, int g, int b, int a) {
    return Color(r / 255.0, g / 255.0, b / 255.0, a / 255.0);
  };
  // Blanks and line ends around the text are ignored, then one hash; what is left must have six or
  // eight characters. That is why +FF880 is read, as a sign and five digits worth 0x0FF880, while
  // +FF8800 with its seven is not. Six digits get an alpha of 255.
  const std::pair<const char*, std::optional<Color>> cases[] = {
      {"#FF8800", rgba(255, 136, 0, 255)},
      {"ff8800", rgba(255, 136, 0, 255)},
      {" #ff880080\n", rgba(255, 136, 0, 128)},
      {"\t\r\n#12345678 ", rgba(0x12, 0x34, 0x56, 0x78)},
      {"#F80", std::nullopt},
      {"##FF8800", std::nullopt},
      {"#GG8800", std::nullopt},
      {"#FF8800FF00", std::nullopt},
      {"", std::nullopt},
      {"#", std::nullopt},
      {"FF 800", std::nullopt},
      {"0xFF88", std::nullopt},
      {"#FF880", std::nullopt},
      {"#FF8800F", std::nullopt},
      // The integer parse takes one leading sign: "+" always, "-" only for zero.
      {"+FF880", rgba(0x0F, 0xF8, 0x80, 255)},
      {"-00000", rgba(0, 0, 0, 255)},
      {"-00001", std::nullopt},
      {"+-0000", std::nullopt},
      {"+FF8800", std::nullopt},
      // Six characters, but not six ASCII hex digits.
      {"ＦＦ8800", std::nullopt},
      {"FF880\u0301", std::nullopt},
  };
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE(input);
    EXPECT_EQ(KeyboardViewController::colorFromHex(input), expected);
  }
}

TEST_F(KeyboardSettingsTest, SettingsChangedElsewhereShowAtTheNextAppearance) {
  host().present();
  ASSERT_TRUE(settings().setBool("kb_showNumberRow", false));
  EXPECT_TRUE(controller().showNumberRow);
  host().dismiss();
  host().present();
  EXPECT_FALSE(controller().showNumberRow);
}

// What a settings editor shows a person comes from the table, so every key must carry it.
TEST(KeyboardSettingKeysTest, EveryKeyHasWordsAGroupAndEveryNumberAUsableRangeAroundItsDefault) {
  std::set<std::string_view> labels;
  for (const KeyboardSettingKey& key : keyboardSettingKeys()) {
    SCOPED_TRACE(std::string(key.name));
    EXPECT_FALSE(key.label.empty());
    EXPECT_FALSE(key.help.empty());
    EXPECT_FALSE(rawValue(key.group).empty());
    // The set compares the text of the labels, and the second part of insert's result is false
    // when the label is already there.
    EXPECT_TRUE(labels.insert(key.label).second) << "label used twice: " << key.label;
    if (key.kind == KeyboardSettingKey::Kind::number) {
      ASSERT_TRUE(key.range);
      // std::get throws if the fallback holds another type, so this line also checks that a number
      // key falls back to a number.
      const double fallback = std::get<double>(key.fallback);
      EXPECT_LT(key.range->minimum, key.range->maximum);
      EXPECT_GE(fallback, key.range->minimum);
      EXPECT_LE(fallback, key.range->maximum);
      EXPECT_FALSE(key.range->unit.empty());
      EXPECT_FALSE(key.otherwise.empty());
    } else {
      EXPECT_FALSE(key.range);
    }
    if (key.colour || !key.choices.empty()) {
      EXPECT_FALSE(key.otherwise.empty());
    }
    // This holds in both directions: a colour key outside the colours group fails, and so does
    // another sort of key inside it.
    EXPECT_EQ(key.colour, key.group == KeyboardSettingGroup::colours);
  }
}

TEST(KeyboardSettingKeysTest, ANoteSaysWhatTheKeyboardMakesOfAnUnusualValue) {
  using Value = platform::UserDefaults::Value;
  // The ends of a range count as inside: 0 and 20 get no note for kb_keySpacing, 20.5 does. A note
  // on an out-of-range number only warns, since the keyboard uses numbers as stored; one on a
  // value of the wrong kind names the default used instead, such as 5.
  const struct {
    std::string_view key;
    Value value;
    std::string note;
  } cases[] = {
      {"kb_keySpacing", 5.0, ""},
      {"kb_keySpacing", 0.0, ""},
      {"kb_keySpacing", 20.0, ""},
      {"kb_keySpacing", -40.0, "outside 0–20 pt: keys will overlap or vanish"},
      {"kb_keySpacing", 20.5, "outside 0–20 pt: keys will overlap or vanish"},
      {"kb_keySpacing", std::string("8"), "not a number: the keyboard uses 5"},
      {"kb_h_row1", 10.0, "outside 24–100 pt: keys will be too small to hit or crowd the screen"},
      {"kb_p_bottomRow", 60.0, ""},
      {"kb_bgColorHex", std::string("#102030"), ""},
      {"kb_bgColorHex", std::string(" 10203040 "), ""},
      {"kb_bgColorHex", std::string(""), ""},
      {"kb_textColorHex", std::string("red"),
       "not a colour the keyboard reads: it uses the system colour"},
      {"kb_accentColorHex", std::string("#12345"),
       "not a colour the keyboard reads: it uses the system's yellow"},
      {"kb_keySize", std::string("huge"), "not one of its choices: it uses regular"},
      {"kb_hapticStyle", std::string("rigid"), ""},
      {"kb_showNumberRow", false, ""},
      {"kb_showNumberRow", 1.0, "not a switch: the keyboard uses on"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key));
    const KeyboardSettingKey* key = findKeyboardSettingKey(c.key);
    ASSERT_TRUE(key);
    EXPECT_EQ(keyboardSettingNote(*key, c.value), c.note);
  }
}

// The note on a colour follows the keyboard's own parser, whatever the text.
TEST(KeyboardSettingKeysTest, AColourHasANoteExactlyWhenTheKeyboardCannotReadIt) {
  const KeyboardSettingKey* key = findKeyboardSettingKey("kb_letterKeyColorHex");
  ASSERT_TRUE(key);
  // Both outcomes occur in the list: +FFFFF is read, as a sign and five digits in six characters,
  // while -000000 has seven characters and is not.
  for (const std::string text : {"#ABCDEF", "abcdef", "+FFFFF", "-000000", "#GG0000", "#fff",
                                 "ff00ff00", "\t#00ff00\n", "rgb(1,2,3)", "#ff00ff0"}) {
    SCOPED_TRACE(text);
    const bool read = KeyboardViewController::colorFromHex(text).has_value();
    // Comparing the two flags catches both mistakes: a note on a colour the keyboard reads, and no
    // note on one it cannot read.
    EXPECT_EQ(keyboardSettingNote(*key, text).empty(), read);
  }
}

}  // namespace
}  // namespace keyboard
