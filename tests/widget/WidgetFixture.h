#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/FileSystem.h"
#include "platform/ui/pasteboard/Pasteboard.h"
#include "store/AppGroup.h"
#include "store/ClipboardStore.h"
#include "tests/support/SequentialUUIDs.h"
#include "tests/support/TestDevice.h"

namespace widget {

// A clock that moves one second on at every reading, so a test can tell which reading a time
// came from.
class TickingClock final : public platform::Clock {
 public:
  explicit TickingClock(double start) : next_(start) {}
  platform::Date now() const override {
    std::lock_guard lock(mutex_);
    const double reading = next_;
    next_ += 1;
    return platform::Date{reading};
  }

 private:
  mutable std::mutex mutex_;
  mutable double next_;
};

// The widget's process on a device in a temporary directory, installed as the environment: the
// provider finds its pasteboard and store there. `withContainer` false leaves out the App Group
// container, which the store cannot do without.
class WidgetFixture : public ::testing::Test {
 protected:
  static constexpr double kStart = 800'000'000;

  explicit WidgetFixture(bool withContainer = true)
      : device_(testing_support::TestDevice::Options{&clock_, &uuids_, false, withContainer}) {}

  platform::Pasteboard& pasteboard() { return platform::Pasteboard::general(); }
  store::ClipboardStore& clipStore() { return store::ClipboardStore::shared(); }

  TickingClock clock_{kStart};
  testing_support::SequentialUUIDs uuids_;
  testing_support::TestDevice device_;
};

}  // namespace widget
