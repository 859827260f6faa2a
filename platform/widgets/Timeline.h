#pragma once

#include <functional>
#include <vector>

#include "platform/foundation/Date.h"
#include "platform/ui/geometry/Size.h"
#include "platform/widgets/WidgetFamily.h"

namespace platform {

// When the host asks a provider for the next timeline.
struct TimelineReloadPolicy {
  enum class Kind { atEnd, after, never };
  Kind kind = Kind::atEnd;
  Date date;  // after: once this moment has passed

  static TimelineReloadPolicy atEnd() { return {Kind::atEnd, {}}; }
  static TimelineReloadPolicy after(Date date) { return {Kind::after, date}; }
  static TimelineReloadPolicy never() { return {Kind::never, {}}; }
  friend bool operator==(const TimelineReloadPolicy&, const TimelineReloadPolicy&) = default;
};

// A timeline entry is any value type with a `Date date` member (the moment it is for), that can
// be written as JSON (`nlohmann::json toJson() const`) and read back
// (`static std::optional<Entry> fromJson(const nlohmann::json&)`), so the host can keep an entry
// and have it drawn again later, by a new process if need be.
template <typename Entry>
struct Timeline {
  std::vector<Entry> entries;
  TimelineReloadPolicy policy;
};

// What the host says about the request; a provider may ignore it.
struct TimelineProviderContext {
  WidgetFamily family = WidgetFamily::systemSmall;
  Size displaySize;
  bool isPreview = false;
};

// What the host asks a widget for. Each call runs on the host's thread of choice and must call
// its completion exactly once.
template <typename Entry>
class TimelineProvider {
 public:
  using EntryType = Entry;
  virtual ~TimelineProvider() = default;
  virtual Entry placeholder(const TimelineProviderContext& context) const = 0;
  virtual void getSnapshot(const TimelineProviderContext& context,
                           const std::function<void(Entry)>& completion) const = 0;
  virtual void getTimeline(const TimelineProviderContext& context,
                           const std::function<void(Timeline<Entry>)>& completion) const = 0;
};

}  // namespace platform
