#pragma once

#include <optional>
#include <string_view>

namespace platform {

// The system-wide light or dark look; dynamic colours resolve against it.
enum class Appearance { light, dark };

// "light" or "dark": the one text form on the extension channel, the command line and the page.
constexpr std::string_view appearanceName(Appearance appearance) {
  return appearance == Appearance::dark ? "dark" : "light";
}
// None for any other text.
constexpr std::optional<Appearance> appearanceNamed(std::string_view name) {
  if (name == "light") return Appearance::light;
  if (name == "dark") return Appearance::dark;
  return std::nullopt;
}

}  // namespace platform
