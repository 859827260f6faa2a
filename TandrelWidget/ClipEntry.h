#pragma once

#include <nlohmann/json.hpp>
#include <optional>

#include "platform/foundation/Date.h"
#include "store/ClipItem.h"

namespace widget {

// What the widget shows at one moment: the newest clip of the store, or none.
struct ClipEntry {
  // When the provider made the entry; the view does not show it.
  platform::Date date;
  std::optional<store::ClipItem> item;

  // {"date": seconds since the reference date, "item": the clip's index record, or null}: the
  // form the host keeps an entry in.
  nlohmann::json toJson() const;
  // None unless `json` is exactly that form with a record the index would accept.
  static std::optional<ClipEntry> fromJson(const nlohmann::json& json);
};

}  // namespace widget
