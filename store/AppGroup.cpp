/*
 * Takes the App Group from the process's own entitlement and keeps it in a function-local static,
 * so the first call settles it for later ones.
 */
#include "store/AppGroup.h"

#include "store/StoreBuildSettings.h"

namespace store {

std::string appGroupIdentifierFor(const std::optional<platform::SecTask>& task) {
  if (task) {
    const auto value = task->copyValueForEntitlement("com.apple.security.application-groups");
    const auto* groups = value ? value->asArray() : nullptr;
    if (groups && !groups->empty()) {
      // One entry that is not a string rejects the whole list, even when the first is usable.
      bool allStrings = true;
      for (const auto& group : *groups) allStrings = allStrings && group.asString();
      if (allStrings) return *groups->front().asString();
    }
  }
  return build_settings::kAppGroupIdentifier;
}

const std::string& appGroupIdentifier() {
  static const std::string identifier = appGroupIdentifierFor(platform::SecTask::createFromSelf());
  return identifier;
}

}  // namespace store
