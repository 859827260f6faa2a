#include "device/serve/DeviceServer.h"

#include <algorithm>

#include "device/serve/HttpServer.h"
#include "device/serve/PageFiles.h"
#include "device/serve/RouteAnswers.h"
#include "platform/ui/images/Screen.h"

namespace device {
namespace {

// The sign-in page, which keeps the key and says how to get in: it runs its own script alone, and
// may not be framed or leak its address.
void sendSignInPage(HttpResponse& response, std::string_view problem) {
  response.status = 200;
  response.setHeader("Content-Security-Policy",
                     "default-src 'none'; script-src 'self'; img-src 'self'; "
                     "frame-ancestors 'none'");
  response.setHeader("Referrer-Policy", "no-referrer");
  response.setContent(signInPage(problem), "text/html; charset=utf-8");
}

// Every answer, refusals included, is taken for what it says it is, and kept nowhere.
void markPrivate(HttpResponse& response) {
  response.setHeader("X-Content-Type-Options", "nosniff");
  response.setHeader("Cache-Control", "no-store");
}

}  // namespace

DeviceServer::DeviceServer(const platform::Environment& environment, Options options)
    : environment_(environment), options_(options) {
  // Made here, not in `start`, so a `stop` from a signal-watching thread always finds it, even
  // one that comes while the keyboard is starting (`run` then returns at once).
  HttpServer::Limits limits;
  limits.largestBody = ServerRoutes::kImageBodyLimit;
  limits.readSeconds = options_.readTimeoutSeconds;
  limits.writeSeconds = options_.writeTimeoutSeconds;
  limits.idleSeconds = std::clamp(options_.readTimeoutSeconds, 0.0, 5.0);
  limits.eventKeepAliveSeconds = options_.keepAliveSeconds;
  limits.bodyBudget = options_.bodyBudgetBytes;
  // A body waits for room no longer than its client would have had to send it.
  limits.bodyWaitSeconds = std::min(options_.bodyWaitSeconds, options_.readTimeoutSeconds);
  HttpServer::Handlers handlers;
  handlers.admit = [this](const HttpRequest& request) { return admit(request); };
  handlers.bodyLimit = [](const HttpRequest& request) {
    return RequestGate::bodyLimit(request.method, request.path);
  };
  handlers.handle = [this](const HttpRequest& request, HttpResponse& response) {
    markPrivate(response);
    handle(request, response);
  };
  handlers.refusal = [](int status, const std::string& reason) {
    HttpResponse response;
    markPrivate(response);
    refuse(response, status, reason);
    return response;
  };
  http_ = std::make_unique<HttpServer>(limits, std::move(handlers));
}

DeviceServer::~DeviceServer() {
  stop();
  // Before the server's workers are waited for: one may be waiting on a keyboard that does not
  // answer (stopped by a signal), which would hold the device's end up for as long as it waits.
  if (keyboard_) keyboard_->stop();
  if (widgets_) widgets_->stop();
  http_.reset();
  watch_.reset();
  keyboard_.reset();
}

std::string DeviceServer::url() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/";
}

std::string DeviceServer::signInUrl() const { return url() + "signin#key=" + token_; }

bool DeviceServer::start(std::string* error) {
  if (!http_->listen(options_.port, error)) return false;
  port_ = http_->port();
  token_ = environment_.uuids->next().uuidString();
  gate_ = std::make_unique<RequestGate>(port_, token_);
  scale_ = platform::Screen::fromDeviceSettings(*environment_.fs, environment_.deviceRoot).scale();

  keyboard_ = std::make_unique<PhoneKeyboard>(
      environment_, events_, std::min(options_.keyboardScale, scale_));
  if (!keyboard_->start(error)) return false;
  settingsRoutes_ =
      std::make_unique<SettingsRoutes>(environment_, deviceMutex_, events_, *keyboard_);
  storeRoutes_ = std::make_unique<StoreRoutes>(environment_, deviceMutex_, events_, *keyboard_);
  pasteboardRoutes_ = std::make_unique<PasteboardRoutes>(environment_, deviceMutex_, events_);
  WidgetHost::Options widgetOptions;
  widgetOptions.report = [this](const std::string& line) {
    events_.publish("process", {{"extension", "widget"}, {"state", "stopped"}, {"reason", line}});
  };
  widgets_ = std::make_unique<WidgetHost>(environment_, *environment_.clock, widgetOptions);
  DeviceWatcher::Sources sources;
  sources.indexStatus = [this] { return storeRoutes_->indexStatus(); };
  sources.pasteboardStatus = [this] { return pasteboardRoutes_->pasteboardStatus(); };
  sources.nextReload = [this] { return widgetRoutes_->nextWidgetReload(); };
  watch_ = std::make_unique<DeviceWatcher>(*environment_.clock, events_, std::move(sources));
  // Before the watcher's first look, which asks the widget's routes when it next reloads.
  widgetRoutes_ = std::make_unique<WidgetRoutes>(*widgets_, *keyboard_, *watch_, scale_);
  keyboardRoutes_ = std::make_unique<KeyboardRoutes>(*keyboard_, events_, *watch_);
  watch_->check();
  watch_->start();
  return true;
}

void DeviceServer::run() {
  http_->run();
}

void DeviceServer::stop() {
  events_.close();
  if (http_) http_->stop();
}

std::optional<HttpResponse> DeviceServer::admit(const HttpRequest& request) const {
  RequestGate::Request asked;
  asked.method = request.method;
  asked.path = request.path;
  asked.host = request.header("Host");
  asked.origin = request.header("Origin");
  asked.tokenHeader = request.header("X-Tandrel-Token");
  const auto tokenQuery = request.param("token");
  if (tokenQuery) asked.tokenQuery = *tokenQuery;
  asked.contentLength = request.header("Content-Length");
  const RequestGate::Verdict verdict = gate_->check(asked);
  if (verdict.allowed()) return std::nullopt;
  HttpResponse response;
  markPrivate(response);
  refuse(response, verdict.status, verdict.reason);
  return response;
}

void DeviceServer::handle(const HttpRequest& request, HttpResponse& response) {
  // The gate let only a known route through.
  const ServerRoute* route = ServerRoutes::find(request.method, request.path);
  if (!route) return refuse(response, 404, "not found");
  // A body sent in chunks was measured as it came; this holds the rest to the same bound.
  if (request.body.size() > route->bodyLimit) return refuse(response, 413, "body too large");
  switch (route->name) {
    case RouteName::signIn: return signIn(request, response);
    case RouteName::page: return servePage(response);
    case RouteName::pageFile: return servePageFile(request, response);
    case RouteName::events: return serveEvents(request, response);
    case RouteName::keyboardPicture: return keyboardRoutes_->keyboardPicture(response);
    case RouteName::showPasteboard: return pasteboardRoutes_->showPasteboard(response);
    case RouteName::listStore: return storeRoutes_->listStore(request, response);
    case RouteName::showSettings: return settingsRoutes_->showSettings(response);
    case RouteName::thumbnail:
      return storeRoutes_->thumbnail(ServerRoutes::segment(*route, request.path), response);
    case RouteName::widgetPicture:
      return widgetRoutes_->widgetPicture(ServerRoutes::segment(*route, request.path), response);
    case RouteName::keyboardTree: return keyboardRoutes_->showKeyboardTree(response);
    case RouteName::widgetEntry:
      return widgetRoutes_->showWidgetEntry(ServerRoutes::segment(*route, request.path), response);
    case RouteName::touch: return keyboardRoutes_->touch(request, response);
    case RouteName::configureKeyboard:
      return keyboardRoutes_->configureKeyboard(request, response);
    case RouteName::editField: return keyboardRoutes_->editField(request, response);
    case RouteName::copyText: return pasteboardRoutes_->copyText(request, response);
    case RouteName::copyImage: return pasteboardRoutes_->copyImage(request, response);
    case RouteName::writeSettings: return settingsRoutes_->writeSettings(request, response);
    case RouteName::refreshWidgets: return widgetRoutes_->refreshWidgets(request, response);
    case RouteName::useClip: return storeRoutes_->useClip(request, response);
  }
}

void DeviceServer::servePage(HttpResponse& response) {
  // Pictures are fetched with the key and shown from memory (blob:), as an <img> cannot send it.
  response.setHeader("Content-Security-Policy",
                     "default-src 'none'; script-src 'self'; style-src 'self'; "
                     "img-src 'self' blob:; connect-src 'self'; frame-ancestors 'none'");
  response.setHeader("Referrer-Policy", "no-referrer");
  response.setContent(embeddedIndexPage(scale_), "text/html; charset=utf-8");
}

void DeviceServer::signIn(const HttpRequest& request, HttpResponse& response) {
  // The key comes in the address's fragment, which never reaches the server: what a request
  // carries is only ever a sign that the page went wrong, and is never compared with the key.
  if (request.param("refused")) {
    return sendSignInPage(response,
                          "The key this browser had is not this run's: each run of serve has a "
                          "key of its own.");
  }
  if (request.param("key")) {
    return sendSignInPage(response,
                          "That address is not the one this run printed: its key follows a #.");
  }
  sendSignInPage(response, "");
}

namespace {

// A page's event stream: what the channel sends its subscriber, until the page goes.
class PageEventStream final : public HttpEventSource {
 public:
  explicit PageEventStream(PageEvents& channel)
      : channel_(channel), subscriber_(channel.subscribe()) {}
  ~PageEventStream() override { channel_.unsubscribe(subscriber_); }
  void listen(std::function<void()> wake) override {
    channel_.listen(*subscriber_, std::move(wake));
  }
  std::optional<std::string> take() override { return channel_.take(*subscriber_); }

 private:
  PageEvents& channel_;
  std::shared_ptr<PageEvents::Subscriber> subscriber_;
};

}  // namespace

void DeviceServer::serveEvents(const HttpRequest&, HttpResponse& response) {
  response.events = std::make_shared<PageEventStream>(events_);
  // A page that connects learns where things stand before it hears of changes.
  response.body = PageEvents::format("field", keyboard_->fieldState());
  response.setHeader("Content-Type", "text/event-stream");
  response.setHeader("X-Accel-Buffering", "no");
}

void DeviceServer::servePageFile(const HttpRequest& request, HttpResponse& response) {
  const auto file = pageFile(request.path);
  if (!file) return refuse(response, 404, "not found");
  response.setContent(std::string(file->bytes), std::string(file->contentType));
}

}  // namespace device
