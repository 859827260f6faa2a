/*
 * Checks a text's encoding and, on failure, words the whole usage message around the command's
 * name.
 */
#include "device/actions/TextArgument.h"

#include "platform/foundation/UnicodeText.h"

namespace device {

std::optional<std::string> textArgumentMistake(std::string_view command, std::string_view text) {
  if (platform::UnicodeText::isValidUTF8(text)) return std::nullopt;
  return std::string(command) + " needs a TEXT in UTF-8";
}

}  // namespace device
