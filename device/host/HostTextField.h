#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/host/RecentEvents.h"
#include "platform/extension/Message.h"

namespace device {

// The focused text field of the app the keyboard types into. It belongs to the device, not to
// the keyboard process, so what was typed stays when the keyboard goes away.
//
// It keeps a selection, empty for a bare caret: insertText replaces the selection and leaves the
// caret after what it put in; deleteBackward removes the selection, or else the user-perceived
// character (grapheme cluster) before the caret, so "e" with a combining accent or a flag goes in
// one step. The selection starts at the end of the text. The events the keyboard sends are kept
// with the moment each happened: the last `eventsKept` of them, so a field typed into all day stays
// the size of its text.
class HostTextField {
 public:
  struct Event {
    double t = 0;  // seconds on the device's clock
    std::string type;
    std::optional<std::string> text;  // insertText's text
  };
  // Offsets into text(): UTF-8 bytes, always on a character's first byte or at the end.
  struct Selection {
    std::size_t start = 0;
    std::size_t end = 0;
    bool operator==(const Selection&) const = default;
  };

  // Enough for a reader that looks after every few touches; a session that reports every event at
  // its end keeps RecentEvents<Event>::kEverything.
  static constexpr std::size_t kEventsKept = 256;

  // `text` is what the field holds when the keyboard comes up.
  explicit HostTextField(std::string_view text = {}, std::size_t eventsKept = kEventsKept);

  // Acts on one message from the keyboard, at `t`. Messages that are not events are ignored.
  void receive(const platform::Message& message, double t);

  void insertText(const std::string& text, double t);
  void deleteBackward(double t);

  // Places the selection as a browser's text field counts, in UTF-16 code units, or as play's
  // steps count, in characters (code points). A place past the end is the end; the two may come
  // in either order.
  void selectUTF16(std::size_t start, std::size_t end);
  void selectCharacters(std::size_t start, std::size_t end);

  const std::string& text() const { return text_; }
  Selection selection() const { return selection_; }
  // The selection in UTF-16 code units, for a browser's text field.
  Selection selectionUTF16() const;
  const RecentEvents<Event>& events() const { return events_; }
  int inputModeSwitches() const { return inputModeSwitches_; }

  // {"text": ..., "events": [{"t", "type", "text"?}, ...]}: the kept events, and
  // "eventsDropped": N beside them when the N before them were let go.
  nlohmann::json json() const;

 private:
  void select(std::size_t start, std::size_t end);

  std::string text_;
  Selection selection_;
  RecentEvents<Event> events_;
  int inputModeSwitches_ = 0;
};

}  // namespace device
