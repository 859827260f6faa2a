#pragma once

#include <optional>
#include <string>

#include "platform/foundation/Date.h"

namespace platform {

// `date` in UTC, written by the strftime `pattern` (e.g. "%Y%m%dT%H%M%SZ"), to the whole second
// at or before it. Nothing when no calendar year from 1 to 9999 holds the date (a hand-edited or
// foreign file, or a clock gone wrong, may say anything) or the text would be longer than 255
// bytes.
std::optional<std::string> formatUtc(Date date, const char* pattern);

}  // namespace platform
