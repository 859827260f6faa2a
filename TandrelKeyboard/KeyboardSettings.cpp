// Settings: the App Group's settings suite read into the controller's fields.
#include <algorithm>
#include <cctype>

#include "TandrelKeyboard/KeyboardSettingKeys.h"
#include "TandrelKeyboard/KeyboardViewController.h"
#include "platform/foundation/UnicodeText.h"
#include "platform/foundation/UserDefaults.h"
#include "store/AppGroup.h"

namespace keyboard {

using platform::Color;
using platform::UserDefaults;

namespace {

std::optional<UserDefaults::Value> readObject(std::string_view key) {
  return KeyboardViewController::settingsSuite().objectForKey(key);
}

bool read(BoolSettingKey key) {
  const auto value = readObject(key.name);
  if (value && std::holds_alternative<bool>(*value)) return std::get<bool>(*value);
  return key.fallback;
}

double read(NumberSettingKey key) {
  const auto value = readObject(key.name);
  if (value && std::holds_alternative<double>(*value)) return std::get<double>(*value);
  return key.fallback;
}

// Anything but a stored string reads as the empty string, which every string key maps to its
// default.
std::string read(StringSettingKey key) {
  return KeyboardViewController::settingsSuite().stringForKey(key.name).value_or("");
}

// A row is at most 300 points high (44 by default): six such rows with their gaps and the strip
// make a keyboard of 1902 points, 5706 pixels at the phone's scale of 3, well inside the
// renderer's 32767 pixels a side. A height below 0 is a row of no height.
constexpr double kLargestRowHeight = 300;

// The custom row takes the first 100 characters found in the first 16 KiB of the text. A row
// shows far fewer (at 100, each key would be narrower than the gaps between keys), and 16 KiB
// holds 100 of the longest characters in use many times over. A character the 16 KiB mark cuts
// through is dropped rather than shown in part.
constexpr std::size_t kMostCustomCharacters = 100;
constexpr std::size_t kCustomCharactersWindow = 16 * 1024;

std::vector<std::string> customCharacters(std::string_view text) {
  const bool cut = text.size() > kCustomCharactersWindow;
  if (cut) {
    std::size_t end = kCustomCharactersWindow;
    // Back to the first byte of a code point, so the window ends between code points.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text = text.substr(0, end);
  }
  std::vector<std::string> characters = platform::UnicodeText::graphemes(text);
  // The window's last character may go on past it (a letter whose accents were cut off).
  if (cut && !characters.empty()) characters.pop_back();
  if (characters.size() > kMostCustomCharacters) characters.resize(kMostCustomCharacters);
  return characters;
}

platform::ImpactFeedbackStyle hapticStyleFromName(std::string_view name) {
  using platform::ImpactFeedbackStyle;
  // In the order of kHapticStyles.
  constexpr ImpactFeedbackStyle kStyles[] = {
      ImpactFeedbackStyle::light, ImpactFeedbackStyle::medium, ImpactFeedbackStyle::heavy,
      ImpactFeedbackStyle::soft, ImpactFeedbackStyle::rigid};
  static_assert(std::size(kStyles) == std::size(settingKeys::kHapticStyles));
  for (std::size_t i = 0; i < std::size(kStyles); ++i) {
    if (name == settingKeys::kHapticStyles[i]) return kStyles[i];
  }
  return ImpactFeedbackStyle::light;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Whole-text base-16 parse, with the one leading sign the system's integer parse takes: "+", or
// "-" when the value is zero (an unsigned value cannot be negative).
std::optional<std::uint64_t> parseHex(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    const int digit = hexDigit(c);
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<std::uint64_t>(digit);
  }
  if (negative && value != 0) return std::nullopt;
  return value;
}

}  // namespace

UserDefaults KeyboardViewController::settingsSuite() {
  return UserDefaults::withSuiteName(store::appGroupIdentifier());
}

std::optional<Color> KeyboardViewController::colorFromHex(std::string_view text) {
  std::string_view hex = platform::UnicodeText::trimWhitespaceAndNewlines(text);
  if (!hex.empty() && hex.front() == '#') hex.remove_prefix(1);
  // Only ASCII text can parse, so bytes and characters agree wherever the length matters.
  const std::size_t length = platform::UnicodeText::graphemeCount(hex, 9);
  if (length != 6 && length != 8) return std::nullopt;
  const std::optional<std::uint64_t> value = parseHex(hex);
  if (!value) return std::nullopt;
  const auto channel = [&](int shift) { return static_cast<double>((*value >> shift) & 0xFF); };
  if (length == 6) return Color(channel(16) / 255.0, channel(8) / 255.0, channel(0) / 255.0, 1.0);
  return Color(channel(24) / 255.0, channel(16) / 255.0, channel(8) / 255.0, channel(0) / 255.0);
}

double KeyboardViewController::rowHeight(KeyboardRowRole role) const {
  return std::clamp(read(settingKeys::rowHeight(role)), 0.0, kLargestRowHeight);
}

double KeyboardViewController::rowMargin(KeyboardRowRole role) const {
  return read(settingKeys::rowPadding(role));
}

void KeyboardViewController::loadSettings() {
  namespace keys = settingKeys;
  keySize = keySizeFromRawValue(read(keys::keySize)).value_or(KeyboardKeySize::regular);
  showNumberRow = read(keys::showNumberRow);
  showClipStrip = read(keys::showClipStrip);
  keySpacing = read(keys::keySpacing);
  keyCornerRadius = read(keys::cornerRadius);
  shiftState = read(keys::autoCapitalize) ? ShiftState::shiftOnce : ShiftState::lower;
  bgColor = colorFromHex(read(keys::bgColorHex));
  letterKeyColor = colorFromHex(read(keys::letterKeyColorHex));
  specialKeyColor = colorFromHex(read(keys::specialKeyColorHex));
  textColor = colorFromHex(read(keys::textColorHex));
  accentColor = colorFromHex(read(keys::accentColorHex)).value_or(Color::systemYellow());
  customChars = customCharacters(read(keys::customCharacters));
  highlightCodes = read(keys::highlightCodes);
  hapticEnabled = read(keys::hapticEnabled);
  const platform::ImpactFeedbackStyle style = hapticStyleFromName(read(keys::hapticStyle));
  if (hapticEnabled) {
    hapticGenerator.emplace(style);
    hapticGenerator->prepare();
  } else {
    hapticGenerator.reset();
  }
  view().setBackgroundColor(bgColor.value_or(Color::clear()));
  showStripToggleChevron();
}

}  // namespace keyboard
