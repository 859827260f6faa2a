#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Base64 with the standard alphabet and "=" padding, on one line: the form settings suites keep
// their byte values in.
std::string encodeBase64(std::string_view bytes);

// The bytes of `text`, or nothing unless it is exactly the form encodeBase64 writes: whole groups
// of four alphabet characters, the last group ending in at most two "=". No blanks or line breaks
// anywhere. Bits left over past the last byte are ignored, whatever they are.
std::optional<std::string> decodeBase64(std::string_view text);

}  // namespace platform
