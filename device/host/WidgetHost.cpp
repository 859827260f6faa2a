#include "device/host/WidgetHost.h"

namespace device {
using nlohmann::json;

namespace {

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
  if (widget_) return widget_.get();
  widget_ = WidgetProcess::launch(environment_, error, options_.launch, options_.executable,
                                  options_.replyTimeoutSeconds);
  if (widget_) ++launches_;
  return widget_.get();
}

void WidgetHost::failed(const std::string& error) {
  if (!widget_ || widget_->lastFailure() == WidgetProcess::Failure::refused) return;
  if (options_.report) options_.report("widget " + options_.kind + ": " + error);
  // A hung widget is killed once its grace period is over; a crashed one is only collected.
  widget_->process().terminate();
  widget_.reset();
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
    failed(*error);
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
  if (!picture) failed(*error);
  return picture;
}

std::optional<json> WidgetHost::gallery(std::string* error) {
  WidgetProcess* process = widget(error);
  if (!process) return std::nullopt;
  auto reply = process->gallery(error);
  if (!reply) failed(*error);
  return reply;
}

std::optional<json> WidgetHost::placeholder(platform::WidgetFamily family, std::string* error) {
  WidgetProcess* process = widget(error);
  if (!process) return std::nullopt;
  auto reply = process->entries("placeholder", options_.kind, family, error);
  if (!reply) failed(*error);
  return reply;
}

std::optional<json> WidgetHost::snapshot(platform::WidgetFamily family, std::string* error) {
  WidgetProcess* process = widget(error);
  if (!process) return std::nullopt;
  auto reply = process->entries("snapshot", options_.kind, family, error);
  if (!reply) failed(*error);
  return reply;
}

}  // namespace device
