/*
 * Builds one table of setting keys, each with its JSON kind, fallback value and permitted strings,
 * and looks keys up in it by name. makeKeys joins a fixed list with two generated keys per row
 * role, and keyboardSettingKeys keeps the result for the rest of the process. Lookups hand out
 * pointers into that one table, so it must not change once built.
 */
#include "device/KeyboardSettingKeys.h"

#include <algorithm>

#include "TandrelKeyboard/KeyboardKeySize.h"
#include "TandrelKeyboard/KeyboardRowRole.h"

namespace device {
namespace {

using Kind = JsonBody::Kind;

std::vector<KeyboardSettingKey> makeKeys() {
  std::vector<std::string> keySizes;
  for (const auto size : keyboard::kAllKeyboardKeySizes) {
    keySizes.emplace_back(keyboard::rawValue(size));
  }
  std::vector<KeyboardSettingKey> keys = {
      {"kb_keySize", Kind::string, "regular", keySizes},
      {"kb_showNumberRow", Kind::boolean, true, {}},
      {"kb_showClipStrip", Kind::boolean, true, {}},
      {"kb_keySpacing", Kind::number, 5.0, {}},
      {"kb_cornerRadius", Kind::number, 5.0, {}},
      {"kb_autoCapitalize", Kind::boolean, false, {}},
      {"kb_bgColorHex", Kind::string, "", {}},
      {"kb_letterKeyColorHex", Kind::string, "", {}},
      {"kb_specialKeyColorHex", Kind::string, "", {}},
      {"kb_textColorHex", Kind::string, "", {}},
      {"kb_accentColorHex", Kind::string, "", {}},
      {"kb_customCharacters", Kind::string, "", {}},
      {"kb_highlightCodes", Kind::boolean, true, {}},
      {"kb_hapticEnabled", Kind::boolean, true, {}},
      {"kb_hapticStyle", Kind::string, "light", {"light", "medium", "heavy", "soft", "rigid"}},
  };
  // Each role yields a pair, so a role added to the shared list gets its settings here: a raw
  // value R gives kb_h_R, 44.0 unless the role is bottomRow (58.0), and kb_p_R, 0.0.
  for (const auto role : keyboard::kAllKeyboardRowRoles) {
    const std::string name(keyboard::rawValue(role));
    const double height = role == keyboard::KeyboardRowRole::bottomRow ? 58.0 : 44.0;
    keys.push_back({"kb_h_" + name, Kind::number, height, {}});
    keys.push_back({"kb_p_" + name, Kind::number, 0.0, {}});
  }
  return keys;
}

}  // namespace

const std::vector<KeyboardSettingKey>& keyboardSettingKeys() {
  // Built on the first call, and only once even if threads race to it.
  static const std::vector<KeyboardSettingKey> keys = makeKeys();
  return keys;
}

const KeyboardSettingKey* findKeyboardSettingKey(std::string_view name) {
  const auto& keys = keyboardSettingKeys();
  const auto it = std::find_if(keys.begin(), keys.end(),
                               [&](const KeyboardSettingKey& key) { return key.name == name; });
  return it == keys.end() ? nullptr : &*it;
}

}  // namespace device
