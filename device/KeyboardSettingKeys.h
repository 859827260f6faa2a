#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "device/JsonBody.h"

namespace device {

// Every setting the keyboard reads from the App Group's suite, with the kind it reads it as and
// the value it takes when the key is absent (or holds another kind). The device writes only these
// keys, and only values of their kind, so a page can never leave the keyboard a value it would
// not read.
struct KeyboardSettingKey {
  std::string name;
  JsonBody::Kind kind;
  nlohmann::json fallback;
  // For a string key, the values it takes besides "" (empty when any text goes).
  std::vector<std::string> choices;
};

const std::vector<KeyboardSettingKey>& keyboardSettingKeys();
// The key named `name`; null for any other name.
const KeyboardSettingKey* findKeyboardSettingKey(std::string_view name);

}  // namespace device
