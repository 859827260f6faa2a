#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "platform/foundation/Clock.h"
#include "store/ClipboardStore.h"
#include "tests/support/FaultyFileSystem.h"
#include "tests/support/TempDir.h"

namespace store {

// Hands out 00000000-0000-4000-8000-000000000001, ...02, ... so tests can name clips.
class SequentialUUIDs final : public platform::UUIDSource {
 public:
  platform::UUID next() override {
    platform::UUID::Bytes bytes{};
    bytes[6] = 0x40;
    bytes[8] = 0x80;
    bytes[15] = static_cast<std::uint8_t>(++count_);
    return platform::UUID(bytes);
  }

 private:
  int count_ = 0;
};

// A store over a fresh container in a temporary directory, on a manual clock and a file system
// that can be told to fail.
class StoreFixture : public ::testing::Test {
 protected:
  static constexpr const char* kGroup = "group.test.tandrel";

  StoreFixture() : container_(dir_.path() / "AppGroups" / kGroup) {
    std::filesystem::create_directories(container_);
  }

  ClipboardStore& store() {
    if (!store_) store_ = std::make_unique<ClipboardStore>(environment());
    return *store_;
  }

  StoreEnvironment environment() {
    const auto container = container_;
    return StoreEnvironment{&fs_, &clock_, &uuids_,
                            [container](std::string_view groupId) -> std::optional<platform::Path> {
                              if (groupId != kGroup) return std::nullopt;
                              return container;
                            },
                            kGroup};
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
  std::unique_ptr<ClipboardStore> store_;
};

}  // namespace store
