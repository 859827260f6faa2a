/*
 * Keeps a mutex-guarded map from names to factories, so that a session can be created from a name
 * known only at run time.
 */
#include "platform/extension/PrincipalClassRegistry.h"

namespace platform {

PrincipalClassRegistry& PrincipalClassRegistry::shared() {
  static PrincipalClassRegistry registry;
  return registry;
}

void PrincipalClassRegistry::add(std::string name, Factory factory) {
  std::lock_guard lock(mutex_);
  factories_.insert_or_assign(std::move(name), std::move(factory));
}

bool PrincipalClassRegistry::contains(std::string_view name) const {
  std::lock_guard lock(mutex_);
  return factories_.find(name) != factories_.end();
}

std::unique_ptr<ExtensionSession> PrincipalClassRegistry::create(std::string_view name) const {
  // The factory is copied out and run after the lock is released, so one that itself calls the
  // registry does not deadlock on the mutex.
  Factory factory;
  {
    std::lock_guard lock(mutex_);
    const auto found = factories_.find(name);
    if (found == factories_.end()) return nullptr;
    factory = found->second;
  }
  return factory ? factory() : nullptr;
}

}  // namespace platform
