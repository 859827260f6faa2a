#pragma once

#include <string>

#include "platform/foundation/Environment.h"

namespace device {

// `error`, with what to do when the device has no container for the App Group: an extension
// without it stops at its first look at the store, and its own words do not say why.
std::string withInstallHint(const platform::Environment& environment, std::string error);

}  // namespace device
