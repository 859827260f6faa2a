#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/input/TextDocumentProxy.h"

namespace platform {

// A text field kept in memory, as the keyboard's proxy sees it: text goes in at the end, delete
// takes the last user-perceived character. It remembers every call, in order, so a test can read
// them, and tells an observer of each, so a host can forward them. A host whose field lives in
// another process turns remembering off: a keyboard typed on all day then keeps nothing per call.
class TextFieldProxy : public TextDocumentProxy {
 public:
  struct Call {
    enum class Kind { insertText, deleteBackward };
    Kind kind;
    std::string text;
    friend bool operator==(const Call&, const Call&) = default;
  };

  // None: the field does not answer `keyboardType`.
  explicit TextFieldProxy(std::optional<KeyboardType> keyboardType = KeyboardType::defaultType)
      : keyboardType_(keyboardType) {}

  void insertText(std::string_view text) override;
  void deleteBackward() override;
  bool respondsToKeyboardType() const override { return keyboardType_.has_value(); }
  KeyboardType keyboardType() const override {
    return keyboardType_.value_or(KeyboardType::defaultType);
  }

  const std::string& text() const { return text_; }
  void setText(std::string text) { text_ = std::move(text); }
  std::optional<KeyboardType> reportedKeyboardType() const { return keyboardType_; }
  void setKeyboardType(std::optional<KeyboardType> type) { keyboardType_ = type; }
  const std::vector<Call>& calls() const { return calls_; }
  // Told of every call as it happens (a host forwarding them to the real field).
  void setCallObserver(std::function<void(const Call&)> observer) {
    observer_ = std::move(observer);
  }
  void clearCalls() { calls_.clear(); }
  // Off: neither the text nor the calls are kept (what is kept is let go); the observer is still
  // told of every call.
  void setRemembers(bool remembers);

 private:
  void record(Call call);

  std::optional<KeyboardType> keyboardType_;
  std::string text_;
  std::vector<Call> calls_;
  bool remembers_ = true;
  std::function<void(const Call&)> observer_;
};

}  // namespace platform
