#pragma once

#include <optional>
#include <string_view>

#include "platform/ui/input/KeyboardType.h"

namespace device {

// A field's keyboard type as the command line, play's steps and the page write it: a type's name
// (emailAddress, numberPad, ...), its raw number, or "none" for a field that reports no type.
// The outer none: the text names no type. Fields report small raw values, so a number past 32 bits
// is a typing slip, not a type; anything else must be a name, and a name starts with a letter.
std::optional<std::optional<platform::KeyboardType>> fieldTypeFromText(std::string_view text);

}  // namespace device
