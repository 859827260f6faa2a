#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>

#include "device/host/WidgetHost.h"
#include "device/serve/DeviceWatcher.h"
#include "device/serve/HttpServer.h"
#include "device/serve/PhoneKeyboard.h"
#include "platform/foundation/Date.h"

namespace device {

// The server's routes for the home screen's widget: each family's picture and entry, and a
// refresh, with the widget host's turn they share.
class WidgetRoutes {
 public:
  // `scale` is the device's, which the widget is drawn at.
  WidgetRoutes(WidgetHost& widgets, PhoneKeyboard& keyboard, DeviceWatcher& watch, double scale)
      : widgets_(widgets), keyboard_(keyboard), watch_(watch), scale_(scale) {}

  void refreshWidgets(const HttpRequest& request, HttpResponse& response);
  void widgetPicture(const std::string& familyName, HttpResponse& response);
  void showWidgetEntry(const std::string& familyName, HttpResponse& response);
  // The earliest reload any family's timeline asked for, for the watcher.
  std::optional<platform::Date> nextWidgetReload();

 private:
  // The widget host's turn: owned, or not when the widget is busy and enough requests already
  // wait on it (the caller answers 503 then).
  std::unique_lock<std::mutex> widgetTurn();

  WidgetHost& widgets_;
  PhoneKeyboard& keyboard_;
  DeviceWatcher& watch_;
  double scale_;
  // The widget answers one request at a time, and a stuck one holds its turn until its reply
  // timeout or the device's stop: so few wait for it that most of the server's workers are always
  // free for the keyboard and the rest of the page.
  std::mutex widgetMutex_;
  std::atomic<int> widgetWaiting_{0};
};

}  // namespace device
