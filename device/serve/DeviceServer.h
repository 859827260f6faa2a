#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "device/host/WidgetHost.h"
#include "device/serve/DeviceWatcher.h"
#include "device/serve/HttpServer.h"
#include "device/serve/KeyboardRoutes.h"
#include "device/serve/PageEvents.h"
#include "device/serve/PasteboardRoutes.h"
#include "device/serve/PhoneKeyboard.h"
#include "device/serve/RequestGate.h"
#include "device/serve/SettingsRoutes.h"
#include "device/serve/StoreRoutes.h"
#include "device/serve/WidgetRoutes.h"
#include "platform/foundation/Environment.h"

namespace device {

// `tandrel-device serve`: the phone as an HTTP server on the loopback address, for a browser page.
// It runs the keyboard (on the wall clock, shown for the device's text field) and the widget host,
// and serves the routes of ServerRoutes (`tandrel-device serve --routes` lists them).
//
// Every request passes the RequestGate first (every route but the sign-in page and the page's own
// files needs the run's secret, by header); POSTs answer JSON ({"error": ...} on failure).
class DeviceServer {
 public:
  static constexpr int kDefaultPort = 8390;

  struct Options {
    // 0: any free port.
    int port = kDefaultPort;
    // How long a client may take to send its request, or to take a response.
    double readTimeoutSeconds = 10;
    double writeTimeoutSeconds = 10;
    // The keyboard's picture is drawn after every touch, so its size is what a touch waits for:
    // at 2 pixels a point it takes under half the time of the phone's 3, and a page shows it 390
    // CSS pixels wide, which most screens draw with 1 or 2 pixels each. At most the device's
    // own scale is used.
    double keyboardScale = 2;
    // How long an event stream stays silent before it sends a comment, so a proxy or a browser
    // between never takes it for dead.
    double keepAliveSeconds = 15;
    // What every body being read or handled may hold together, and how long one waits for room
    // before it is told to come back, at most the read timeout (HttpServer::Limits says why).
    std::uint64_t bodyBudgetBytes = HttpServer::Limits{}.bodyBudget;
    double bodyWaitSeconds = HttpServer::Limits{}.bodyWaitSeconds;
  };

  DeviceServer(const platform::Environment& environment, Options options);
  ~DeviceServer();
  DeviceServer(const DeviceServer&) = delete;
  DeviceServer& operator=(const DeviceServer&) = delete;

  // Binds 127.0.0.1 and starts the keyboard; false, with `*error` one line saying why, when the
  // port is taken or the keyboard cannot start.
  bool start(std::string* error);
  // Serves until `stop`.
  void run();
  // Safe from any thread and from a signal-watching thread.
  void stop();

  int port() const { return port_; }
  const std::string& token() const { return token_; }
  // The server's address, and the one that signs its owner in (with the run's secret in its
  // fragment, which the browser never sends).
  std::string url() const;
  std::string signInUrl() const;

  PhoneKeyboard& keyboard() { return *keyboard_; }
  const HttpServer& http() const { return *http_; }
  PageEvents& events() { return events_; }

 private:
  // Runs the gate on a request's head: the answer that refuses it, or none to let it through.
  std::optional<HttpResponse> admit(const HttpRequest& request) const;
  // Answers a request the gate let through (on one of the server's worker threads).
  void handle(const HttpRequest& request, HttpResponse& response);
  void signIn(const HttpRequest& request, HttpResponse& response);
  void serveEvents(const HttpRequest& request, HttpResponse& response);
  void servePage(HttpResponse& response);
  void servePageFile(const HttpRequest& request, HttpResponse& response);

  const platform::Environment& environment_;
  Options options_;
  int port_ = 0;
  std::string token_;
  std::unique_ptr<RequestGate> gate_;
  PageEvents events_;
  std::unique_ptr<PhoneKeyboard> keyboard_;
  // The pasteboard, the store and the settings are files every process of the device shares;
  // the server's own threads take turns with them.
  std::mutex deviceMutex_;
  std::unique_ptr<WidgetHost> widgets_;
  std::unique_ptr<DeviceWatcher> watch_;
  // The device's scale, which the widget is drawn at.
  double scale_ = 3;
  // Each group of routes with what its handlers use, made once the keyboard has started.
  std::unique_ptr<KeyboardRoutes> keyboardRoutes_;
  std::unique_ptr<SettingsRoutes> settingsRoutes_;
  std::unique_ptr<StoreRoutes> storeRoutes_;
  std::unique_ptr<PasteboardRoutes> pasteboardRoutes_;
  std::unique_ptr<WidgetRoutes> widgetRoutes_;
  // Last, so it is gone (its workers joined) before anything its handlers use.
  std::unique_ptr<HttpServer> http_;
};

}  // namespace device
