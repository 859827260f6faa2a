/*
 * Assembles an environment from the live file system, the given or live clock and UUID source and,
 * on request, live processes and sockets, roots it in a temporary directory and installs it
 * through a Scope.
 */
#include "tests/support/TestDevice.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/UUID.h"
#include "store/AppGroup.h"

namespace testing_support {

TestDevice::TestDevice() : TestDevice(Options{}) {}

TestDevice::TestDevice(Options options) {
  if (options.withContainer) std::filesystem::create_directories(container());
  const platform::Environment live = platform::Environment::live();
  platform::Environment environment;
  environment.fs = live.fs;
  environment.clock = options.clock ? options.clock : live.clock;
  environment.uuids = options.uuids ? options.uuids : live.uuids;
  if (options.processesAndSockets) {
    environment.processes = live.processes;
    environment.sockets = live.sockets;
  }
  environment.deviceRoot = dir_.path();
  scope_ = std::make_unique<platform::Environment::Scope>(std::move(environment));
}

// Members go in reverse order of declaration: scope_ ends first, while the directory it points to
// still exists, then dir_.
TestDevice::~TestDevice() = default;

std::filesystem::path TestDevice::container() const {
  return dir_.path() / "AppGroups" / store::appGroupIdentifier();
}

}  // namespace testing_support
