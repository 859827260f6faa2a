#include "platform/foundation/UtcFormat.h"

#include <cmath>
#include <ctime>

namespace platform {

std::optional<std::string> formatUtc(Date date, const char* pattern) {
  constexpr double kYear1 = -62135596800.0;      // 0001-01-01T00:00:00Z, Unix time
  constexpr double kYear10000 = 253402300800.0;  // 10000-01-01T00:00:00Z
  const double unix = date.unixTime();
  // Also false for NaN.
  if (!(unix >= kYear1 && unix < kYear10000)) return std::nullopt;
  const auto seconds = static_cast<std::time_t>(std::floor(unix));
  std::tm parts{};
  if (gmtime_r(&seconds, &parts) == nullptr) return std::nullopt;
  char text[256];
  const std::size_t length = std::strftime(text, sizeof text, pattern, &parts);
  // strftime answers 0 both for text that did not fit and for an empty result.
  if (length == 0 && pattern[0] != '\0') return std::nullopt;
  return std::string(text, length);
}

}  // namespace platform
