/*
 * Builds message headers and reads them back without trusting their shape: a missing or mistyped
 * field gives an empty result, not an exception.
 */
#include "platform/extension/Message.h"

#include <limits>
#include <stdexcept>

namespace platform {

Message::Message(std::string_view type, nlohmann::json fields, std::string attachment)
    : attachment_(std::move(attachment)) {
  // Null fields leave header_ as its default empty object, so the type below is always written
  // into an object.
  if (fields.is_object()) {
    header_ = std::move(fields);
  } else if (!fields.is_null()) {
    throw std::invalid_argument("a message's fields must be a JSON object");
  }
  header_["type"] = type;
}

Message Message::replyTo(const Message& request, std::string_view type, nlohmann::json fields,
                         std::string attachment) {
  Message reply(type, std::move(fields), std::move(attachment));
  if (const auto id = request.id()) {
    reply.header_["replyTo"] = *id;
  } else {
    // The given fields may bring a replyTo of their own, which would tie the answer to a request
    // that had no id.
    reply.header_.erase("replyTo");
  }
  return reply;
}

std::string_view Message::type() const {
  if (!header_.is_object()) return {};
  const auto found = header_.find("type");
  if (found == header_.end() || !found->is_string()) return {};
  // The view points into header_, so it lasts only until the header changes or the message goes
  // away.
  return found->get_ref<const std::string&>();
}

std::optional<std::int64_t> Message::integerField(std::string_view key) const {
  if (!header_.is_object()) return std::nullopt;
  const auto found = header_.find(key);
  if (found == header_.end() || !found->is_number_integer()) return std::nullopt;
  // 9223372036854775808 is one above the signed maximum and would turn negative in the conversion
  // below.
  if (found->is_number_unsigned() &&
      found->get<std::uint64_t>() > std::uint64_t{std::numeric_limits<std::int64_t>::max()}) {
    return std::nullopt;
  }
  return found->get<std::int64_t>();
}

}  // namespace platform
