/*
 * Checks which app group identifier comes out of a process's entitlements: the first string of the
 * array under kKey, or the built-in setting when that array is absent, empty or not made only of
 * strings. One test passes in tasks built in memory; the other sets the entitlement text for the
 * process and lets createFromSelf pick it up.
 */
#include "store/AppGroup.h"

#include <gtest/gtest.h>

#include "store/StoreBuildSettings.h"

namespace store {
namespace {

using platform::PropertyList;
using platform::SecTask;

constexpr const char* kKey = "com.apple.security.application-groups";

SecTask taskWith(PropertyList value) {
  return SecTask(PropertyList(PropertyList::Dictionary{{kKey, std::move(value)}}));
}

TEST(AppGroupTest, FirstGroupOfTheEntitlementElseTheBuiltInOne) {
  const std::string builtIn = build_settings::kAppGroupIdentifier;
  // One wrong element spoils the whole array: "group.a" followed by 7 gives the built-in
  // identifier, although the first element alone would do.
  const std::pair<std::optional<SecTask>, std::string> cases[] = {
      {taskWith(PropertyList::Array{"group.first", "group.second"}), "group.first"},
      {taskWith(PropertyList::Array{"group.only"}), "group.only"},
      {std::nullopt, builtIn},                                        // no process handle
      {SecTask(PropertyList(PropertyList::Dictionary{})), builtIn},  // no such entitlement
      {taskWith(PropertyList::Array{}), builtIn},                     // empty array
      {taskWith("group.notAnArray"), builtIn},
      {taskWith(PropertyList::Array{"group.a", std::int64_t{7}}), builtIn},  // not all strings
      {taskWith(PropertyList::Array{PropertyList(true)}), builtIn},
  };
  for (const auto& [task, expected] : cases) EXPECT_EQ(appGroupIdentifierFor(task), expected);
}

TEST(AppGroupTest, ReadsTheEmbeddedPropertyList) {
  SecTask::setProcessEntitlements(R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>com.apple.security.application-groups</key>
  <array><string>group.from.plist</string><string>group.other</string></array>
</dict></plist>)");
  EXPECT_EQ(appGroupIdentifierFor(SecTask::createFromSelf()), "group.from.plist");
  // Replaces the text set above, so a task created after this call has to reflect the new one.
  SecTask::setProcessEntitlements("not a property list");
  EXPECT_EQ(appGroupIdentifierFor(SecTask::createFromSelf()), build_settings::kAppGroupIdentifier);
}

}  // namespace
}  // namespace store
