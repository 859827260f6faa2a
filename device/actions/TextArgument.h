#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace device {

// A text given to the device to copy or to store, on the command line or in play's steps. The
// history keeps texts in UTF-8, and a copied text that is not would reach it with U+FFFD in place
// of what it held: every command that takes one refuses such a text where it is given, in the one
// line below. Nothing when `text` will do; else "COMMAND needs a TEXT in UTF-8".
std::optional<std::string> textArgumentMistake(std::string_view command, std::string_view text);

}  // namespace device
