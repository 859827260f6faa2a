#include "platform/foundation/Environment.h"

#include <atomic>

#include "platform/foundation/DeviceRoot.h"
#include "platform/foundation/FatalError.h"

namespace platform {
namespace {

// Written only by Scope, before or after the threads that read it; atomic so that a reader on
// another thread never sees a torn pointer.
std::atomic<const Environment*> gInstalled{nullptr};

}  // namespace

Environment Environment::live() {
  return Environment{&FileSystem::real(), &Clock::system(), &UUIDSource::system(),
                     &ProcessCalls::real(), &SocketCalls::real(), DeviceRoot::path()};
}

const Environment& Environment::current() {
  const Environment* installed = gInstalled.load();
  if (installed == nullptr) fatalError("no environment is installed in this process");
  return *installed;
}

bool Environment::isInstalled() {
  return gInstalled.load() != nullptr;
}

Environment::Scope::Scope(Environment environment)
    : previous_(gInstalled.load()), environment_(std::move(environment)) {
  gInstalled.store(&environment_);
}

Environment::Scope::~Scope() {
  gInstalled.store(previous_);
}

}  // namespace platform
