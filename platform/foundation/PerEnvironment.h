#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/foundation/Environment.h"
#include "platform/foundation/FatalError.h"

namespace platform {

// The process-wide object of a kind (the general pasteboard, the shared store) made from the
// installed environment on first use: one per installation, so an object never outlives the
// environment it was made from into a later one. A process installs one environment and gets one
// object; tests install one after another and each gets its own.
//
// Objects made for earlier installations are kept, never destroyed: a thread may still hold one,
// and they stay reachable, so they are not leaks. Asking again while an earlier installation is
// back in place (an inner Scope has ended) answers the object made for it. Asking with no
// environment installed stops the process, as Environment::current() does.
template <typename T>
class PerEnvironment {
 public:
  using Maker = std::function<std::unique_ptr<T>(const Environment&)>;

  explicit PerEnvironment(Maker make) : make_(std::move(make)) {}
  PerEnvironment(const PerEnvironment&) = delete;
  PerEnvironment& operator=(const PerEnvironment&) = delete;

  // The object of the installed environment, made now when it has none. Made once even when several
  // threads ask at the same time.
  T& get() {
    const Environment::Scope* scope = Environment::installed();
    if (scope == nullptr) fatalError("no environment is installed in this process");
    std::lock_guard lock(mutex_);
    for (const auto& [serial, object] : made_) {
      if (serial == scope->serial()) return *object;
    }
    made_.emplace_back(scope->serial(), make_(scope->environment()));
    return *made_.back().second;
  }

 private:
  Maker make_;
  std::mutex mutex_;
  std::vector<std::pair<std::uint64_t, std::unique_ptr<T>>> made_;
};

}  // namespace platform
