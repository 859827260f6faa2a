/*
 * Supplies the pasteboard, clip store and settings suite through one process-wide pointer:
 * current() returns the environment of the innermost living Scope, or else a device-backed one.
 * Scopes must end in the reverse order of their creation, since each puts back the pointer it
 * found.
 */
#include "TandrelKeyboard/KeyboardEnvironment.h"

#include "platform/foundation/DeviceRoot.h"
#include "platform/foundation/FileSystem.h"
#include "store/AppGroup.h"

namespace keyboard {
namespace {

const KeyboardEnvironment* gInstalled = nullptr;

}  // namespace

KeyboardEnvironment KeyboardEnvironment::live() {
  return KeyboardEnvironment{
      []() -> platform::Pasteboard& { return platform::Pasteboard::general(); },
      []() -> store::ClipboardStore& { return store::ClipboardStore::shared(); },
      []() -> std::optional<platform::UserDefaults> {
        platform::UserDefaults suite(platform::FileSystem::real(), platform::DeviceRoot::path(),
                                     store::appGroupIdentifier());
        if (!suite.isOpen()) return std::nullopt;
        return suite;
      }};
}

const KeyboardEnvironment& KeyboardEnvironment::current() {
  static const KeyboardEnvironment live = KeyboardEnvironment::live();
  return gInstalled != nullptr ? *gInstalled : live;
}

KeyboardEnvironment::Scope::Scope(KeyboardEnvironment environment)
    : previous_(gInstalled), environment_(std::move(environment)) {
  // The pointer leads into this Scope, so a reference taken from current() must not outlive it.
  gInstalled = &environment_;
}

KeyboardEnvironment::Scope::~Scope() {
  gInstalled = previous_;
}

}  // namespace keyboard
