#pragma once

#include "device/serve/DeviceWatcher.h"
#include "device/serve/HttpServer.h"
#include "device/serve/PageEvents.h"
#include "device/serve/PhoneKeyboard.h"

namespace device {

// The server's routes for the keyboard and its text field: its picture and view tree, a finger's
// touches, the moment's traits, and the field edited as a person would.
class KeyboardRoutes {
 public:
  KeyboardRoutes(PhoneKeyboard& keyboard, PageEvents& events, DeviceWatcher& watch)
      : keyboard_(keyboard), events_(events), watch_(watch) {}

  void keyboardPicture(HttpResponse& response);
  void showKeyboardTree(HttpResponse& response);
  void touch(const HttpRequest& request, HttpResponse& response);
  void configureKeyboard(const HttpRequest& request, HttpResponse& response);
  void editField(const HttpRequest& request, HttpResponse& response);

 private:
  PhoneKeyboard& keyboard_;
  PageEvents& events_;
  DeviceWatcher& watch_;
};

}  // namespace device
