/*
 * Gives each key row role a text name, usable at compile time, and an array for walking the roles
 * in declaration order.
 */
#pragma once

#include <array>
#include <string_view>

namespace keyboard {

// The role of a key row; it selects the row's height and side-margin settings.
enum class KeyboardRowRole { numberRow, row1, row2, functionRow, bottomRow, customRow };

// Written out by hand, size included: a new role must be added here and to the switch below.
inline constexpr std::array<KeyboardRowRole, 6> kAllKeyboardRowRoles{
    KeyboardRowRole::numberRow,   KeyboardRowRole::row1,      KeyboardRowRole::row2,
    KeyboardRowRole::functionRow, KeyboardRowRole::bottomRow, KeyboardRowRole::customRow};

constexpr std::string_view rawValue(KeyboardRowRole role) {
  switch (role) {
    case KeyboardRowRole::numberRow:
      return "numberRow";
    case KeyboardRowRole::row1:
      return "row1";
    case KeyboardRowRole::row2:
      return "row2";
    case KeyboardRowRole::functionRow:
      return "functionRow";
    case KeyboardRowRole::bottomRow:
      return "bottomRow";
    case KeyboardRowRole::customRow:
      return "customRow";
  }
  // Reached only by a value outside the enumeration.
  return "";
}

}  // namespace keyboard
