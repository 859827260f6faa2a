#include "platform/ui/input/TextFieldProxy.h"

#include "platform/foundation/UnicodeText.h"

namespace platform {

void TextFieldProxy::insertText(std::string_view text) {
  if (remembers_) text_.append(text);
  record(Call{Call::Kind::insertText, std::string(text)});
}

void TextFieldProxy::deleteBackward() {
  if (remembers_) text_.resize(UnicodeText::droppingLastGrapheme(text_).size());
  record(Call{Call::Kind::deleteBackward, {}});
}

void TextFieldProxy::record(Call call) {
  if (!remembers_) {
    if (observer_) observer_(call);
    return;
  }
  calls_.push_back(std::move(call));
  if (observer_) observer_(calls_.back());
}

void TextFieldProxy::setRemembers(bool remembers) {
  remembers_ = remembers;
  if (remembers_) return;
  std::string().swap(text_);
  std::vector<Call>().swap(calls_);
}

}  // namespace platform
