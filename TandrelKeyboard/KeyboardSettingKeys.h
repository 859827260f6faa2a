#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "TandrelKeyboard/KeyboardRowRole.h"
#include "platform/foundation/UserDefaults.h"

namespace keyboard {

// The settings the keyboard reads from the App Group's suite: each key with the kind it reads it
// as and the value it takes when the key is absent or holds another kind. The keyboard reads its
// defaults from here, and anything that writes the suite for it (the device's settings editor)
// takes the keys, kinds and defaults from here, so the two cannot drift apart.
struct BoolSettingKey {
  std::string_view name;
  bool fallback;
};
struct NumberSettingKey {
  std::string_view name;
  double fallback;
};
// Read as "" when absent or of another kind; each reader maps "" (and any text it does not know)
// to `fallback`.
struct StringSettingKey {
  std::string_view name;
  std::string_view fallback;
};

namespace settingKeys {
inline constexpr StringSettingKey keySize{"kb_keySize", "regular"};
inline constexpr BoolSettingKey showNumberRow{"kb_showNumberRow", true};
inline constexpr BoolSettingKey showClipStrip{"kb_showClipStrip", true};
inline constexpr NumberSettingKey keySpacing{"kb_keySpacing", 5.0};
inline constexpr NumberSettingKey cornerRadius{"kb_cornerRadius", 5.0};
inline constexpr BoolSettingKey autoCapitalize{"kb_autoCapitalize", false};
inline constexpr StringSettingKey bgColorHex{"kb_bgColorHex", ""};
inline constexpr StringSettingKey letterKeyColorHex{"kb_letterKeyColorHex", ""};
inline constexpr StringSettingKey specialKeyColorHex{"kb_specialKeyColorHex", ""};
inline constexpr StringSettingKey textColorHex{"kb_textColorHex", ""};
inline constexpr StringSettingKey accentColorHex{"kb_accentColorHex", ""};
inline constexpr StringSettingKey customCharacters{"kb_customCharacters", ""};
inline constexpr BoolSettingKey highlightCodes{"kb_highlightCodes", true};
inline constexpr BoolSettingKey hapticEnabled{"kb_hapticEnabled", true};
inline constexpr StringSettingKey hapticStyle{"kb_hapticStyle", "light"};
inline constexpr std::string_view kHapticStyles[] = {"light", "medium", "heavy", "soft", "rigid"};

// "kb_h_ROLE": the row's height in points; "kb_p_ROLE": the space around it.
NumberSettingKey rowHeight(KeyboardRowRole role);
NumberSettingKey rowPadding(KeyboardRowRole role);
}  // namespace settingKeys

// Where a settings editor puts a key among the others.
enum class KeyboardSettingGroup { keys, rows, colours, behaviour };
std::string_view rawValue(KeyboardSettingGroup group);

// The values a number key gives a usable keyboard at. The keyboard itself takes any number (a
// row's height alone is clamped, to what the renderer can draw), so an editor shows the range
// without holding to it.
struct KeyboardSettingRange {
  double minimum;
  double maximum;
  std::string_view unit;
};

// Any one of the keys above, for code that lists or checks them all, with what a person editing
// it needs to know.
struct KeyboardSettingKey {
  enum class Kind { boolean, number, string };
  std::string_view name;
  Kind kind = Kind::boolean;
  std::variant<bool, double, std::string_view> fallback;
  // For a string key, the texts it takes besides "" (empty when any text goes).
  std::vector<std::string_view> choices;
  std::string_view label;
  std::string_view help;
  KeyboardSettingGroup group = KeyboardSettingGroup::behaviour;
  // Numbers only.
  std::optional<KeyboardSettingRange> range;
  // A string key read by the keyboard's hex colour parser; "" is the system's colour.
  bool colour = false;
  // What the keyboard does with a number outside the range, or a text it does not read.
  std::string_view otherwise;
};

const std::vector<KeyboardSettingKey>& keyboardSettingKeys();
// The key named `name`; null for any other name.
const KeyboardSettingKey* findKeyboardSettingKey(std::string_view name);

// What the keyboard makes of `value` under `key` when that is not a usable value it reads as
// given ("outside 0–20 pt: keys will overlap or vanish"); empty when it is.
std::string keyboardSettingNote(const KeyboardSettingKey& key,
                                const platform::UserDefaults::Value& value);

}  // namespace keyboard
