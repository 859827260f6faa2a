/*
 * Polls the sources on one thread and turns differences from the previous pass into page events. A
 * due widget change goes out through the same call outside code uses to announce one. The mutex
 * guards the stop flag, the widget version and the last announcement's time, which those callers
 * share with the thread.
 */
#include "device/serve/DeviceWatcher.h"

#include <chrono>
#include <nlohmann/json.hpp>

#include "platform/widgets/WidgetFamily.h"

namespace device {

DeviceWatcher::DeviceWatcher(const platform::Clock& clock, PageEvents& events, Sources sources)
    : clock_(clock),
      events_(events),
      sources_(std::move(sources)),
      lastWidgetAnnouncement_(clock.now().sinceReferenceDate) {}

DeviceWatcher::~DeviceWatcher() {
  stop();
}

void DeviceWatcher::start() {
  thread_ = std::thread([this] {
    std::unique_lock lock(mutex_);
    while (!stopped_) {
      // Released for the pass, because check and widgetChanged lock this same non-recursive mutex.
      lock.unlock();
      if (events_.subscriberCount() > 0) check();
      lock.lock();
      stopping_.wait_for(lock, std::chrono::duration<double>(kCheckSeconds),
                         [this] { return stopped_; });
    }
  });
}

void DeviceWatcher::stop() {
  {
    const std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  stopping_.notify_all();
  // Not joinable when never started or already stopped, so the destructor may repeat an explicit
  // stop.
  if (thread_.joinable()) thread_.join();
}

void DeviceWatcher::look(WatchedFile& file, const std::optional<platform::FileStatus>& now) {
  // A file appearing or vanishing counts as a change; absent both times does not.
  const bool changed =
      now.has_value() != file.last.has_value() || (now && !now->sameFileAs(*file.last));
  if (file.noted && changed) events_.publish(file.event, nlohmann::json::object());
  file.noted = true;
  file.last = now;
}

void DeviceWatcher::check() {
  look(index_, sources_.indexStatus());
  if (sources_.pasteboardStatus) look(pasteboard_, sources_.pasteboardStatus());

  const double now = clock_.now().sinceReferenceDate;
  const auto reload = sources_.nextReload();
  // Each reload date is announced once: after 100 is announced, passes stay quiet until the source
  // gives another, say 160, and that passes.
  const bool reloadPassed =
      reload && reload->sinceReferenceDate <= now && reload != announcedReload_;
  if (reloadPassed) announcedReload_ = reload;
  double last = 0;
  {
    const std::lock_guard lock(mutex_);
    last = lastWidgetAnnouncement_;
  }
  if (reloadPassed || now - last >= kRelativeDateSeconds) widgetChanged();
}

void DeviceWatcher::widgetChanged() {
  std::uint64_t version = 0;
  {
    const std::lock_guard lock(mutex_);
    version = ++widgetVersion_;
    // Restarts the ten-second count, so an announcement at 50 puts the next periodic one at 60 or
    // later.
    lastWidgetAnnouncement_ = clock_.now().sinceReferenceDate;
  }
  nlohmann::json families = nlohmann::json::array();
  for (const auto family : platform::kAllWidgetFamilies) {
    families.push_back(platform::rawValue(family));
  }
  events_.publish("widget", {{"version", version}, {"families", families}});
}

}  // namespace device
