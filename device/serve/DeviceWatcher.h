#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "device/serve/PageEvents.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/FileSystem.h"

namespace device {

// What the served phone notices on its own, with no request to tell it: the store changed (the
// keyboard's or the widget's process captured a copy), the pasteboard changed (the keyboard put a
// clip back), a widget timeline's reload date passed, or enough time went by for the widget's
// relative dates to read differently. Each is published on the channel so the pages fetch again:
//
//   store {}                       the index file is another file, or was changed
//   pasteboard {}                  the pasteboard's file is another file, or was changed
//   widget {version, families}     the widget's pictures may differ from the last ones fetched
//
// The checks run on the watcher's own thread, only while a page listens.
class DeviceWatcher {
 public:
  struct Sources {
    // The index file's status now; none while there is no index.
    std::function<std::optional<platform::FileStatus>()> indexStatus;
    // The pasteboard file's status now; none while nothing was ever copied. Its status, not its
    // change count: a picture on the pasteboard is megabytes, looked at twice a second.
    std::function<std::optional<platform::FileStatus>()> pasteboardStatus;
    // The earliest reload date of the widget's kept timelines; none while there is none.
    std::function<std::optional<platform::Date>()> nextReload;
  };

  static constexpr double kCheckSeconds = 0.5;
  // The widget's relative dates count whole minutes from each clip's own time, so a picture may
  // change at any moment: this is how late a home screen may be to show it.
  static constexpr double kRelativeDateSeconds = 10;

  DeviceWatcher(const platform::Clock& clock, PageEvents& events, Sources sources);
  ~DeviceWatcher();
  DeviceWatcher(const DeviceWatcher&) = delete;
  DeviceWatcher& operator=(const DeviceWatcher&) = delete;

  // Checks every kCheckSeconds of real time until `stop`.
  void start();
  void stop();

  // One pass of the checks. The first pass only notes where the store stands.
  void check();
  // Announces new widget pictures now (after a refresh, or another appearance).
  void widgetChanged();

 private:
  const platform::Clock& clock_;
  PageEvents& events_;
  Sources sources_;

  // A file looked at on every check, and the event its change is announced by.
  struct WatchedFile {
    const char* event;
    bool noted = false;
    std::optional<platform::FileStatus> last;
  };
  // Publishes the file's event when `now` is not what it was at the last look; the first look only
  // notes it.
  void look(WatchedFile& file, const std::optional<platform::FileStatus>& now);

  // Only `check` touches these.
  WatchedFile index_{"store", false, std::nullopt};
  WatchedFile pasteboard_{"pasteboard", false, std::nullopt};
  std::optional<platform::Date> announcedReload_;

  std::mutex mutex_;
  std::condition_variable stopping_;
  bool stopped_ = false;
  std::uint64_t widgetVersion_ = 0;
  double lastWidgetAnnouncement_ = 0;
  std::thread thread_;
};

}  // namespace device
