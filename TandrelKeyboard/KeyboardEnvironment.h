#pragma once

#include <functional>
#include <optional>

#include "platform/foundation/UserDefaults.h"
#include "platform/ui/pasteboard/Pasteboard.h"
#include "store/ClipboardStore.h"

namespace keyboard {

// The process-wide things the keyboard reaches for: the general pasteboard, the shared clip store
// and the App Group's settings suite. A real keyboard uses the device's; tests install their own
// for the lifetime of a Scope.
struct KeyboardEnvironment {
  std::function<platform::Pasteboard&()> generalPasteboard;
  std::function<store::ClipboardStore&()> clipboardStore;
  // A new settings object for every read; none when the suite cannot be opened.
  std::function<std::optional<platform::UserDefaults>()> openSettingsSuite;

  static KeyboardEnvironment live();
  static const KeyboardEnvironment& current();

  class Scope;
};

// Installs an environment until destroyed, then puts the previous one back.
class KeyboardEnvironment::Scope {
 public:
  explicit Scope(KeyboardEnvironment environment);
  ~Scope();
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

 private:
  const KeyboardEnvironment* previous_;
  KeyboardEnvironment environment_;
};

}  // namespace keyboard
