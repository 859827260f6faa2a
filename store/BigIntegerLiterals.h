#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace store {

// The JSON text with ".0" put after every integer literal that fits neither a signed nor an
// unsigned 64-bit integer, so a parser that refuses such integers reads them as the nearest double
// instead. Strings are left alone; nothing else changes, so text that was not valid JSON stays
// invalid. None when there is no such literal.
std::optional<std::string> widenBigIntegerLiterals(std::string_view json);

}  // namespace store
