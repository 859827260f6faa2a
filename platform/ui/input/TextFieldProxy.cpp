/*
 * Edits the text first, then records the call and passes it to the observer, which therefore finds
 * the field already updated.
 */
#include "platform/ui/input/TextFieldProxy.h"

#include "platform/foundation/UnicodeText.h"

namespace platform {

void TextFieldProxy::insertText(std::string_view text) {
  text_.append(text);
  calls_.push_back(Call{Call::Kind::insertText, std::string(text)});
  if (observer_) observer_(calls_.back());
}

void TextFieldProxy::deleteBackward() {
  text_.resize(UnicodeText::droppingLastGrapheme(text_).size());
  // Recorded even when the text was already empty.
  calls_.push_back(Call{Call::Kind::deleteBackward, {}});
  if (observer_) observer_(calls_.back());
}

}  // namespace platform
