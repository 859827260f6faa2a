#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "platform/foundation/Clock.h"
#include "store/ClipboardStore.h"
#include "tests/support/FaultyFileSystem.h"
#include "tests/support/SequentialUUIDs.h"
#include "tests/support/TempDir.h"

namespace store {

using testing_support::SequentialUUIDs;

// A store over a fresh container in a temporary device, on a manual clock and a file system that
// can be told to fail; the device is the process's installed environment for the test.
class StoreFixture : public ::testing::Test {
 protected:
  static constexpr const char* kGroup = "group.test.tandrel";

  StoreFixture() : container_(dir_.path() / "AppGroups" / kGroup) {
    std::filesystem::create_directories(container_);
  }

  ClipboardStore& store() {
    if (!store_) store_ = std::make_unique<ClipboardStore>(environment(), kGroup);
    return *store_;
  }

  // The temporary device, whose only App Group container is kGroup's.
  platform::Environment environment() {
    platform::Environment environment;
    environment.fs = &fs_;
    environment.clock = &clock_;
    environment.uuids = &uuids_;
    environment.deviceRoot = dir_.path();
    return environment;
  }

  ClipItem textClip(const std::string& text) {
    ClipItem item;
    item.id = uuids_.next();
    item.kind = ClipKind::text;
    item.createdAt = clock_.now();
    item.text = text;
    item.byteCount = static_cast<std::int64_t>(text.size());
    return item;
  }

  std::vector<std::string> texts(const std::vector<ClipItem>& items) {
    std::vector<std::string> out;
    for (const auto& item : items) out.push_back(item.text.value_or("<none>"));
    return out;
  }

  std::string indexBytes() {
    return platform::FileSystem::real().readFile(container_ / "index.json").value_or("<absent>");
  }
  void writeIndex(const std::string& bytes) {
    ASSERT_TRUE(platform::writeFile(platform::FileSystem::real(), container_ / "index.json", bytes));
  }
  std::vector<std::string> containerEntries() {
    auto names = platform::FileSystem::real().listDirectory(container_);
    std::sort(names.begin(), names.end());
    return names;
  }

  testing_support::TempDir dir_;
  platform::Path container_;
  testing_support::FaultyFileSystem fs_;
  platform::ManualClock clock_{platform::Date{800000000.0}};
  SequentialUUIDs uuids_;
  // Installed too, for what the store asks of the process (the main screen's scale, for
  // thumbnails).
  platform::Environment::Scope environment_{environment()};
  std::unique_ptr<ClipboardStore> store_;
};

}  // namespace store
