#pragma once

#include <optional>
#include <string_view>

#include "platform/foundation/PropertyList.h"

namespace platform {

// A handle to a running process's code signature, from which its entitlements are read.
class SecTask {
 public:
  explicit SecTask(PropertyList entitlements) : entitlements_(std::move(entitlements)) {}

  // The running process, or nothing when it carries no entitlements (none were embedded in it).
  static std::optional<SecTask> createFromSelf();

  // The value of one entitlement, or nothing when the process lacks it.
  std::optional<PropertyList> copyValueForEntitlement(std::string_view key) const;

  // Records the entitlements embedded in this executable; its entry point calls this once, before
  // anything reads them. Text that is not a property list leaves the process without any.
  static void setProcessEntitlements(std::string_view propertyListText);

 private:
  PropertyList entitlements_;
};

}  // namespace platform
