#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// One message between the host and an extension: a JSON object whose "type" says what it is, and
// optionally raw bytes riding beside it (a PNG, say), which travel as they are instead of being
// escaped into the JSON.
//
// A request carries an integer "id"; its answer carries the same number as "replyTo".
class Message {
 public:
  // A message of an empty type, which no channel sends.
  Message() = default;
  // `fields` is a JSON object (or null for none; anything else throws std::invalid_argument); its
  // own "type", if any, is replaced.
  explicit Message(std::string_view type, nlohmann::json fields = nullptr,
                   std::string attachment = {});

  // The answer to `request`: carries the request's "id" as "replyTo" (nothing when it had none).
  static Message replyTo(const Message& request, std::string_view type,
                         nlohmann::json fields = nullptr, std::string attachment = {});

  // Empty when the header is not an object with a string "type".
  std::string_view type() const;
  std::optional<std::int64_t> id() const { return integerField("id"); }
  std::optional<std::int64_t> replyTo() const { return integerField("replyTo"); }

  // The whole JSON object, "type" included.
  const nlohmann::json& header() const { return header_; }
  nlohmann::json& header() { return header_; }

  const std::string& attachment() const { return attachment_; }
  std::string& attachment() { return attachment_; }

  std::optional<std::int64_t> integerField(std::string_view key) const;

  friend bool operator==(const Message&, const Message&) = default;

 private:
  nlohmann::json header_ = nlohmann::json::object();
  std::string attachment_;
};

}  // namespace platform
