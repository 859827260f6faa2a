#pragma once

#include <cstdint>

#include "platform/foundation/Date.h"
#include "platform/ui/geometry/Point.h"

namespace platform {

// One finger on the screen, as views and recognisers see it: where it is now (in the coordinates
// of the root view it touches) and when it got there.
struct Touch {
  enum class Phase { began, moved, ended, cancelled };

  // Stays the same from the finger's touch down to its lift.
  std::uint64_t identifier = 0;
  Phase phase = Phase::began;
  Point locationInRoot;
  Date timestamp;
  // 1 for a first touch down, 2 when it follows the previous one at the same place soon enough
  // to make a double tap, and so on.
  int tapCount = 1;
};

}  // namespace platform
