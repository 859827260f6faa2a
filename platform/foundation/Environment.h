#pragma once

#include <cstdint>

#include "platform/foundation/Clock.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/ProcessCalls.h"
#include "platform/foundation/SocketCalls.h"
#include "platform/foundation/UUID.h"

namespace platform {

// Everything of the operating system the product touches: files, time, identifiers, processes,
// sockets, and where the simulated device lives on disk. Each program's main makes the live one
// once and hands it down to whoever it calls. Only where the product's own shape leaves no argument
// to pass it through (the shared store, the general pasteboard, a class made by name) does code ask
// for `current()`, which each main, and each test that needs it, installs with a Scope.
struct Environment {
  FileSystem* fs = nullptr;
  Clock* clock = nullptr;
  UUIDSource* uuids = nullptr;
  ProcessCalls* processes = nullptr;
  SocketCalls* sockets = nullptr;
  Path deviceRoot;

  // The system's own calls, and the device root as DeviceRoot::path() chooses it now.
  static Environment live();

  // The installed environment. A process that installed none stops with a message saying so: a
  // silent fallback to the real system would let a test write into the user's device.
  static const Environment& current();
  static bool isInstalled();

  class Scope;
  // The Scope installed now, or null. Objects made once from the installed environment compare its
  // serial to tell a different installation from the one they were made from.
  static const Scope* installed();
};

// Installs an environment until destroyed, then puts the previous one back. Install before
// starting threads that read `current()`.
class Environment::Scope {
 public:
  explicit Scope(Environment environment);
  ~Scope();
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

  const Environment& environment() const { return environment_; }
  // Unique to this installation in this process, never reused (a later Scope at the same address
  // has another serial); never 0.
  std::uint64_t serial() const { return serial_; }

 private:
  const Scope* previous_;
  Environment environment_;
  std::uint64_t serial_;
};

}  // namespace platform
