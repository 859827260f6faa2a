#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "device/actions/PasteboardPictureCheck.h"
#include "device/serve/HttpServer.h"
#include "device/serve/PageEvents.h"
#include "platform/foundation/Environment.h"

namespace device {

// The server's routes for the device's general pasteboard: what is on it (and why a picture on it
// will not be recorded), and a text or a picture copied onto it from the page.
class PasteboardRoutes {
 public:
  // `deviceMutex` is the server's turn at the files the device's processes share.
  PasteboardRoutes(const platform::Environment& environment, std::mutex& deviceMutex,
                   PageEvents& events)
      : environment_(environment), deviceMutex_(deviceMutex), events_(events) {}

  void copyText(const HttpRequest& request, HttpResponse& response);
  void copyImage(const HttpRequest& request, HttpResponse& response);
  void showPasteboard(HttpResponse& response);
  // The pasteboard's file as the file system sees it, for the watcher.
  std::optional<platform::FileStatus> pasteboardStatus();

 private:
  std::optional<std::string> pictureNotRecorded();

  const platform::Environment& environment_;
  std::mutex& deviceMutex_;
  PageEvents& events_;
  // What the keyboard will make of the picture on the pasteboard, judged once for each copy (a
  // large picture takes a while to stream through), one judgement at a time.
  std::mutex pictureCheckMutex_;
  std::optional<PasteboardPictureCheck::Verdict> pictureVerdict_;
};

}  // namespace device
