#pragma once

#include <compare>

namespace platform {

// A point in time: seconds since 2001-01-01T00:00:00Z, the phone's reference date. Kept as a plain
// double end to end so what is stored reads back bit for bit.
struct Date {
  double sinceReferenceDate = 0;

  // Seconds between 1970-01-01 and 2001-01-01.
  static constexpr double kUnixEpochOffset = 978307200.0;

  static constexpr Date fromUnixTime(double unixSeconds) { return {unixSeconds - kUnixEpochOffset}; }
  constexpr double unixTime() const { return sinceReferenceDate + kUnixEpochOffset; }

  friend constexpr auto operator<=>(const Date&, const Date&) = default;
};

}  // namespace platform
