#include "device/host/HostTextField.h"

#include "platform/foundation/UnicodeText.h"

namespace device {

HostTextField::HostTextField(std::string_view text)
    : text_(platform::UnicodeText::sanitizeUTF8(text)) {}

void HostTextField::insertText(const std::string& text, double t) {
  // A keyboard that sends broken UTF-8 must not leave the field unreadable for the next delete.
  const std::string clean = platform::UnicodeText::sanitizeUTF8(text);
  text_ += clean;
  events_.push_back({t, "insertText", clean});
}

void HostTextField::deleteBackward(double t) {
  text_.resize(platform::UnicodeText::droppingLastGrapheme(text_).size());
  events_.push_back({t, "deleteBackward", std::nullopt});
}

void HostTextField::receive(const platform::Message& message, double t) {
  const std::string_view type = message.type();
  const nlohmann::json& header = message.header();
  if (type == "insertText") {
    const auto text = header.find("text");
    insertText(text != header.end() && text->is_string() ? text->get<std::string>() : "", t);
  } else if (type == "deleteBackward") {
    deleteBackward(t);
  } else if (type == "advanceToNextInputMode") {
    ++inputModeSwitches_;
    events_.push_back({t, "advanceToNextInputMode", std::nullopt});
  } else if (type == "haptic") {
    events_.push_back({t, "haptic", std::nullopt});
  }
}

nlohmann::json HostTextField::json() const {
  nlohmann::json events = nlohmann::json::array();
  for (const Event& event : events_) {
    nlohmann::json entry = {{"t", event.t}, {"type", event.type}};
    if (event.text) entry["text"] = *event.text;
    events.push_back(std::move(entry));
  }
  return {{"text", text_}, {"events", std::move(events)}};
}

}  // namespace device
