#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "device/serve/HttpServer.h"
#include "device/serve/PageEvents.h"
#include "device/serve/PhoneKeyboard.h"
#include "platform/foundation/Environment.h"

namespace device {

// The server's routes for the clipboard store: a page of the history, a clip's thumbnail, and a
// clip used as a touch in the strip uses it.
class StoreRoutes {
 public:
  // `deviceMutex` is the server's turn at the files the device's processes share.
  StoreRoutes(const platform::Environment& environment, std::mutex& deviceMutex, PageEvents& events,
              PhoneKeyboard& keyboard)
      : environment_(environment),
        deviceMutex_(deviceMutex),
        events_(events),
        keyboard_(keyboard) {}

  void listStore(const HttpRequest& request, HttpResponse& response);
  void thumbnail(const std::string& clipID, HttpResponse& response);
  void useClip(const HttpRequest& request, HttpResponse& response);
  // The store's index as the file system sees it, for the watcher; none until it exists.
  std::optional<platform::FileStatus> indexStatus();

 private:
  const platform::Environment& environment_;
  std::mutex& deviceMutex_;
  PageEvents& events_;
  PhoneKeyboard& keyboard_;
  std::optional<platform::Path> indexPath_;
};

}  // namespace device
