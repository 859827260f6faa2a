/*
 * Turns host events into controller callbacks in a fixed order and follows them with a layout
 * pass, so the view tree is up to date when a call returns. Presenting loads the view and creates
 * the touch dispatcher that later touches go through. Haptics come back through the process-wide
 * observer and are recorded, forwarded or both.
 */
#include "platform/ui/input/InputViewHost.h"

#include "platform/ui/views/Layout.h"

namespace platform {

// The controller must not be null. Hosts that overlap must be destroyed in reverse order of
// construction, since each puts back the observer it found.
InputViewHost::InputViewHost(std::shared_ptr<InputViewController> controller, Traits traits)
    : controller_(std::move(controller)),
      traits_(traits),
      previousObserver_(ImpactFeedbackGenerator::observer()) {
  controller_->setHost(this);
  ImpactFeedbackGenerator::setObserver(this);
}

InputViewHost::~InputViewHost() {
  ImpactFeedbackGenerator::setObserver(previousObserver_);
  // The controller is shared and may outlive this host, so its raw pointer is cleared.
  controller_->setHost(nullptr);
}

void InputViewHost::present() {
  controller_->loadViewIfNeeded();
  // Needs the loaded view; made on the first showing and kept through dismiss for later ones.
  if (!touches_) touches_ = std::make_unique<TouchDispatcher>(controller_->viewPointer());
  controller_->viewWillAppear(false);
  presented_ = true;
  layout();
  controller_->viewDidAppear(false);
}

void InputViewHost::dismiss() {
  if (!presented_) return;
  if (touches_) touches_->cancelAll();
  controller_->viewWillDisappear(false);
  presented_ = false;
  controller_->viewDidDisappear(false);
}

double InputViewHost::keyboardHeight() const {
  if (!controller_->isViewLoaded()) return kDefaultKeyboardHeight;
  const std::shared_ptr<View> view = controller_->viewPointer();
  double height = kDefaultKeyboardHeight;
  // The newest active constraint wins, as a later constraint replaces an earlier one.
  for (const auto& constraint : view->constraints()) {
    // Only a fixed height counts: with height == 260 followed by height >= 300, the result is 260.
    if (constraint->firstAttribute() == LayoutAttribute::height && !constraint->hasSecondItem() &&
        constraint->relation() == LayoutConstraint::Relation::equal) {
      height = constraint->constant();
    }
  }
  return height;
}

void InputViewHost::layout() {
  View& view = controller_->view();
  // The height is read before viewWillLayoutSubviews, so a height constraint changed in that
  // callback resizes this frame only on the next pass.
  view.setFrame(Rect(0, 0, traits_.width, keyboardHeight()));
  controller_->viewWillLayoutSubviews();
  Layout::apply(view);
  controller_->viewDidLayoutSubviews();
}

void InputViewHost::focusField(std::optional<KeyboardType> keyboardType) {
  controller_->textWillChange();
  // Both changes fall between the callbacks, so textDidChange already finds the new type and empty
  // text.
  field_.setKeyboardType(keyboardType);
  field_.setText({});
  controller_->textDidChange();
  if (presented_) layout();
}

void InputViewHost::touchDown(std::uint64_t finger, Point point) {
  // Before the first present there is no dispatcher, and the touch is dropped without a layout
  // pass.
  if (!touches_) return;
  touches_->began(finger, point);
  layout();
}

void InputViewHost::touchMove(std::uint64_t finger, Point point) {
  if (!touches_) return;
  touches_->moved(finger, point);
  layout();
}

void InputViewHost::touchUp(std::uint64_t finger, Point point) {
  if (!touches_) return;
  touches_->ended(finger, point);
  layout();
}

void InputViewHost::touchCancel(std::uint64_t finger) {
  if (!touches_) return;
  touches_->cancelled(finger);
  layout();
}

Point InputViewHost::centerOf(const View& view) const {
  const Rect b = view.bounds();
  return view.convertPoint(
      Point{b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2},
      controller_->isViewLoaded() ? controller_->viewPointer().get() : nullptr);
}

void InputViewHost::tap(const View& view, std::uint64_t finger) {
  // Computed once, because the layout after touchDown may move the view; both events use the same
  // point.
  const Point point = centerOf(view);
  touchDown(finger, point);
  touchUp(finger, point);
}

void InputViewHost::advanceToNextInputMode() {
  ++inputModeSwitches_;
  if (observer_.advancedToNextInputMode) observer_.advancedToNextInputMode();
}

void InputViewHost::prepared(ImpactFeedbackStyle style) {
  felt(Haptic{Haptic::Kind::prepared, style});
}

void InputViewHost::impactOccurred(ImpactFeedbackStyle style) {
  felt(Haptic{Haptic::Kind::impact, style});
}

void InputViewHost::felt(Haptic haptic) {
  if (remembersHaptics_) haptics_.push_back(haptic);
  if (observer_.haptic) observer_.haptic(haptic);
}

void InputViewHost::setRemembersHaptics(bool remembers) {
  remembersHaptics_ = remembers;
  // Swapping with an empty vector also releases the capacity, which clear() would keep.
  if (!remembers) std::vector<Haptic>().swap(haptics_);
}

}  // namespace platform
