/*
 * Checks a body against a route's list of fields in a fixed order: the text as JSON, then the name
 * and kind of what was sent, then what is required. The first failure ends the check and is the
 * one the client reads, so a misspelt required field is reported as unknown, not as missing.
 */
#include "device/serve/JsonBody.h"

#include <algorithm>
#include <cmath>

namespace device {

std::string_view JsonBody::kindName(Kind kind) {
  switch (kind) {
    case Kind::boolean:
      return "a boolean";
    case Kind::number:
      return "a number";
    case Kind::string:
      return "a string";
  }
  return "";
}

bool JsonBody::hasKind(const nlohmann::json& value, Kind kind) {
  switch (kind) {
    case Kind::boolean:
      return value.is_boolean();
    case Kind::number:
      // Whole numbers pass too, since they convert to a finite double; an infinity or NaN, which a
      // json value built in code can hold, does not.
      return value.is_number() && std::isfinite(value.get<double>());
    case Kind::string:
      return value.is_string();
  }
  return false;
}

std::optional<nlohmann::json> JsonBody::parse(std::string_view body,
                                              std::initializer_list<Field> fields,
                                              std::string* error) {
  // The parser refuses text that is not UTF-8, and with it any string that is not.
  nlohmann::json value = nlohmann::json::parse(body, nullptr, false);
  if (value.is_discarded() || !value.is_object()) {
    *error = "the body must be one JSON object";
    return std::nullopt;
  }
  for (const auto& entry : value.items()) {
    const std::string& name = entry.key();
    const nlohmann::json& field = entry.value();
    const auto known = std::find_if(fields.begin(), fields.end(),
                                    [&](const Field& candidate) { return candidate.name == name; });
    if (known == fields.end()) {
      *error = "unknown field '" + name + "'";
      return std::nullopt;
    }
    if (!hasKind(field, known->kind)) {
      *error = "'" + name + "' must be " + std::string(kindName(known->kind));
      return std::nullopt;
    }
  }
  // An empty object passes the loop above untouched, so only this refuses `{}` where a field is
  // required. Presence is enough to test here, as the kinds were checked already.
  for (const Field& field : fields) {
    if (field.required && !value.contains(field.name)) {
      *error = "missing field '" + std::string(field.name) + "'";
      return std::nullopt;
    }
  }
  return value;
}

}  // namespace device
