#pragma once

// Small widgets for the widget host's tests, in-process and in the test widget executable. Each
// timeline's entry carries the number of timelines its process has made, so a test can tell a new
// timeline, and a new process, from a kept one.
#include <atomic>
#include <cstdlib>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Environment.h"
#include "platform/widgets/Widget.h"

namespace testing_support {

struct CountEntry {
  platform::Date date;
  int serial = 0;

  nlohmann::json toJson() const { return {{"date", date.sinceReferenceDate}, {"serial", serial}}; }
  static std::optional<CountEntry> fromJson(const nlohmann::json& json) {
    if (!json.is_object() || !json.contains("date") || !json["date"].is_number() ||
        !json.contains("serial") || !json["serial"].is_number_integer()) {
      return std::nullopt;
    }
    return CountEntry{platform::Date{json["date"].get<double>()}, json["serial"].get<int>()};
  }
};

// What a test widget's timeline does besides answering.
enum class TimelineBehaviour {
  answer,  // one entry, to be reloaded a minute after
  silent,  // never calls its completion
  hang,    // never returns
  crash,   // aborts the process
};

class CountProvider : public platform::TimelineProvider<CountEntry> {
 public:
  static constexpr double kReloadSeconds = 60;

  explicit CountProvider(TimelineBehaviour behaviour) : behaviour_(behaviour) {}

  CountEntry placeholder(const platform::TimelineProviderContext&) const override {
    return {now(), 0};
  }
  void getSnapshot(const platform::TimelineProviderContext&,
                   const std::function<void(CountEntry)>& completion) const override {
    if (behaviour_ != TimelineBehaviour::silent) completion({now(), -1});
  }
  void getTimeline(
      const platform::TimelineProviderContext&,
      const std::function<void(platform::Timeline<CountEntry>)>& completion) const override {
    switch (behaviour_) {
      case TimelineBehaviour::silent:
        return;
      case TimelineBehaviour::hang:
        std::promise<void>().get_future().wait();
        return;
      case TimelineBehaviour::crash:
        std::abort();
      case TimelineBehaviour::answer:
        break;
    }
    const platform::Date date = now();
    completion({{CountEntry{date, ++timelines()}},
                platform::TimelineReloadPolicy::after({date.sinceReferenceDate + kReloadSeconds})});
  }

  static std::atomic<int>& timelines() {
    static std::atomic<int> count{0};
    return count;
  }

 private:
  static platform::Date now() { return platform::Environment::current().clock->now(); }
  TimelineBehaviour behaviour_;
};

class CountWidget : public platform::Widget {
 public:
  CountWidget(std::string kind, TimelineBehaviour behaviour,
              std::vector<platform::WidgetFamily> families)
      : kind_(std::move(kind)), behaviour_(behaviour), families_(std::move(families)) {}

  platform::WidgetConfiguration body() const override {
    return platform::WidgetConfiguration::staticConfiguration(
               kind_, CountProvider(behaviour_),
               // The serial, and how long ago the entry was made as of when the host draws.
               [](const CountEntry& entry) {
                 return platform::WidgetView::vStack(
                            platform::HorizontalAlignment::leading, std::nullopt,
                            {platform::WidgetView::text("#" + std::to_string(entry.serial)),
                             platform::WidgetView::text(entry.date,
                                                        platform::TextDateStyle::relative)})
                     .containerBackground(platform::FillStyle::tertiary,
                                          platform::ContainerBackgroundPlacement::widget);
               })
        .configurationDisplayName(kind_ + " widget")
        .description("Counts its timelines.")
        .supportedFamilies(families_);
  }

 private:
  std::string kind_;
  TimelineBehaviour behaviour_;
  std::vector<platform::WidgetFamily> families_;
};

// Echo (small and medium), Silent, Hang and Crash (small), and any widgets added.
class TestWidgetBundle : public platform::WidgetBundle {
 public:
  explicit TestWidgetBundle(std::vector<std::shared_ptr<const platform::Widget>> more = {})
      : more_(std::move(more)) {}

  std::vector<std::shared_ptr<const platform::Widget>> body() const override {
    using platform::WidgetFamily;
    std::vector<std::shared_ptr<const platform::Widget>> widgets{
        std::make_shared<CountWidget>(
            "Echo", TimelineBehaviour::answer,
            std::vector{WidgetFamily::systemSmall, WidgetFamily::systemMedium}),
        std::make_shared<CountWidget>("Silent", TimelineBehaviour::silent,
                                      std::vector{WidgetFamily::systemSmall}),
        std::make_shared<CountWidget>("Hang", TimelineBehaviour::hang,
                                      std::vector{WidgetFamily::systemSmall}),
        std::make_shared<CountWidget>("Crash", TimelineBehaviour::crash,
                                      std::vector{WidgetFamily::systemSmall}),
    };
    widgets.insert(widgets.end(), more_.begin(), more_.end());
    return widgets;
  }

 private:
  std::vector<std::shared_ptr<const platform::Widget>> more_;
};

}  // namespace testing_support
