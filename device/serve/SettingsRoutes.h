#pragma once

#include <mutex>

#include "device/serve/HttpServer.h"
#include "device/serve/PageEvents.h"
#include "device/serve/PhoneKeyboard.h"
#include "platform/foundation/Environment.h"

namespace device {

// The server's routes for the keyboard's settings in the App Group's defaults: each setting with
// its value, and a set of them written at once.
class SettingsRoutes {
 public:
  // `deviceMutex` is the server's turn at the files the device's processes share.
  SettingsRoutes(const platform::Environment& environment, std::mutex& deviceMutex,
                 PageEvents& events, PhoneKeyboard& keyboard)
      : environment_(environment),
        deviceMutex_(deviceMutex),
        events_(events),
        keyboard_(keyboard) {}

  void showSettings(HttpResponse& response);
  void writeSettings(const HttpRequest& request, HttpResponse& response);

 private:
  const platform::Environment& environment_;
  std::mutex& deviceMutex_;
  PageEvents& events_;
  PhoneKeyboard& keyboard_;
};

}  // namespace device
