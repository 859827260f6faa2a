#include "platform/ui/input/TextFieldProxy.h"

#include "platform/foundation/UnicodeText.h"

namespace platform {

void TextFieldProxy::record(Call call) {
  if (!keepsCalls_) {
    if (observer_) observer_(call);
    return;
  }
  calls_.push_back(std::move(call));
  if (observer_) observer_(calls_.back());
}

void TextFieldProxy::insertText(std::string_view text) {
  text_.append(text);
  record(Call{Call::Kind::insertText, std::string(text)});
}

void TextFieldProxy::deleteBackward() {
  text_.resize(UnicodeText::droppingLastGrapheme(text_).size());
  record(Call{Call::Kind::deleteBackward, {}});
}

}  // namespace platform
