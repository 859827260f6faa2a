#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/host/ExtensionProcess.h"
#include "device/host/RecentEvents.h"
#include "platform/ui/geometry/Point.h"
#include "platform/ui/geometry/Rect.h"
#include "platform/ui/geometry/PhoneScreen.h"
#include "platform/ui/input/KeyboardType.h"
#include "platform/ui/look/Appearance.h"
#include "platform/ui/views/Touch.h"

namespace device {

// The keyboard extension running as the device's child, driven as the phone would drive it: the
// device tells it the traits of the moment, shows it for a field, touches its keys, and asks it
// for its view tree or a picture of itself. What the keyboard does in return (text typed,
// haptics, a switch to the next keyboard) goes to the event handler, and the last kEventsKept of
// it is kept in `events`.
class KeyboardProcess {
 public:
  struct Traits {
    bool hasFullAccess = true;
    bool needsInputModeSwitchKey = true;
    double width = platform::kPhoneScreenWidth;
    platform::Appearance appearance = platform::Appearance::light;
  };

  // A keyboard served all day sends events for as long: only the latest are kept.
  static constexpr std::size_t kEventsKept = 256;

  // How long the device waits for an answer before it gives the keyboard up.
  static constexpr double kReplyTimeoutSeconds = 20;

  // Starts TandrelKeyboard through `environment`, on its device root. Null, with `*error` saying
  // why, when it cannot be found or started.
  static std::unique_ptr<KeyboardProcess> launch(const platform::Environment& environment,
                                                 std::string* error,
                                                 const ExtensionLaunchOptions& options = {});

  bool setTraits(const Traits& traits);
  // Shows the keyboard for a field of `keyboardType` (none: a field that does not tell).
  bool present(std::optional<platform::KeyboardType> keyboardType);
  // A touch down and up at the middle of the first visible key titled `title`. False, with
  // `*error` set, when there is no such key or the keyboard is gone.
  bool tapKey(std::string_view title, std::string* error);
  // {"height": keyboard height in points, "tree": the view tree}; none with `*error` set.
  std::optional<nlohmann::json> tree(std::string* error);
  // The keyboard's view as PNG bytes at `scale`, over the system's keyboard backdrop for the
  // appearance (the keyboard's own background is clear unless its settings say otherwise);
  // none with `*error` set.
  std::optional<std::string> screenshot(double scale, platform::Appearance appearance,
                                        std::string* error);

  // Sends one touch of finger 1 at (x, y) in the keyboard's view. False, with `*error` set, when
  // the keyboard is gone.
  bool touch(platform::Touch::Phase phase, double x, double y, std::string* error);
  // Shows the keyboard again, hides it, or moves the focus to a field of another type.
  bool appear(std::optional<platform::KeyboardType> keyboardType);
  bool disappear();
  bool focusField(std::optional<platform::KeyboardType> keyboardType);
  // On a driven clock (see ExtensionLaunchOptions): moves the keyboard's time on by `seconds` and
  // returns once everything due by then has run and every event it sent has been received. With
  // 0 it only waits for the keyboard to catch up with what it was sent. False, with `*error` set,
  // when the keyboard is gone or refuses.
  bool advanceClock(double seconds, std::string* error);
  // Returns once the keyboard has handled everything it was sent, and every event that set off has
  // been received (and handed to the event handler). On either clock. False, with `*error` set,
  // when the keyboard is gone.
  bool sync(std::string* error);

  // The first visible button titled `title` in a view tree; null when there is none.
  static const nlohmann::json* findKey(const nlohmann::json& tree, std::string_view title);
  // The page the keys show: "letters", "numbers" or "symbols".
  static std::string pageOf(const nlohmann::json& tree);
  // Every visible button in the tree, in reading order (top to bottom, then left to right).
  static std::vector<const nlohmann::json*> visibleKeys(const nlohmann::json& tree);
  // The middle of a key of the tree, where a finger touches it.
  static platform::Point centreOf(const nlohmann::json& key);
  // A node's frame; a field the keyboard left out or sent as null (an infinite length is written
  // as null) is NaN, so what is computed from it is not a number either.
  static platform::Rect frameOf(const nlohmann::json& node);

  // Each event (a message that answers no request) goes to `handler` as it arrives, as well as
  // into `events`. A reader of `events` asks for those since the count it last saw.
  void setEventHandler(std::function<void(const platform::Message&)> handler) {
    eventHandler_ = std::move(handler);
  }
  const RecentEvents<platform::Message>& events() const { return events_; }
  ExtensionProcess& process() { return *process_; }

 private:
  explicit KeyboardProcess(std::unique_ptr<ExtensionProcess> process)
      : process_(std::move(process)) {}
  std::optional<platform::Message> request(platform::Message message, std::string* error);
  // Why the keyboard stopped answering: how it ended, or what went wrong on the channel.
  std::string describeFailure(const platform::ReceiveResult& result);

  std::unique_ptr<ExtensionProcess> process_;
  void takeEvent(const platform::Message& event);

  RecentEvents<platform::Message> events_{kEventsKept};
  std::function<void(const platform::Message&)> eventHandler_;
};

}  // namespace device
