/*
 * Keeps one process-wide set of entitlements behind a mutex and gives each task its own copy, so a
 * later replacement does not change existing tasks.
 */
#include "platform/foundation/SecTask.h"

#include <mutex>

namespace platform {
namespace {

std::mutex entitlementsMutex;
std::optional<PropertyList> processEntitlements;

}  // namespace

std::optional<SecTask> SecTask::createFromSelf() {
  std::lock_guard lock(entitlementsMutex);
  if (!processEntitlements) return std::nullopt;
  return SecTask(*processEntitlements);
}

std::optional<PropertyList> SecTask::copyValueForEntitlement(std::string_view key) const {
  if (const auto* value = entitlements_.find(key)) return *value;
  return std::nullopt;
}

void SecTask::setProcessEntitlements(std::string_view propertyListText) {
  // Parsed before locking, so readers wait only for the assignment.
  auto parsed = PropertyList::parse(propertyListText);
  std::lock_guard lock(entitlementsMutex);
  processEntitlements = std::move(parsed);
}

}  // namespace platform
