#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/geometry/PhoneScreen.h"
#include "platform/ui/input/ImpactFeedbackGenerator.h"
#include "platform/ui/input/InputHost.h"
#include "platform/ui/input/InputViewController.h"
#include "platform/ui/input/TextFieldProxy.h"
#include "platform/ui/look/Appearance.h"
#include "platform/ui/touches/TouchDispatcher.h"

namespace platform {

// Shows one input view controller the way the system does, in this process: it owns the
// focused field (a TextFieldProxy), answers the controller's questions from its traits, sizes the
// keyboard's view from the view's height constraint, lays it out, delivers touches and records
// haptics and switches to the next keyboard. Tests drive a keyboard through it; the extension
// runtime drives it from the device's messages.
//
// Time is the main run loop's (RunLoop::main()); the host never advances it.
class InputViewHost : public InputHost, private HapticObserver {
 public:
  struct Traits {
    bool hasFullAccess = true;
    bool needsInputModeSwitchKey = true;
    // Width of the screen the keyboard spans, in points.
    double width = kPhoneScreenWidth;
    Appearance appearance = Appearance::light;
  };
  // The height a view gets when nothing constrains it.
  static constexpr double kDefaultKeyboardHeight = 216;

  struct Haptic {
    enum class Kind { prepared, impact };
    Kind kind;
    ImpactFeedbackStyle style;
    friend bool operator==(const Haptic&, const Haptic&) = default;
  };

  // Installs itself as the process's haptic observer until destroyed.
  InputViewHost(std::shared_ptr<InputViewController> controller, Traits traits);
  ~InputViewHost() override;
  InputViewHost(const InputViewHost&) = delete;
  InputViewHost& operator=(const InputViewHost&) = delete;

  InputViewController& controller() { return *controller_; }

  // viewDidLoad on first use, viewWillAppear, a layout pass, viewDidAppear.
  void present();
  // viewWillDisappear, viewDidDisappear.
  void dismiss();
  bool isPresented() const { return presented_; }
  // Sizes the view (traits width x keyboardHeight()), lays the tree out, and tells the controller.
  void layout();
  // The constant of the view's active height constraint, else kDefaultKeyboardHeight.
  double keyboardHeight() const;

  // The user moves to another field (none: one that does not report a keyboard type); its text
  // starts empty. textWillChange / textDidChange follow, then a layout pass.
  void focusField(std::optional<KeyboardType> keyboardType);
  TextFieldProxy& field() { return field_; }

  Traits& traits() { return traits_; }
  const Traits& traits() const { return traits_; }

  // Touches, in the view's coordinates; a layout pass follows each, as the system lays out
  // after handling an event.
  void touchDown(std::uint64_t finger, Point point);
  void touchMove(std::uint64_t finger, Point point);
  void touchUp(std::uint64_t finger, Point point);
  void touchCancel(std::uint64_t finger);
  // The middle of `view` in the keyboard view's coordinates.
  Point centerOf(const View& view) const;
  // Down and up at the middle of `view`.
  void tap(const View& view, std::uint64_t finger = 1);

  const std::vector<Haptic>& haptics() const { return haptics_; }
  // Off (for a host in another process, which hears of each haptic through the observer): no
  // haptic is kept, so a keyboard typed on all day keeps nothing per tap.
  void setRemembersHaptics(bool remembers);
  int inputModeSwitches() const { return inputModeSwitches_; }

  // Told at once of what the keyboard does to the world outside it, for a host in another
  // process: each haptic and each switch to the next keyboard (text goes through field()).
  struct Observer {
    std::function<void(const Haptic&)> haptic;
    std::function<void()> advancedToNextInputMode;
  };
  void setObserver(Observer observer) { observer_ = std::move(observer); }

  // InputHost
  bool hasFullAccess() const override { return traits_.hasFullAccess; }
  bool needsInputModeSwitchKey() const override { return traits_.needsInputModeSwitchKey; }
  void advanceToNextInputMode() override;
  TextDocumentProxy& textDocumentProxy() override { return field_; }

 private:
  void prepared(ImpactFeedbackStyle style) override;
  void impactOccurred(ImpactFeedbackStyle style) override;
  void felt(Haptic haptic);

  std::shared_ptr<InputViewController> controller_;
  Traits traits_;
  TextFieldProxy field_;
  std::unique_ptr<TouchDispatcher> touches_;
  std::vector<Haptic> haptics_;
  bool remembersHaptics_ = true;
  int inputModeSwitches_ = 0;
  bool presented_ = false;
  HapticObserver* previousObserver_;
  Observer observer_;
};

}  // namespace platform
