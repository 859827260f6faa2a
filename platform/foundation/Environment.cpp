#include "platform/foundation/Environment.h"

#include <atomic>

#include "platform/foundation/DeviceRoot.h"
#include "platform/foundation/FatalError.h"

namespace platform {
namespace {

// Written only by Scope, before or after the threads that read it; atomic so that a reader on
// another thread never sees a torn pointer.
std::atomic<const Environment::Scope*> gInstalled{nullptr};
std::atomic<std::uint64_t> gLastSerial{0};

}  // namespace

Environment Environment::live() {
  return Environment{&FileSystem::real(), &Clock::system(), &UUIDSource::system(),
                     &ProcessCalls::real(), &SocketCalls::real(), DeviceRoot::path()};
}

const Environment& Environment::current() {
  const Scope* scope = gInstalled.load();
  if (scope == nullptr) fatalError("no environment is installed in this process");
  return scope->environment();
}

const Environment::Scope* Environment::installed() {
  return gInstalled.load();
}

bool Environment::isInstalled() {
  return gInstalled.load() != nullptr;
}

Environment::Scope::Scope(Environment environment)
    : previous_(gInstalled.load()),
      environment_(std::move(environment)),
      serial_(gLastSerial.fetch_add(1) + 1) {
  gInstalled.store(this);
}

Environment::Scope::~Scope() {
  gInstalled.store(previous_);
}

}  // namespace platform
