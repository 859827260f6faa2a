/*
 * Converts a widget entry to JSON and back. Reading is strict: an object with a missing, extra or
 * wrongly typed member gives no entry at all, not a partly filled one.
 */
#include "TandrelWidget/ClipEntry.h"

#include <cmath>

#include "store/ClipItemCoding.h"

namespace widget {

nlohmann::json ClipEntry::toJson() const {
  nlohmann::json record = nullptr;
  if (item) {
    // A clip that cannot be encoded leaves the record null, which reads back as an entry without a
    // clip.
    if (const auto encoded = store::encodeClipItem(*item)) {
      record = nlohmann::json::parse(*encoded, nullptr, false);
    }
  }
  return {{"date", date.sinceReferenceDate}, {"item", std::move(record)}};
}

std::optional<ClipEntry> ClipEntry::fromJson(const nlohmann::json& json) {
  if (!json.is_object() || json.size() != 2) return std::nullopt;
  const auto date = json.find("date");
  const auto item = json.find("item");
  if (date == json.end() || !date->is_number() || item == json.end()) return std::nullopt;
  ClipEntry entry;
  entry.date = platform::Date{date->get<double>()};
  // A json value built in memory can hold infinity or NaN and still pass is_number().
  if (!std::isfinite(entry.date.sinceReferenceDate)) return std::nullopt;
  if (item->is_null()) return entry;
  if (!item->is_object()) return std::nullopt;
  entry.item = store::decodeClipItem(item->dump());
  if (!entry.item) return std::nullopt;
  return entry;
}

}  // namespace widget
