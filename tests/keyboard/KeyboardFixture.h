#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TandrelKeyboard/KeyboardViewController.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/input/InputViewHost.h"
#include "platform/ui/pasteboard/Pasteboard.h"
#include "store/AppGroup.h"
#include "store/ClipboardStore.h"
#include "tests/support/SequentialUUIDs.h"
#include "tests/support/TestDevice.h"

namespace keyboard {

// A keyboard shown by the in-process host on a device kept in a temporary directory, installed as
// the process's environment for the test: the keyboard finds its pasteboard, clip store and
// settings suite there, the way it would on the phone. Time is a manual clock, for the main run
// loop and the store alike.
class KeyboardFixture : public ::testing::Test {
 protected:
  KeyboardFixture();
  ~KeyboardFixture() override;

  // Made on first use, so a test can change the traits and settings first.
  KeyboardViewController& controller();
  platform::InputViewHost& host();
  platform::InputViewHost::Traits& traits() { return traits_; }

  // The App Group's suite, the one the keyboard reads.
  platform::UserDefaults settings() {
    return platform::UserDefaults(platform::FileSystem::real(), device_.root(),
                                  store::appGroupIdentifier(), *device_.environment().clock);
  }
  platform::Pasteboard& pasteboard() { return platform::Pasteboard::general(); }
  store::ClipboardStore& clipStore() { return store::ClipboardStore::shared(); }
  platform::RunLoop& loop() { return loop_; }
  const std::filesystem::path& deviceRoot() const { return device_.root(); }

  // Lets the host go and the controller with it (nothing else owns it).
  void dropKeyboard();

  // Each key row, top to bottom, as its keys' labels separated by blanks: a title as it stands, a
  // symbol as [name], nested stacks flattened, hidden keys left out.
  std::vector<std::string> rowLabels();
  // The first key (depth first) under the rows whose label (as in rowLabels) is `label`.
  std::shared_ptr<platform::Button> findKey(const std::string& label);

 private:
  platform::ManualClock clock_;
  testing_support::SequentialUUIDs uuids_;
  platform::RunLoop loop_;
  testing_support::TestDevice device_;
  platform::InputViewHost::Traits traits_;
  std::shared_ptr<KeyboardViewController> controller_;
  std::unique_ptr<platform::InputViewHost> host_;
};

}  // namespace keyboard
