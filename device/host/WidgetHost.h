#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "device/host/WidgetProcess.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Environment.h"

namespace device {

// The phone's widget host for one widget kind: it keeps, per family, the last timeline the widget
// gave, shows the entry of it that is due, and draws that entry whenever asked, at its own
// moment. It asks the widget for a new timeline only when the reload date has passed on its own
// clock (the dates themselves come from the widget's clock), or when told to (`refresh`).
//
// The widget runs as a child process, started at the first request that needs it. A widget that
// crashes or does not answer in time is reported in one line; the host keeps what it had and
// starts a new process at the next request.
//
// One thread at a time asks the host; only `stop` may come from another, while a request waits.
class WidgetHost {
 public:
  struct Options {
    std::string kind = "TandrelWidget";
    // None: TandrelWidget, found as the device finds its extensions.
    std::optional<std::filesystem::path> executable;
    double replyTimeoutSeconds = WidgetProcess::kReplyTimeoutSeconds;
    ExtensionLaunchOptions launch;
    // Where the one-line reports of a lost widget go.
    std::function<void(const std::string&)> report;
  };

  // What the host keeps of a family's last timeline.
  struct Kept {
    std::vector<nlohmann::json> entries;
    nlohmann::json policy;
    // When to ask again; none: only when told.
    std::optional<platform::Date> reloadDate;
  };

  WidgetHost(const platform::Environment& environment, const platform::Clock& clock,
             Options options);
  ~WidgetHost();
  WidgetHost(const WidgetHost&) = delete;
  WidgetHost& operator=(const WidgetHost&) = delete;

  // The entry shown for `family` now: from the kept timeline, after asking for a new one if there
  // is none yet or its reload date has passed. When asking fails the kept entry still shows;
  // none, with `*error` set, only when there is nothing to show.
  std::optional<nlohmann::json> entry(platform::WidgetFamily family, std::string* error);
  // That entry drawn at the host's now.
  std::optional<WidgetProcess::Picture> render(platform::WidgetFamily family,
                                               platform::Appearance appearance, double scale,
                                               const std::optional<platform::Color>& backdrop,
                                               std::string* error);
  // Any entry drawn at the host's now (or only laid out, with `treeOnly`).
  std::optional<WidgetProcess::Picture> render(
      const nlohmann::json& entry, platform::WidgetFamily family, platform::Appearance appearance,
      double scale, const std::optional<platform::Color>& backdrop, std::string* error,
      WidgetProcess::Drawing drawing = WidgetProcess::Drawing::picture);
  // The next `entry` of every family asks the widget for a new timeline.
  void refresh();
  // As the device stops, from any thread: a request waiting on the widget ends at once, answered
  // "the device is shutting down", as does every later one, and the widget is ended even if it
  // was stopped by a signal or hangs.
  void stop();

  // What the widget says of itself, and its placeholder and snapshot entries; the host keeps none
  // of them.
  std::optional<nlohmann::json> gallery(std::string* error);
  std::optional<nlohmann::json> placeholder(platform::WidgetFamily family, std::string* error);
  std::optional<nlohmann::json> snapshot(platform::WidgetFamily family, std::string* error);

  // The family's kept timeline; null before the first.
  const Kept* kept(platform::WidgetFamily family) const;
  // How many widget processes the host has started, and the one running now (none between a
  // lost widget and the next request).
  int launches() const { return launches_; }
  std::optional<int> pid() const {
    return widget_ ? std::optional<int>(widget_->process().pid()) : std::nullopt;
  }

 private:
  // The running widget, started if there is none; null with `*error` set.
  WidgetProcess* widget(std::string* error);
  // After a failed request: a widget that stopped or hung is reported and dropped, so the next
  // request starts another. As the device stops, `*error` becomes that.
  void failed(std::string* error);
  bool due(platform::WidgetFamily family) const;
  std::optional<nlohmann::json> reloadTimeline(platform::WidgetFamily family, std::string* error);

  const platform::Environment& environment_;
  const platform::Clock& clock_;
  Options options_;
  // Guards `widget_` being set or dropped and `stopping_`, never a request: `stop` takes it while
  // a request waits.
  std::mutex stopMutex_;
  bool stopping_ = false;
  std::unique_ptr<WidgetProcess> widget_;
  std::map<platform::WidgetFamily, Kept> kept_;
  // Families whose next entry asks afresh whatever the reload date says.
  std::set<platform::WidgetFamily> stale_;
  int launches_ = 0;
};

}  // namespace device
