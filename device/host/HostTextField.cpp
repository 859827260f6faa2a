/*
 * Applies keyboard messages to a UTF-8 string and keeps a selection in it as byte offsets.
 * `receive` picks the action by the message's type, and each edit changes the text, collapses the
 * selection to a caret and logs the event. Places counted in UTF-16 units or code points become
 * byte offsets before they are stored, so the edits use the selection without checking it again.
 */
#include "device/host/HostTextField.h"

#include <algorithm>
#include <utility>

#include "platform/foundation/UnicodeText.h"

namespace device {
namespace {

bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The byte offset after `count` code points of `text` (which is well-formed UTF-8), each weighing
// `weight(lead byte)`; the end when the text is shorter.
template <typename Weight>
std::size_t byteOffsetAfter(std::string_view text, std::size_t count, Weight weight) {
  std::size_t at = 0;
  while (at < text.size() && count > 0) {
    // With "a" and then a four-byte emoji, a count of 2 in UTF-16 units stops at byte 1: "a" takes
    // one unit and the emoji's two no longer fit. Counted in code points, 2 reaches byte 5, the
    // end.
    const std::size_t units = weight(static_cast<unsigned char>(text[at]));
    // A place inside a character's two UTF-16 units falls back to its start.
    if (units > count) break;
    count -= units;
    ++at;
    while (at < text.size() && isContinuationByte(text[at])) ++at;
  }
  return at;
}

// Four-byte sequences are the characters outside the basic plane: two UTF-16 units.
std::size_t utf16Units(unsigned char lead) { return lead >= 0xF0 ? 2 : 1; }
std::size_t oneCharacter(unsigned char) { return 1; }

}  // namespace

// `selection_` reads the size of `text_`, so `text_` has to stay declared before it in the class.
HostTextField::HostTextField(std::string_view text, std::size_t eventsKept)
    : text_(platform::UnicodeText::sanitizeUTF8(text)),
      selection_{text_.size(), text_.size()},
      events_(eventsKept) {}

void HostTextField::insertText(const std::string& text, double t) {
  // A keyboard that sends broken UTF-8 must not leave the field unreadable for the next delete.
  const std::string clean = platform::UnicodeText::sanitizeUTF8(text);
  text_.replace(selection_.start, selection_.end - selection_.start, clean);
  // The start of the selection is untouched by the replacement: "X" over bytes 1 to 3 of "abcd"
  // gives "aXd" with the caret at 2.
  const std::size_t caret = selection_.start + clean.size();
  selection_ = {caret, caret};
  events_.push({t, "insertText", clean});
}

void HostTextField::deleteBackward(double t) {
  std::size_t from = selection_.start;
  if (selection_.start == selection_.end) {
    const std::string_view before(text_.data(), selection_.start);
    from = platform::UnicodeText::droppingLastGrapheme(before).size();
  }
  text_.erase(from, selection_.end - from);
  selection_ = {from, from};
  // Logged even when there was nothing to remove, since the key press still happened.
  events_.push({t, "deleteBackward", std::nullopt});
}

// Stores the offsets as given, so callers must pass ones that lie on character boundaries.
void HostTextField::select(std::size_t start, std::size_t end) {
  if (start > end) std::swap(start, end);
  selection_ = {start, end};
}

void HostTextField::selectUTF16(std::size_t start, std::size_t end) {
  select(byteOffsetAfter(text_, start, utf16Units), byteOffsetAfter(text_, end, utf16Units));
}

void HostTextField::selectCharacters(std::size_t start, std::size_t end) {
  select(byteOffsetAfter(text_, start, oneCharacter), byteOffsetAfter(text_, end, oneCharacter));
}

HostTextField::Selection HostTextField::selectionUTF16() const {
  const std::string_view text(text_);
  return {platform::UnicodeText::utf16Length(text.substr(0, selection_.start)),
          platform::UnicodeText::utf16Length(text.substr(0, selection_.end))};
}

void HostTextField::receive(const platform::Message& message, double t) {
  const std::string_view type = message.type();
  const nlohmann::json& header = message.header();
  if (type == "insertText") {
    const auto text = header.find("text");
    // A missing or non-string "text" counts as empty, which still removes the selection and logs
    // an event.
    insertText(text != header.end() && text->is_string() ? text->get<std::string>() : "", t);
  } else if (type == "deleteBackward") {
    deleteBackward(t);
  } else if (type == "advanceToNextInputMode") {
    ++inputModeSwitches_;
    events_.push({t, "advanceToNextInputMode", std::nullopt});
  } else if (type == "haptic") {
    events_.push({t, "haptic", std::nullopt});
  }
}

nlohmann::json HostTextField::json() const {
  nlohmann::json events = nlohmann::json::array();
  for (const Event& event : events_) {
    nlohmann::json entry = {{"t", event.t}, {"type", event.type}};
    // Left out for events without text, so an inserted empty string can still be told from no
    // text.
    if (event.text) entry["text"] = *event.text;
    events.push_back(std::move(entry));
  }
  nlohmann::json result = {{"text", text_}, {"events", std::move(events)}};
  if (events_.dropped() > 0) result["eventsDropped"] = events_.dropped();
  return result;
}

}  // namespace device
