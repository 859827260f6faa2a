/*
 * Supplies the process-wide wall clock, reading system_clock as fractional seconds since 1970 and
 * shifting them to the 2001 reference date.
 */
#include "platform/foundation/Clock.h"

#include <chrono>

namespace platform {

Clock& Clock::system() {
  static SystemClock clock;
  return clock;
}

Date SystemClock::now() const {
  using namespace std::chrono;
  const auto sinceEpoch = duration<double>(system_clock::now().time_since_epoch()).count();
  return Date::fromUnixTime(sinceEpoch);
}

}  // namespace platform
