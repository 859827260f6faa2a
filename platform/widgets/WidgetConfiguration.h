#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/widgets/Timeline.h"
#include "platform/widgets/WidgetEnvironment.h"
#include "platform/widgets/WidgetFamily.h"
#include "platform/widgets/WidgetView.h"

namespace platform {

// A timeline whose entries are written as JSON: what the host keeps of one.
struct EntryTimeline {
  std::vector<nlohmann::json> entries;
  TimelineReloadPolicy policy;
};

// What a widget declares to the host: its kind, the provider of its entries, the view made for
// each entry, and what the gallery shows (name, description, families). Built like a declarative
// configuration: `staticConfiguration(...)` then modifiers that each return a changed copy. The
// host sees entries only as JSON, so it needs to know nothing of the widget's own types.
class WidgetConfiguration {
 public:
  // `content(entry)` makes the view for one entry; it reads the family from WidgetEnvironment.
  template <typename Provider, typename Content>
  static WidgetConfiguration staticConfiguration(std::string kind, Provider provider,
                                                 Content content);

  WidgetConfiguration configurationDisplayName(std::string name) const {
    WidgetConfiguration copy = *this;
    copy.displayName_ = std::move(name);
    return copy;
  }
  WidgetConfiguration description(std::string text) const {
    WidgetConfiguration copy = *this;
    copy.description_ = std::move(text);
    return copy;
  }
  WidgetConfiguration supportedFamilies(std::vector<WidgetFamily> families) const {
    WidgetConfiguration copy = *this;
    copy.families_ = std::move(families);
    return copy;
  }

  const std::string& kind() const { return kind_; }
  const std::string& displayName() const { return displayName_; }
  const std::string& descriptionText() const { return description_; }
  const std::vector<WidgetFamily>& families() const { return families_; }

  // The provider's operations, each entry written as JSON. A snapshot or timeline whose
  // completion was never called gives none; only the first call of a completion counts.
  nlohmann::json placeholder(const TimelineProviderContext& context) const {
    return operations_->placeholder(context);
  }
  std::optional<nlohmann::json> snapshot(const TimelineProviderContext& context) const {
    return operations_->snapshot(context);
  }
  std::optional<EntryTimeline> timeline(const TimelineProviderContext& context) const {
    return operations_->timeline(context);
  }
  // The view for an entry written by one of the above, built with `environment` installed. None
  // when the JSON is not such an entry.
  std::optional<WidgetView> content(const nlohmann::json& entry,
                                    const WidgetEnvironmentValues& environment) const {
    return operations_->content(entry, environment);
  }

 private:
  struct Operations {
    std::function<nlohmann::json(const TimelineProviderContext&)> placeholder;
    std::function<std::optional<nlohmann::json>(const TimelineProviderContext&)> snapshot;
    std::function<std::optional<EntryTimeline>(const TimelineProviderContext&)> timeline;
    std::function<std::optional<WidgetView>(const nlohmann::json&, const WidgetEnvironmentValues&)>
        content;
  };

  std::string kind_;
  std::string displayName_;
  std::string description_;
  std::vector<WidgetFamily> families_;
  std::shared_ptr<const Operations> operations_;
};

template <typename Provider, typename Content>
WidgetConfiguration WidgetConfiguration::staticConfiguration(std::string kind, Provider provider,
                                                             Content content) {
  using Entry = typename Provider::EntryType;
  auto shared = std::make_shared<const Provider>(std::move(provider));
  auto operations = std::make_shared<Operations>();
  operations->placeholder = [shared](const TimelineProviderContext& context) {
    return shared->placeholder(context).toJson();
  };
  operations->snapshot = [shared](const TimelineProviderContext& context) {
    std::optional<nlohmann::json> result;
    shared->getSnapshot(context, [&](Entry entry) {
      if (!result) result = entry.toJson();
    });
    return result;
  };
  operations->timeline = [shared](const TimelineProviderContext& context) {
    std::optional<EntryTimeline> result;
    shared->getTimeline(context, [&](Timeline<Entry> timeline) {
      if (result) return;
      EntryTimeline written;
      for (const Entry& entry : timeline.entries) written.entries.push_back(entry.toJson());
      written.policy = timeline.policy;
      result = std::move(written);
    });
    return result;
  };
  operations->content = [content = std::move(content)](
                            const nlohmann::json& json,
                            const WidgetEnvironmentValues& environment) -> std::optional<WidgetView> {
    const std::optional<Entry> entry = Entry::fromJson(json);
    if (!entry) return std::nullopt;
    const WidgetEnvironment::Scope installed(environment);
    return content(*entry);
  };
  WidgetConfiguration configuration;
  configuration.kind_ = std::move(kind);
  configuration.operations_ = std::move(operations);
  return configuration;
}

}  // namespace platform
