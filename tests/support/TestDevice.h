#pragma once

#include <filesystem>
#include <memory>

#include "platform/foundation/Environment.h"
#include "tests/support/TempDir.h"

namespace testing_support {

// A device in a fresh temporary directory, installed as the process's environment while it lives:
// the extensions, the store, the pasteboard and the settings find their files under its root.
class TestDevice {
 public:
  struct Options {
    // The system's own, when none is given.
    platform::Clock* clock = nullptr;
    platform::UUIDSource* uuids = nullptr;
    // Without them a test that reached for a process or a socket would crash rather than touch
    // the machine; a benchmark that starts an extension needs them.
    bool processesAndSockets = false;
    // The store cannot do without the App Group container; a test of its absence leaves it out.
    bool withContainer = true;
  };

  TestDevice();
  explicit TestDevice(Options options);
  TestDevice(const TestDevice&) = delete;
  TestDevice& operator=(const TestDevice&) = delete;
  ~TestDevice();

  const std::filesystem::path& root() const { return dir_.path(); }
  // The built-in App Group's container.
  std::filesystem::path container() const;
  const platform::Environment& environment() const { return scope_->environment(); }

 private:
  TempDir dir_;
  std::unique_ptr<platform::Environment::Scope> scope_;
};

}  // namespace testing_support
