#pragma once

#include <string>

#include "platform/foundation/Date.h"

namespace platform {

// The relative date style of a widget's text: how long ago `date` was (or how long until it), as
// of `now`, in the device's language, Romanian ("acum 5 min", "acum 2 h"). Made with ICU's
// relative date-time formatting.
class RelativeDateText {
 public:
  static std::string format(Date date, Date now);
};

}  // namespace platform
