#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/extension/Message.h"

namespace device {

// The focused text field of the app the keyboard types into. It belongs to the device, not to
// the keyboard process, so what was typed stays when the keyboard goes away.
//
// The cursor is always at the end: insertText appends, deleteBackward removes the last
// user-perceived character (grapheme cluster), so "e" with a combining accent or a flag goes in
// one step. Every event the keyboard sends is kept with the moment it happened.
class HostTextField {
 public:
  struct Event {
    double t = 0;  // seconds on the device's clock
    std::string type;
    std::optional<std::string> text;  // insertText's text
  };

  // `text` is what the field holds when the keyboard comes up.
  explicit HostTextField(std::string_view text = {});

  // Acts on one message from the keyboard, at `t`. Messages that are not events are ignored.
  void receive(const platform::Message& message, double t);

  void insertText(const std::string& text, double t);
  void deleteBackward(double t);

  const std::string& text() const { return text_; }
  const std::vector<Event>& events() const { return events_; }
  int inputModeSwitches() const { return inputModeSwitches_; }

  // {"text": ..., "events": [{"t", "type", "text"?}, ...]}
  nlohmann::json json() const;

 private:
  std::string text_;
  std::vector<Event> events_;
  int inputModeSwitches_ = 0;
};

}  // namespace device
