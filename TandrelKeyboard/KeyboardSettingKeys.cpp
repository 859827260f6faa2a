/*
 * Builds the one table of keyboard settings and finds entries in it by name. The fixed keys come
 * from constants, while each row role adds a height key and a padding key whose names are put
 * together at run time. Those names live in a static store that must outlast the table, since the
 * keys only view them.
 */
#include "TandrelKeyboard/KeyboardSettingKeys.h"

#include <algorithm>
#include <array>
#include <string>

#include "TandrelKeyboard/KeyboardKeySize.h"

namespace keyboard {
namespace {

using Kind = KeyboardSettingKey::Kind;

// The row keys' names, made once: the keys hold views of them.
struct RowKeyNames {
  std::array<std::string, kAllKeyboardRowRoles.size()> heights;
  std::array<std::string, kAllKeyboardRowRoles.size()> paddings;

  static const RowKeyNames& shared() {
    // Initialised on the first call and unchanged afterwards, so views into these strings stay
    // valid until the program ends.
    static const RowKeyNames names = [] {
      RowKeyNames made;
      for (std::size_t i = 0; i < kAllKeyboardRowRoles.size(); ++i) {
        const std::string role(rawValue(kAllKeyboardRowRoles[i]));
        made.heights[i] = "kb_h_" + role;
        made.paddings[i] = "kb_p_" + role;
      }
      return made;
    }();
    return names;
  }
};

std::size_t indexOf(KeyboardRowRole role) {
  // The role must be in kAllKeyboardRowRoles: for any other, find gives the end and the index
  // lands one past the last name.
  const auto* at = std::find(kAllKeyboardRowRoles.begin(), kAllKeyboardRowRoles.end(), role);
  return static_cast<std::size_t>(at - kAllKeyboardRowRoles.begin());
}

// The key's type picks the overload, which keeps `kind` in step with the alternative held in
// `fallback`.
KeyboardSettingKey listed(BoolSettingKey key) {
  return {key.name, Kind::boolean, key.fallback, {}};
}
KeyboardSettingKey listed(NumberSettingKey key) {
  return {key.name, Kind::number, key.fallback, {}};
}
KeyboardSettingKey listed(StringSettingKey key, std::vector<std::string_view> choices = {}) {
  return {key.name, Kind::string, key.fallback, std::move(choices)};
}

std::vector<KeyboardSettingKey> makeKeys() {
  namespace keys = settingKeys;
  std::vector<std::string_view> keySizes;
  for (const auto size : kAllKeyboardKeySizes) keySizes.push_back(rawValue(size));
  std::vector<KeyboardSettingKey> made = {
      listed(keys::keySize, keySizes),
      listed(keys::showNumberRow),
      listed(keys::showClipStrip),
      listed(keys::keySpacing),
      listed(keys::cornerRadius),
      listed(keys::autoCapitalize),
      listed(keys::bgColorHex),
      listed(keys::letterKeyColorHex),
      listed(keys::specialKeyColorHex),
      listed(keys::textColorHex),
      listed(keys::accentColorHex),
      listed(keys::customCharacters),
      listed(keys::highlightCodes),
      listed(keys::hapticEnabled),
      listed(keys::hapticStyle, {std::begin(keys::kHapticStyles), std::end(keys::kHapticStyles)}),
  };
  // Two entries per role, height before padding, in the order of kAllKeyboardRowRoles.
  for (const auto role : kAllKeyboardRowRoles) {
    made.push_back(listed(keys::rowHeight(role)));
    made.push_back(listed(keys::rowPadding(role)));
  }
  return made;
}

}  // namespace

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

}  // namespace keyboard
