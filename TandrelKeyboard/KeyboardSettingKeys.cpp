#include "TandrelKeyboard/KeyboardSettingKeys.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <sstream>
#include <string>
#include <type_traits>

#include "TandrelKeyboard/KeyboardKeySize.h"
#include "TandrelKeyboard/KeyboardViewController.h"

namespace keyboard {
namespace {

using Kind = KeyboardSettingKey::Kind;
using Group = KeyboardSettingGroup;

// How a person calls each row, in the order of kAllKeyboardRowRoles.
constexpr std::array<std::string_view, kAllKeyboardRowRoles.size()> kRowNames{
    "number row", "first letter row", "second letter row", "shift row", "bottom row", "custom row"};

// The row keys' names and words, made once: the keys hold views of them.
struct RowKeyNames {
  std::array<std::string, kAllKeyboardRowRoles.size()> heights;
  std::array<std::string, kAllKeyboardRowRoles.size()> paddings;
  std::array<std::string, kAllKeyboardRowRoles.size()> heightLabels;
  std::array<std::string, kAllKeyboardRowRoles.size()> paddingLabels;
  std::array<std::string, kAllKeyboardRowRoles.size()> heightHelps;
  std::array<std::string, kAllKeyboardRowRoles.size()> paddingHelps;

  static const RowKeyNames& shared() {
    static const RowKeyNames names = [] {
      RowKeyNames made;
      for (std::size_t i = 0; i < kAllKeyboardRowRoles.size(); ++i) {
        const std::string role(rawValue(kAllKeyboardRowRoles[i]));
        std::string row(kRowNames[i]);
        made.heights[i] = "kb_h_" + role;
        made.paddings[i] = "kb_p_" + role;
        made.heightHelps[i] = "How tall the " + row + "'s keys are.";
        made.paddingHelps[i] = "Space left free at each end of the " + row + ".";
        row.front() = static_cast<char>(std::toupper(static_cast<unsigned char>(row.front())));
        made.heightLabels[i] = row + " height";
        made.paddingLabels[i] = row + " padding";
      }
      return made;
    }();
    return names;
  }
};

// Wide enough for ten keys a row on the narrowest phone, and no wider than a key is tall.
constexpr KeyboardSettingRange kSpacingRange{0, 20, "pt"};
constexpr KeyboardSettingRange kCornerRange{0, 20, "pt"};
// From a key a fingertip still hits to the tallest row that leaves the app room on screen.
constexpr KeyboardSettingRange kRowHeightRange{24, 100, "pt"};
// A row of ten keys keeps keys a fingertip wide at up to 60 points each side.
constexpr KeyboardSettingRange kRowPaddingRange{0, 60, "pt"};

constexpr std::string_view kSystemColour = "it uses the system colour";

struct About {
  std::string_view label;
  std::string_view help;
  Group group;
  std::string_view otherwise = {};
  std::optional<KeyboardSettingRange> range = std::nullopt;
};

KeyboardSettingKey described(std::string_view name, Kind kind,
                             std::variant<bool, double, std::string_view> fallback,
                             std::vector<std::string_view> choices, const About& about) {
  KeyboardSettingKey key;
  key.name = name;
  key.kind = kind;
  key.fallback = fallback;
  key.choices = std::move(choices);
  key.label = about.label;
  key.help = about.help;
  key.group = about.group;
  key.otherwise = about.otherwise;
  key.range = about.range;
  return key;
}

KeyboardSettingKey colour(StringSettingKey key, const About& about) {
  KeyboardSettingKey made = described(key.name, Kind::string, key.fallback, {}, about);
  made.colour = true;
  return made;
}

std::string numberText(double value) {
  std::ostringstream text;
  text << value;
  return text.str();
}

std::size_t indexOf(KeyboardRowRole role) {
  // The role must be in kAllKeyboardRowRoles: for any other, find gives the end and the index
  // lands one past the last name.
  const auto* at = std::find(kAllKeyboardRowRoles.begin(), kAllKeyboardRowRoles.end(), role);
  return static_cast<std::size_t>(at - kAllKeyboardRowRoles.begin());
}

KeyboardSettingKey listed(BoolSettingKey key, const About& about) {
  return described(key.name, Kind::boolean, key.fallback, {}, about);
}
KeyboardSettingKey listed(NumberSettingKey key, const About& about) {
  return described(key.name, Kind::number, key.fallback, {}, about);
}
KeyboardSettingKey listed(StringSettingKey key, const About& about,
                          std::vector<std::string_view> choices = {}) {
  return described(key.name, Kind::string, key.fallback, std::move(choices), about);
}

std::vector<KeyboardSettingKey> makeKeys() {
  namespace keys = settingKeys;
  std::vector<std::string_view> keySizes;
  for (const auto size : kAllKeyboardKeySizes) keySizes.push_back(rawValue(size));
  std::vector<KeyboardSettingKey> made = {
      listed(keys::keySize,
             {"Key size", "How large the keys' letters and the keys beside them are.", Group::keys,
              "it uses regular"},
             keySizes),
      listed(keys::showNumberRow,
             {"Number row", "A row of digits above the letters.", Group::rows}),
      listed(keys::showClipStrip,
             {"Clip strip", "Recent clips above the keys, when the keyboard has full access.",
              Group::behaviour}),
      listed(keys::keySpacing, {"Key spacing", "The gap between neighbouring keys.", Group::keys,
                                "keys will overlap or vanish", kSpacingRange}),
      listed(keys::cornerRadius, {"Corner radius", "How round the keys' corners are.", Group::keys,
                                  "keys will lose their shape", kCornerRange}),
      listed(keys::autoCapitalize, {"Capitalise first letter",
                                    "Shift is on when the keyboard appears.", Group::behaviour}),
      colour(keys::bgColorHex, {"Background", "Behind the keys; empty lets the app show through.",
                                Group::colours, "it leaves the background clear"}),
      colour(keys::letterKeyColorHex,
             {"Letter keys", "The keys that type a character.", Group::colours, kSystemColour}),
      colour(keys::specialKeyColorHex,
             {"Special keys", "Shift, delete, return, the toggles and the strip's clips.",
              Group::colours, kSystemColour}),
      colour(keys::textColorHex,
             {"Key text", "The letters and symbols on the keys.", Group::colours, kSystemColour}),
      colour(keys::accentColorHex, {"Accent", "Caps lock and the clips that hold a code.",
                                    Group::colours, "it uses the system's yellow"}),
      listed(keys::customCharacters,
             {"Custom characters", "Characters for a row of their own on every page (up to 100).",
              Group::rows}),
      listed(keys::highlightCodes,
             {"Highlight codes", "Clips that look like one-time codes stand out in the accent.",
              Group::behaviour}),
      listed(keys::hapticEnabled, {"Haptics", "A tap felt at each key.", Group::behaviour}),
      listed(keys::hapticStyle,
             {"Haptic style", "How the tap at each key feels.", Group::behaviour, "it uses light"},
             {std::begin(keys::kHapticStyles), std::end(keys::kHapticStyles)}),
  };
  const RowKeyNames& rows = RowKeyNames::shared();
  for (const auto role : kAllKeyboardRowRoles) {
    const std::size_t i = indexOf(role);
    made.push_back(listed(keys::rowHeight(role),
                          {rows.heightLabels[i], rows.heightHelps[i], Group::rows,
                           "keys will be too small to hit or crowd the screen", kRowHeightRange}));
    made.push_back(listed(keys::rowPadding(role),
                          {rows.paddingLabels[i], rows.paddingHelps[i], Group::rows,
                           "keys will run off the edge or squeeze together", kRowPaddingRange}));
  }
  return made;
}

}  // namespace

std::string_view rawValue(KeyboardSettingGroup group) {
  switch (group) {
    case Group::keys:
      return "keys";
    case Group::rows:
      return "rows";
    case Group::colours:
      return "colours";
    case Group::behaviour:
      return "behaviour";
  }
  return "";
}

NumberSettingKey settingKeys::rowHeight(KeyboardRowRole role) {
  const double fallback = role == KeyboardRowRole::bottomRow ? 58.0 : 44.0;
  return {RowKeyNames::shared().heights[indexOf(role)], fallback};
}

NumberSettingKey settingKeys::rowPadding(KeyboardRowRole role) {
  return {RowKeyNames::shared().paddings[indexOf(role)], 0.0};
}

// Built on the first call and const from then on, so the vector never reallocates and pointers
// from findKeyboardSettingKey stay good.
const std::vector<KeyboardSettingKey>& keyboardSettingKeys() {
  static const std::vector<KeyboardSettingKey> keys = makeKeys();
  return keys;
}

const KeyboardSettingKey* findKeyboardSettingKey(std::string_view name) {
  const auto& keys = keyboardSettingKeys();
  const auto it = std::find_if(keys.begin(), keys.end(),
                               [&](const KeyboardSettingKey& key) { return key.name == name; });
  return it == keys.end() ? nullptr : &*it;
}

std::string keyboardSettingNote(const KeyboardSettingKey& key,
                                const platform::UserDefaults::Value& value) {
  const auto defaultText = [&] {
    return std::visit(
        [](const auto& fallback) -> std::string {
          using T = std::decay_t<decltype(fallback)>;
          if constexpr (std::is_same_v<T, bool>) return fallback ? "on" : "off";
          if constexpr (std::is_same_v<T, double>) return numberText(fallback);
          if constexpr (std::is_same_v<T, std::string_view>) {
            return fallback.empty() ? "nothing" : std::string(fallback);
          }
        },
        key.fallback);
  };
  const bool ofItsKind = (key.kind == Kind::boolean && std::holds_alternative<bool>(value)) ||
                         (key.kind == Kind::number && std::holds_alternative<double>(value)) ||
                         (key.kind == Kind::string && std::holds_alternative<std::string>(value));
  if (!ofItsKind) {
    constexpr std::string_view kKindNames[] = {"a switch", "a number", "a text"};
    return "not " + std::string(kKindNames[static_cast<std::size_t>(key.kind)]) +
           ": the keyboard uses " + defaultText();
  }
  if (key.range) {
    const double number = std::get<double>(value);
    if (number >= key.range->minimum && number <= key.range->maximum) return "";
    return "outside " + numberText(key.range->minimum) + "–" + numberText(key.range->maximum) +
           " " + std::string(key.range->unit) + ": " + std::string(key.otherwise);
  }
  if (key.kind != Kind::string) return "";
  const std::string& text = std::get<std::string>(value);
  if (text.empty()) return "";
  if (key.colour) {
    if (KeyboardViewController::colorFromHex(text)) return "";
    return "not a colour the keyboard reads: " + std::string(key.otherwise);
  }
  if (!key.choices.empty() &&
      std::find(key.choices.begin(), key.choices.end(), text) == key.choices.end()) {
    return "not one of its choices: " + std::string(key.otherwise);
  }
  return "";
}

}  // namespace keyboard
