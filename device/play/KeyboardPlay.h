#pragma once

#include <optional>
#include <string>

#include "device/host/HostTextField.h"
#include "device/host/KeyboardProcess.h"
#include "device/play/PlaySteps.h"
#include "platform/foundation/Environment.h"
#include "platform/ui/input/KeyboardType.h"
#include "platform/ui/look/Appearance.h"
#include "platform/ui/views/Touch.h"

namespace device {

// A person's session with a running keyboard, one step at a time, on the device's time: steps
// happen at one instant and only waiting moves the clock, which the keyboard's main run loop
// follows (the keyboard must have been launched with a driven clock starting at 0). What the
// keyboard types lands in the host's field, stamped with the moment the keyboard sent it.
class KeyboardPlay {
 public:
  enum class Outcome { ok, badInput, failed };
  struct Result {
    Outcome outcome = Outcome::ok;
    std::string message;  // one line, when not ok
  };

  // How far below a key a finger is lifted to count as lifted outside it.
  static constexpr double kOutsideDistance = 101;
  // Between the two taps of a double tap.
  static constexpr double kDoubleTapGap = 0.1;

  KeyboardPlay(const platform::Environment& environment, KeyboardProcess& keyboard,
               HostTextField& field, platform::Appearance appearance,
               std::optional<platform::KeyboardType> fieldType);
  KeyboardPlay(const KeyboardPlay&) = delete;
  KeyboardPlay& operator=(const KeyboardPlay&) = delete;
  ~KeyboardPlay();

  Result run(const PlayStep& step);

  // Seconds since the session started, on the device's clock.
  double now() const { return now_; }

 private:
  Result touchDown(const PlayStep& step);
  // A finger down and up at `point`, as a tap.
  Result tapAt(platform::Point point);
  // tap, double-tap and hold: the finger down and up again, with the wait between.
  Result pressAndLift(const PlayStep& step);
  // move, up, up-outside and cancel: what the finger already down does next.
  Result moveFinger(const PlayStep& step);
  Result writeTree(const PlayStep& step);
  Result writeShot(const PlayStep& step);
  Result tapClip(const PlayStep& step);
  Result dragStrip(const PlayStep& step);
  Result toggleStrip(const PlayStep& step);
  // The keyboard's tree now, or a failed result.
  std::optional<nlohmann::json> currentTree(Result* failure);
  // The clip strip's part of that tree, or a failed result (bad input when it is not shown).
  std::optional<nlohmann::json> currentStrip(const PlayStep& step, Result* failure);
  Result touch(platform::Touch::Phase phase);
  Result advance(double seconds);
  Result requireFinger(const PlayStep& step) const;
  Result failed(std::string message) const { return {Outcome::failed, std::move(message)}; }
  Result writeFile(const std::string& path, const std::string& bytes);

  const platform::Environment& environment_;
  KeyboardProcess& keyboard_;
  HostTextField& field_;
  const platform::Appearance appearance_;
  std::optional<platform::KeyboardType> fieldType_;  // the focused field's, for `appear`
  double now_ = 0;
  bool fingerDown_ = false;
  platform::Point finger_;
  double keyBottom_ = 0;
};

}  // namespace device
