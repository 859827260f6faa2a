/*
 * Forwards a keyboard's questions to the attached host, or gives fixed answers while there is
 * none, and makes the root view when it is first asked for. The host is a plain pointer that is
 * not owned, so it must be detached before it is destroyed.
 */
#include "platform/ui/input/InputViewController.h"

namespace platform {
namespace {

class DetachedProxy : public TextDocumentProxy {
 public:
  void insertText(std::string_view) override {}
  void deleteBackward() override {}
  bool respondsToKeyboardType() const override { return false; }
  KeyboardType keyboardType() const override { return KeyboardType::defaultType; }
};

}  // namespace

InputViewController::InputViewController() = default;
InputViewController::~InputViewController() = default;

View& InputViewController::view() {
  return *viewPointer();
}

std::shared_ptr<View> InputViewController::viewPointer() {
  if (!view_) {
    // Stored before viewDidLoad runs, so that an override calling view() gets this view instead of
    // starting the load again without end.
    view_ = std::make_shared<View>();
    viewDidLoad();
  }
  return view_;
}

bool InputViewController::hasFullAccess() const {
  return host_ != nullptr && host_->hasFullAccess();
}

bool InputViewController::needsInputModeSwitchKey() const {
  return host_ == nullptr || host_->needsInputModeSwitchKey();
}

void InputViewController::advanceToNextInputMode() {
  if (host_ != nullptr) host_->advanceToNextInputMode();
}

TextDocumentProxy& InputViewController::textDocumentProxy() {
  // One instance serves all controllers, which works because it holds no state.
  static DetachedProxy detached;
  return host_ != nullptr ? host_->textDocumentProxy() : detached;
}

}  // namespace platform
