#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/extension/ExtensionSession.h"

namespace platform {

// The principal classes an executable can create, by the name its property list gives.
// Registration is an explicit call from the executable's `main`, before the extension entry:
// a static registering object in a library would be dropped by the linker when nothing else in
// its file is used.
class PrincipalClassRegistry {
 public:
  using Factory = std::function<std::unique_ptr<ExtensionSession>()>;

  // The process's registry, which `extensionMain` reads unless it is handed another one.
  static PrincipalClassRegistry& shared();

  // A later registration under the same name replaces the earlier one.
  void add(std::string name, Factory factory);
  template <typename Session>
  void add(std::string name) {
    add(std::move(name), [] { return std::make_unique<Session>(); });
  }

  bool contains(std::string_view name) const;
  // A new instance of the class registered as `name`; null when there is none.
  std::unique_ptr<ExtensionSession> create(std::string_view name) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, Factory, std::less<>> factories_;
};

}  // namespace platform
