#pragma once

#include <optional>
#include <string>

#include "platform/foundation/SecTask.h"

namespace store {

// The App Group that names the shared container and the keyboard's settings suite: the first
// entry of the process's application-groups entitlement, else the built-in identifier. Computed
// once per process.
const std::string& appGroupIdentifier();

// The rule itself, for a given process handle (none when the platform gave no handle).
std::string appGroupIdentifierFor(const std::optional<platform::SecTask>& task);

}  // namespace store
