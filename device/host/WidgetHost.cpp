#include "device/host/WidgetHost.h"

#include <csignal>

namespace device {
using nlohmann::json;

namespace {

constexpr const char* kShuttingDown = "the device is shutting down";
// How long a widget whose channel was cut as the device stops may take to end by itself before it
// is killed: a running one ends within milliseconds of losing its channel, a hung one never would.
constexpr double kStopGraceSeconds = 0.5;

std::optional<platform::Date> dateOf(const json& entry) {
  const auto it = entry.is_object() ? entry.find("date") : entry.end();
  if (!entry.is_object() || it == entry.end() || !it->is_number()) return std::nullopt;
  return platform::Date{it->get<double>()};
}

}  // namespace

WidgetHost::WidgetHost(const platform::Environment& environment, const platform::Clock& clock,
                       Options options)
    : environment_(environment), clock_(clock), options_(std::move(options)) {}

WidgetHost::~WidgetHost() {
  if (widget_) widget_->process().terminate();
}

WidgetProcess* WidgetHost::widget(std::string* error) {
  {
    const std::lock_guard lock(stopMutex_);
    if (stopping_) {
      *error = kShuttingDown;
      return nullptr;
    }
    if (widget_) return widget_.get();
  }
  // Started outside the lock, so a stop that comes during the handshake is not held up by it.
  auto started = WidgetProcess::launch(environment_, error, options_.launch, options_.executable,
                                       options_.replyTimeoutSeconds);
  if (!started) return nullptr;
  ++launches_;
  {
    const std::lock_guard lock(stopMutex_);
    if (!stopping_) {
      widget_ = std::move(started);
      return widget_.get();
    }
  }
  started->cut();
  started->process().terminate();
  *error = kShuttingDown;
  return nullptr;
}

void WidgetHost::stop() {
  const std::lock_guard lock(stopMutex_);
  stopping_ = true;
  if (!widget_) return;
  // The request waiting on it sees its channel end at once. A widget someone stopped would see
  // that only once continued; continuing does nothing to one that runs.
  widget_->cut();
  environment_.processes->kill(widget_->process().pid(), SIGCONT);
}

void WidgetHost::failed(std::string* error) {
  std::unique_ptr<WidgetProcess> lost;
  bool stopping = false;
  {
    const std::lock_guard lock(stopMutex_);
    stopping = stopping_;
    if (stopping) *error = kShuttingDown;
    if (!widget_ || (!stopping && widget_->lastFailure() == WidgetProcess::Failure::refused)) {
      return;
    }
    lost = std::move(widget_);
  }
  if (stopping) {
    // Its channel is cut: it has nothing left to do, and the device must end promptly.
    if (!lost->process().exitStatus(kStopGraceSeconds)) {
      environment_.processes->kill(lost->process().pid(), SIGKILL);
    }
  } else if (options_.report) {
    options_.report("widget " + options_.kind + ": " + *error);
  }
  // A hung widget is killed once its grace period is over; a crashed one is only collected.
  lost->process().terminate();
}

const WidgetHost::Kept* WidgetHost::kept(platform::WidgetFamily family) const {
  const auto it = kept_.find(family);
  return it == kept_.end() ? nullptr : &it->second;
}

void WidgetHost::refresh() {
  for (const auto& [family, timeline] : kept_) stale_.insert(family);
}

bool WidgetHost::due(platform::WidgetFamily family) const {
  const Kept* timeline = kept(family);
  if (timeline == nullptr || stale_.contains(family)) return true;
  return timeline->reloadDate && clock_.now() >= *timeline->reloadDate;
}

std::optional<json> WidgetHost::reloadTimeline(platform::WidgetFamily family, std::string* error) {
  WidgetProcess* process = widget(error);
  if (!process) return std::nullopt;
  auto reply = process->entries("timeline", options_.kind, family, error);
  if (!reply) {
    failed(error);
    return std::nullopt;
  }
  Kept fresh;
  if (const auto it = reply->find("entries"); it != reply->end() && it->is_array()) {
    fresh.entries.assign(it->begin(), it->end());
  }
  fresh.policy = reply->value("policy", json::object());
  const std::string kind = fresh.policy.value("kind", std::string("atEnd"));
  if (kind == "after") {
    const auto date = fresh.policy.find("date");
    if (date != fresh.policy.end() && date->is_number()) {
      fresh.reloadDate = platform::Date{date->get<double>()};
    } else {
      fresh.reloadDate = clock_.now();
    }
  } else if (kind != "never") {
    // At the end: once the last entry's moment has come. A timeline without a dated entry is
    // asked for again at the next request.
    const auto last = fresh.entries.empty() ? std::nullopt : dateOf(fresh.entries.back());
    fresh.reloadDate = last ? *last : clock_.now();
  }
  Kept& kept = kept_[family];
  // A timeline of no entries changes when to ask again, not what shows.
  if (fresh.entries.empty()) fresh.entries = std::move(kept.entries);
  kept = std::move(fresh);
  stale_.erase(family);
  return reply;
}

std::optional<json> WidgetHost::entry(platform::WidgetFamily family, std::string* error) {
  if (due(family)) {
    std::string problem;
    reloadTimeline(family, &problem);
    const Kept* timeline = kept(family);
    if (timeline == nullptr || timeline->entries.empty()) {
      *error = problem.empty() ? "the widget gave no entry" : problem;
      return std::nullopt;
    }
  }
  // The latest entry whose moment has come on the host's clock; before the first, the first.
  const std::vector<json>& entries = kept_.at(family).entries;
  const json* shown = &entries.front();
  for (const json& candidate : entries) {
    const auto date = dateOf(candidate);
    if (date && *date <= clock_.now()) shown = &candidate;
  }
  return *shown;
}

std::optional<WidgetProcess::Picture> WidgetHost::render(
    platform::WidgetFamily family, platform::Appearance appearance, double scale,
    const std::optional<platform::Color>& backdrop, std::string* error) {
  const auto shown = entry(family, error);
  if (!shown) return std::nullopt;
  return render(*shown, family, appearance, scale, backdrop, error);
}

std::optional<WidgetProcess::Picture> WidgetHost::render(
    const json& shown, platform::WidgetFamily family, platform::Appearance appearance, double scale,
    const std::optional<platform::Color>& backdrop, std::string* error,
    WidgetProcess::Drawing drawing) {
  WidgetProcess* process = widget(error);
  if (!process) return std::nullopt;
  auto picture = process->render(options_.kind, shown, family, appearance, scale, clock_.now(),
                                 backdrop, error, drawing);
  if (!picture) failed(error);
  return picture;
}

std::optional<json> WidgetHost::gallery(std::string* error) {
  WidgetProcess* process = widget(error);
  if (!process) return std::nullopt;
  auto reply = process->gallery(error);
  if (!reply) failed(error);
  return reply;
}

std::optional<json> WidgetHost::placeholder(platform::WidgetFamily family, std::string* error) {
  WidgetProcess* process = widget(error);
  if (!process) return std::nullopt;
  auto reply = process->entries("placeholder", options_.kind, family, error);
  if (!reply) failed(error);
  return reply;
}

std::optional<json> WidgetHost::snapshot(platform::WidgetFamily family, std::string* error) {
  WidgetProcess* process = widget(error);
  if (!process) return std::nullopt;
  auto reply = process->entries("snapshot", options_.kind, family, error);
  if (!reply) failed(error);
  return reply;
}

}  // namespace device
