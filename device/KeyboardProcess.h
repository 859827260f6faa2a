#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/ExtensionProcess.h"
#include "platform/ui/input/KeyboardType.h"
#include "platform/ui/look/Appearance.h"

namespace device {

// The keyboard extension running as the device's child, driven as the phone would drive it: the
// device tells it the traits of the moment, shows it for a field, touches its keys, and asks it
// for its view tree or a picture of itself. What the keyboard does in return (text typed,
// haptics, a switch to the next keyboard) is kept in `events`.
class KeyboardProcess {
 public:
  struct Traits {
    bool hasFullAccess = true;
    bool needsInputModeSwitchKey = true;
    double width = 390;
    platform::Appearance appearance = platform::Appearance::light;
  };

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

  // The first visible button titled `title` in a view tree; null when there is none.
  static const nlohmann::json* findKey(const nlohmann::json& tree, std::string_view title);

  const std::vector<platform::Message>& events() const { return events_; }
  ExtensionProcess& process() { return *process_; }

 private:
  explicit KeyboardProcess(std::unique_ptr<ExtensionProcess> process)
      : process_(std::move(process)) {}
  std::optional<platform::Message> request(platform::Message message, std::string* error);
  // Why the keyboard stopped answering: how it ended, or what went wrong on the channel.
  std::string describeFailure(const platform::ReceiveResult& result);

  std::unique_ptr<ExtensionProcess> process_;
  std::vector<platform::Message> events_;
};

}  // namespace device
