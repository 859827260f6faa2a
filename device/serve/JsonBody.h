#pragma once

#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace device {

// A request body that must be one JSON object whose fields are all known and of the kind each
// expects. Anything else is refused with a reason, so a typo in a field name is an error rather
// than a setting silently left alone.
class JsonBody {
 public:
  enum class Kind { boolean, number, string };
  struct Field {
    std::string_view name;
    Kind kind;
    bool required = false;
  };

  // The object, or none with `*error` set. Numbers must be finite; strings valid UTF-8.
  static std::optional<nlohmann::json> parse(std::string_view body,
                                             std::initializer_list<Field> fields,
                                             std::string* error);
  static bool hasKind(const nlohmann::json& value, Kind kind);
  static std::string_view kindName(Kind kind);
};

}  // namespace device
