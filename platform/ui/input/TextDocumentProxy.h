#pragma once

#include <string_view>

#include "platform/ui/input/KeyboardType.h"

namespace platform {

// The keyboard's only way into the focused text field of the app being typed in.
class TextDocumentProxy {
 public:
  virtual ~TextDocumentProxy() = default;

  virtual void insertText(std::string_view text) = 0;
  // Removes the character before the cursor, if any.
  virtual void deleteBackward() = 0;

  // Whether the field answers `keyboardType` at all; not every field does, so ask first.
  virtual bool respondsToKeyboardType() const = 0;
  // Only meaningful when respondsToKeyboardType() is true.
  virtual KeyboardType keyboardType() const = 0;
};

}  // namespace platform
