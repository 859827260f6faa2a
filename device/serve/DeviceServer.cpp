#include "device/serve/DeviceServer.h"

#include <algorithm>
#include <limits>
#include <thread>

#include "TandrelKeyboard/KeyboardSettingKeys.h"
#include "device/actions/FieldTypeText.h"
#include "device/actions/ParseNumber.h"
#include "device/actions/PasteboardActions.h"
#include "device/actions/PasteboardPictureCheck.h"
#include "device/serve/ClipSearch.h"
#include "device/serve/HttpServer.h"
#include "device/serve/JsonBody.h"
#include "device/serve/PageFiles.h"
#include "platform/foundation/AppGroupContainers.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/images/Image.h"
#include "platform/ui/images/PictureRows.h"
#include "platform/ui/images/Screen.h"
#include "platform/ui/pasteboard/PasteboardStream.h"
#include "platform/widgets/WidgetFamily.h"
#include "store/AppGroup.h"
#include "store/ClipFiles.h"
#include "store/ClipItemCoding.h"
#include "store/ClipboardStore.h"
#include "store/NewestDigest.h"
#include "store/StoreOutcome.h"

namespace device {
namespace {

using nlohmann::json;

// Thumbnails are small JPEGs; anything near this is not one the store wrote.
constexpr std::uint64_t kLargestThumbnail = 8 * 1024 * 1024;
constexpr int kDefaultClipLimit = 100;
constexpr int kLargestClipLimit = 1000;
// What a clip used from the store panel may put back on the pasteboard: a screenshot is a few MiB.
constexpr std::uint64_t kLargestPayload = std::uint64_t{100} << 20;
// Pictures copied through the page: those a capture takes, refused from the header past them.
constexpr std::uint64_t kLargestCopiedPixels = platform::PictureRows::kMaxPixels;

void answer(HttpResponse& response, int status, const json& body) {
  response.status = status;
  response.setContent(body.dump(-1, ' ', false, json::error_handler_t::replace),
                      "application/json");
}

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

void refuse(HttpResponse& response, int status, const std::string& reason) {
  answer(response, status, {{"error", reason}});
}

// How many requests may wait for the widget's turn behind the one it is answering: a page redraws
// its widget with five at once (four families and the shown entry), each answered in tens of
// milliseconds. Past that the widget is stuck or flooded, and a prompt "busy" beats a worker held
// for a reply timeout: of the server's eight workers, three stay free for the keyboard's touches
// and the rest of the page however stuck the widget is.
constexpr int kWidgetWaiters = 4;

void widgetBusy(HttpResponse& response) {
  refuse(response, 503, "the widget is busy; try again in a moment");
  response.setHeader("Retry-After", "1");
}

// Every answer, refusals included, is taken for what it says it is, and kept nowhere.
void markPrivate(HttpResponse& response) {
  response.setHeader("X-Content-Type-Options", "nosniff");
  response.setHeader("Cache-Control", "no-store");
}

json settingValue(const platform::UserDefaults::Value& value) {
  if (const auto* flag = std::get_if<bool>(&value)) return *flag;
  if (const auto* number = std::get_if<double>(&value)) return *number;
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  return nullptr;
}

JsonBody::Kind settingKind(const keyboard::KeyboardSettingKey& key) {
  switch (key.kind) {
    case keyboard::KeyboardSettingKey::Kind::boolean:
      return JsonBody::Kind::boolean;
    case keyboard::KeyboardSettingKey::Kind::number:
      return JsonBody::Kind::number;
    case keyboard::KeyboardSettingKey::Kind::string:
      break;
  }
  return JsonBody::Kind::string;
}

json settingFallback(const keyboard::KeyboardSettingKey& key) {
  return std::visit([](const auto& value) { return json(value); }, key.fallback);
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
  WidgetHost::Options widgetOptions;
  widgetOptions.report = [this](const std::string& line) {
    events_.publish("process", {{"extension", "widget"}, {"state", "stopped"}, {"reason", line}});
  };
  widgets_ = std::make_unique<WidgetHost>(environment_, *environment_.clock, widgetOptions);
  watch_ =
      std::make_unique<DeviceWatcher>(*environment_.clock, events_,
                                    DeviceWatcher::Sources{[this] { return indexStatus(); },
                                                           [this] { return pasteboardStatus(); },
                                                           [this] { return nextWidgetReload(); }});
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

namespace {

// The part of `path` after `prefix` and before `suffix`, when it has that shape and the part is
// one non-empty segment.
}  // namespace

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
    case RouteName::keyboardPicture: return keyboardPicture(response);
    case RouteName::showPasteboard: return showPasteboard(response);
    case RouteName::listStore: return listStore(request, response);
    case RouteName::showSettings: return showSettings(response);
    case RouteName::thumbnail:
      return thumbnail(ServerRoutes::segment(*route, request.path), response);
    case RouteName::widgetPicture:
      return widgetPicture(ServerRoutes::segment(*route, request.path), response);
    case RouteName::keyboardTree: return showKeyboardTree(response);
    case RouteName::widgetEntry:
      return showWidgetEntry(ServerRoutes::segment(*route, request.path), response);
    case RouteName::touch: return touch(request, response);
    case RouteName::configureKeyboard: return configureKeyboard(request, response);
    case RouteName::editField: return editField(request, response);
    case RouteName::copyText: return copyText(request, response);
    case RouteName::copyImage: return copyImage(request, response);
    case RouteName::writeSettings: return writeSettings(request, response);
    case RouteName::refreshWidgets: return refreshWidgets(request, response);
    case RouteName::useClip: return useClip(request, response);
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

void DeviceServer::keyboardPicture(HttpResponse& response) {
  std::string error;
  const auto picture = keyboard_->picture(&error);
  if (!picture) return refuse(response, 503, error);
  response.setContent(*picture->png, "image/png");
}

void DeviceServer::touch(const HttpRequest& request, HttpResponse& response) {
  std::string error;
  const auto body = JsonBody::parse(request.body,
                                    {{"phase", JsonBody::Kind::string, true},
                                     {"x", JsonBody::Kind::number, true},
                                     {"y", JsonBody::Kind::number, true}},
                                    &error);
  if (!body) return refuse(response, 400, error);
  const std::string phase = (*body)["phase"];
  if (phase != "began" && phase != "moved" && phase != "ended" && phase != "cancelled") {
    return refuse(response, 400, "phase must be began, moved, ended or cancelled");
  }
  if (!keyboard_->touch(phase, (*body)["x"], (*body)["y"], &error)) {
    return refuse(response, 503, error);
  }
  answer(response, 200, {{"ok", true}});
}

void DeviceServer::editField(const HttpRequest& request, HttpResponse& response) {
  std::string error;
  const auto body = JsonBody::parse(request.body,
                                    {{"text", JsonBody::Kind::string},
                                     {"selectionStart", JsonBody::Kind::number},
                                     {"selectionEnd", JsonBody::Kind::number}},
                                    &error);
  if (!body) return refuse(response, 400, error);
  std::optional<std::string> text;
  if (body->contains("text")) text = (*body)["text"].get<std::string>();
  std::optional<std::pair<std::size_t, std::size_t>> selection;
  if (body->contains("selectionStart") || body->contains("selectionEnd")) {
    const auto place = [&](const char* name) -> std::optional<std::size_t> {
      const double value = body->value(name, -1.0);
      // A browser's offsets are whole and at most its field's length.
      if (value < 0 || value > 1e9 || value != static_cast<double>(static_cast<std::size_t>(value))) {
        return std::nullopt;
      }
      return static_cast<std::size_t>(value);
    };
    const auto start = place("selectionStart");
    const auto end = place("selectionEnd");
    if (!start || !end) {
      return refuse(response, 400, "selectionStart and selectionEnd must both be whole numbers");
    }
    selection = {{*start, *end}};
  }
  if (!text && !selection) return refuse(response, 400, "nothing to change: text or a selection");
  keyboard_->editField(text, selection);
  answer(response, 200, keyboard_->fieldState());
}

void DeviceServer::refreshWidgets(const HttpRequest& request, HttpResponse& response) {
  std::string error;
  if (!request.body.empty() && !JsonBody::parse(request.body, {}, &error)) {
    return refuse(response, 400, error);
  }
  {
    const auto turn = widgetTurn();
    if (!turn.owns_lock()) return widgetBusy(response);
    widgets_->refresh();
  }
  watch_->widgetChanged();
  answer(response, 200, {{"ok", true}});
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

void DeviceServer::configureKeyboard(const HttpRequest& request, HttpResponse& response) {
  std::string error;
  const auto body = JsonBody::parse(request.body,
                                    {{"shown", JsonBody::Kind::boolean},
                                     {"fullAccess", JsonBody::Kind::boolean},
                                     {"appearance", JsonBody::Kind::string},
                                     {"fieldType", JsonBody::Kind::string}},
                                    &error);
  if (!body) return refuse(response, 400, error);
  PhoneKeyboard::State state = keyboard_->state();
  if (body->contains("shown")) state.shown = (*body)["shown"];
  if (body->contains("fullAccess")) state.fullAccess = (*body)["fullAccess"];
  if (body->contains("appearance")) {
    const auto appearance = platform::appearanceNamed((*body)["appearance"].get<std::string>());
    if (!appearance) return refuse(response, 400, "appearance must be light or dark");
    state.appearance = *appearance;
  }
  if (body->contains("fieldType")) {
    const auto type = fieldTypeFromText((*body)["fieldType"].get<std::string>());
    if (!type) return refuse(response, 400, "unknown field type");
    state.fieldType = *type;
  }
  const bool otherAppearance = state.appearance != keyboard_->state().appearance;
  if (!keyboard_->configure(state, &error)) return refuse(response, 503, error);
  // The widget is drawn in the phone's appearance too.
  if (otherAppearance) watch_->widgetChanged();
  const json now = {
      {"shown", state.shown},
      {"fullAccess", state.fullAccess},
      {"appearance", platform::appearanceName(state.appearance)},
      {"fieldType",
       state.fieldType ? json(static_cast<std::int64_t>(*state.fieldType)) : json("none")}};
  // Every other open page shows the same phone.
  events_.publish("keyboardState", now);
  answer(response, 200, now);
}

void DeviceServer::copyText(const HttpRequest& request, HttpResponse& response) {
  std::string error;
  const auto body = JsonBody::parse(request.body,
                                    {{"text", JsonBody::Kind::string, true},
                                     {"concealed", JsonBody::Kind::boolean},
                                     {"transient", JsonBody::Kind::boolean}},
                                    &error);
  if (!body) return refuse(response, 400, error);
  const bool concealed = body->value("concealed", false);
  const bool transient = body->value("transient", false);
  if (concealed && transient)
    return refuse(response, 400, "give at most one of concealed and transient");
  const auto marker = concealed   ? PasteboardActions::Marker::concealed
                      : transient ? PasteboardActions::Marker::transient
                                  : PasteboardActions::Marker::none;
  std::optional<std::int64_t> copied;
  {
    const std::lock_guard lock(deviceMutex_);
    copied = PasteboardActions::copyText((*body)["text"], marker);
  }
  if (!copied) return refuse(response, 500, "cannot write the pasteboard");
  const std::int64_t changeCount = *copied;
  events_.publish("pasteboard", {{"changeCount", changeCount}});
  answer(response, 200, {{"changeCount", changeCount}});
}

void DeviceServer::copyImage(const HttpRequest& request, HttpResponse& response) {
  const std::string& data = request.body;
  const auto type = PasteboardActions::imageType(data);
  if (!type) {
    return refuse(response, 415,
                  "it is not a picture the store can read (only PNG and JPEG are)");
  }
  // Checked a band at a time, as capture reads it, and by the same bound from the header.
  platform::PictureRows::Refusal refusal{};
  if (!platform::PictureRows::decodesWhole(platform::PictureRows::bytes(data),
                                           kLargestCopiedPixels, &refusal)) {
    return refuse(response, 422, std::string(PasteboardPictureCheck::reason(refusal)));
  }
  std::optional<std::int64_t> copied;
  {
    const std::lock_guard lock(deviceMutex_);
    copied = PasteboardActions::copyData(data, *type);
  }
  if (!copied) return refuse(response, 500, "cannot write the pasteboard");
  const std::int64_t changeCount = *copied;
  events_.publish("pasteboard", {{"changeCount", changeCount}});
  answer(response, 200, {{"changeCount", changeCount}});
}

void DeviceServer::showPasteboard(HttpResponse& response) {
  // The same view `pasteboard show --json` prints, concealed texts left out alike, and why a
  // picture on it will not be recorded: the keyboard's capture says nothing, so the page would
  // show a picture that never reaches the strip or the store.
  std::string shown;
  {
    const std::lock_guard lock(deviceMutex_);
    shown = PasteboardActions::describeJSON();
  }
  if (const auto notRecorded = pictureNotRecorded()) {
    json board = json::parse(shown, nullptr, false);
    if (board.is_object()) {
      board["notRecorded"] = *notRecorded;
      shown = board.dump(-1, ' ', false, json::error_handler_t::replace);
    }
  }
  response.setContent(std::move(shown) + "\n", "application/json");
}

std::optional<std::string> DeviceServer::pictureNotRecorded() {
  platform::FileSystem& fs = *environment_.fs;
  const platform::Path file = platform::Pasteboard::fileIn(environment_.deviceRoot);
  const std::lock_guard lock(pictureCheckMutex_);
  const auto listing = platform::PasteboardStream::list(fs, file);
  if (!listing) return std::nullopt;
  if (!pictureVerdict_ || pictureVerdict_->changeCount != listing->changeCount) {
    auto verdict = PasteboardPictureCheck::check(fs, file);
    if (!verdict) return std::nullopt;
    pictureVerdict_ = std::move(verdict);
  }
  // A copy made since the judgement is judged at its own ask, which its event brings.
  return pictureVerdict_->changeCount == listing->changeCount ? pictureVerdict_->notRecorded
                                                              : std::nullopt;
}

void DeviceServer::listStore(const HttpRequest& request, HttpResponse& response) {
  int limit = kDefaultClipLimit;
  if (const auto given = request.param("limit")) {
    const auto asked = parseNumber<int>(*given);
    if (!asked || *asked < 1 || *asked > kLargestClipLimit) {
      return refuse(response, 400, "limit must be a whole number from 1 to 1000");
    }
    limit = *asked;
  }
  std::size_t offset = 0;
  if (const auto given = request.param("offset")) {
    const auto asked = parseNumber<std::size_t>(*given);
    if (!asked) return refuse(response, 400, "offset must be a whole number from 0");
    offset = *asked;
  }
  const ClipSearch search(request.param("q").value_or(""));
  const std::string& group = store::appGroupIdentifier();
  std::vector<store::ClipItem> page;
  std::size_t total = 0;
  std::size_t matching = 0;
  {
    const std::lock_guard lock(deviceMutex_);
    platform::AppGroupContainers containers(*environment_.fs, environment_.deviceRoot);
    if (!containers.containerURLForSecurityApplicationGroupIdentifier(group)) {
      return refuse(
          response, 409,
          store::ClipboardStore::missingContainerMessage(group) + " (run tandrel-device install)");
    }
    // The panel counts and filters the whole history, so all of it is read, but a run at a time,
    // keeping only the page: the same memory for ten clips or a million.
    store::ClipboardStore clips(environment_, group);
    auto found = search.page(clips, offset, static_cast<std::size_t>(limit));
    page = std::move(found.items);
    total = found.total;
    matching = found.matching;
  }
  const auto encoded = store::encodeClipItems(page);
  json clips = encoded ? json::parse(*encoded, nullptr, false) : json::array();
  if (!clips.is_array() || clips.size() != page.size()) {
    return refuse(response, 500, "cannot encode the clips");
  }
  for (std::size_t i = 0; i < page.size(); ++i) {
    clips[i]["title"] = page[i].displayTitle();
    if (page[i].thumbnailFileName) {
      clips[i]["thumbnailURL"] = "/thumbnails/" + page[i].id.uuidString();
    }
  }
  answer(response, 200,
         {{"clips", clips}, {"total", total}, {"matching", matching}, {"offset", offset}});
}

void DeviceServer::useClip(const HttpRequest& request, HttpResponse& response) {
  std::string error;
  const auto body = JsonBody::parse(request.body, {{"id", JsonBody::Kind::string, true}}, &error);
  if (!body) return refuse(response, 400, error);
  const auto id = platform::UUID::fromString((*body)["id"].get<std::string>());
  if (!id) return refuse(response, 400, "id must be a clip's UUID");
  const std::string& group = store::appGroupIdentifier();
  std::optional<store::ClipItem> clip;
  std::optional<std::string> payload;
  {
    const std::lock_guard lock(deviceMutex_);
    platform::AppGroupContainers containers(*environment_.fs, environment_.deviceRoot);
    if (!containers.containerURLForSecurityApplicationGroupIdentifier(group)) {
      return refuse(response, 404, "no such clip");
    }
    store::ClipboardStore clips(environment_, group);
    clip = clips.findItem(*id);
    if (clip && clip->payloadFileName) {
      payload = store::ClipFiles::read(*environment_.fs, clips.payloadsDir(),
                                       *clip->payloadFileName, kLargestPayload);
    }
  }
  if (!clip) return refuse(response, 404, "no such clip");
  // What a touch on the clip in the strip does: a text is typed into the field, anything else is
  // put back on the pasteboard as it was copied.
  if (clip->kind == store::ClipKind::text || clip->kind == store::ClipKind::link) {
    keyboard_->insertIntoField(clip->text.value_or(""));
    return answer(response, 200, {{"typed", true}});
  }
  if (!payload) return refuse(response, 404, "the clip's file cannot be read");
  const std::optional<std::string_view> type =
      clip->kind == store::ClipKind::image ? PasteboardActions::imageType(*payload)
                                           : std::optional<std::string_view>(clip->typeIdentifier);
  if (!type) return refuse(response, 422, "the clip's file is not what its record says");
  std::optional<std::int64_t> copied;
  {
    const std::lock_guard lock(deviceMutex_);
    copied = PasteboardActions::copyData(*payload, *type);
  }
  if (!copied) return refuse(response, 500, "cannot write the pasteboard");
  events_.publish("pasteboard", {{"changeCount", *copied}});
  answer(response, 200, {{"changeCount", *copied}});
}

void DeviceServer::thumbnail(const std::string& clipID, HttpResponse& response) {
  // The URL names a clip, never a file: the file is the one its record names.
  const auto id = platform::UUID::fromString(clipID);
  if (!id) return refuse(response, 404, "no such clip");
  const std::string& group = store::appGroupIdentifier();
  std::optional<std::string> jpeg;
  {
    const std::lock_guard lock(deviceMutex_);
    platform::AppGroupContainers containers(*environment_.fs, environment_.deviceRoot);
    if (!containers.containerURLForSecurityApplicationGroupIdentifier(group)) {
      return refuse(response, 404, "no such clip");
    }
    store::ClipboardStore clips(environment_, group);
    const auto clip = clips.findItem(*id);
    if (clip && clip->thumbnailFileName) {
      jpeg = store::ClipFiles::read(*environment_.fs, clips.thumbsDir(), *clip->thumbnailFileName,
                                    kLargestThumbnail);
    }
  }
  if (!jpeg) return refuse(response, 404, "no thumbnail for that clip");
  response.setContent(*jpeg, "image/jpeg");
}

void DeviceServer::showSettings(HttpResponse& response) {
  json settings = json::array();
  {
    const std::lock_guard lock(deviceMutex_);
    platform::UserDefaults suite(*environment_.fs, environment_.deviceRoot,
                                 store::appGroupIdentifier(), *environment_.clock);
    for (const keyboard::KeyboardSettingKey& key : keyboard::keyboardSettingKeys()) {
      json entry = {{"key", key.name},
                    {"kind", JsonBody::kindName(settingKind(key)).substr(2)},
                    {"default", settingFallback(key)}};
      if (const auto value = suite.objectForKey(key.name)) {
        entry["value"] = settingValue(*value);
        if (std::string note = keyboard::keyboardSettingNote(key, *value); !note.empty()) {
          entry["note"] = std::move(note);
        }
      }
      if (!key.choices.empty()) entry["choices"] = key.choices;
      entry["label"] = key.label;
      entry["help"] = key.help;
      entry["group"] = keyboard::rawValue(key.group);
      if (key.range) {
        entry["minimum"] = key.range->minimum;
        entry["maximum"] = key.range->maximum;
        entry["unit"] = key.range->unit;
      }
      if (key.colour) entry["colour"] = true;
      settings.push_back(std::move(entry));
    }
  }
  answer(response, 200, {{"settings", settings}});
}

void DeviceServer::writeSettings(const HttpRequest& request, HttpResponse& response) {
  const json body = json::parse(request.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) {
    return refuse(response, 400, "the body must be one JSON object");
  }
  // Every entry is checked before any is written, so a refused request changes nothing.
  for (const auto& [name, value] : body.items()) {
    const keyboard::KeyboardSettingKey* key = keyboard::findKeyboardSettingKey(name);
    if (!key) return refuse(response, 400, "'" + name + "' is not a keyboard setting");
    if (!value.is_null() && !JsonBody::hasKind(value, settingKind(*key))) {
      return refuse(response, 400,
                    "'" + name + "' must be " + std::string(JsonBody::kindName(settingKind(*key))));
    }
  }
  {
    const std::lock_guard lock(deviceMutex_);
    platform::UserDefaults suite(*environment_.fs, environment_.deviceRoot,
                                 store::appGroupIdentifier(), *environment_.clock);
    for (const auto& [name, value] : body.items()) {
      bool written = false;
      if (value.is_null()) {
        written = suite.removeObjectForKey(name);
      } else if (value.is_boolean()) {
        written = suite.setBool(name, value.get<bool>());
      } else if (value.is_number()) {
        written = suite.setNumber(name, value.get<double>());
      } else {
        written = suite.setString(name, value.get<std::string>());
      }
      if (!written) return refuse(response, 500, "cannot write '" + name + "'");
    }
  }
  // Every page open on the device shows the settings as they now are, not as it last read them.
  json keys = json::array();
  for (const auto& [name, value] : body.items()) keys.push_back(name);
  events_.publish("settings", {{"keys", keys}});
  // The keyboard reads its settings only as it appears; shown again now, it shows the change at
  // once instead of at the person's next visit to the field.
  bool reappeared = false;
  std::string error;
  json written = {{"ok", true}};
  if (!keyboard_->reappear(&reappeared, &error)) written["reappearError"] = error;
  written["reappeared"] = reappeared;
  answer(response, 200, written);
}

void DeviceServer::widgetPicture(const std::string& familyName, HttpResponse& response) {
  const auto family = platform::widgetFamilyFromRawValue(familyName);
  if (!family) return refuse(response, 404, "no such widget family");
  const platform::Appearance appearance = keyboard_->state().appearance;
  std::string error;
  std::optional<WidgetProcess::Picture> picture;
  {
    const auto turn = widgetTurn();
    if (!turn.owns_lock()) return widgetBusy(response);
    picture =
        widgets_->render(*family, appearance, scale_, platform::Color::systemBackground(), &error);
  }
  if (!picture) return refuse(response, 503, error);
  response.setContent(picture->png, "image/png");
}

std::optional<platform::FileStatus> DeviceServer::indexStatus() {
  const std::lock_guard lock(deviceMutex_);
  // Looked at twice a second: the path is found once the group's container exists, and no store
  // (with its worker and its directories) is made for it.
  if (!indexPath_) {
    platform::AppGroupContainers containers(*environment_.fs, environment_.deviceRoot);
    const auto container =
        containers.containerURLForSecurityApplicationGroupIdentifier(store::appGroupIdentifier());
    if (!container) return std::nullopt;
    indexPath_ = store::ClipboardStore::indexURLIn(*container);
  }
  return environment_.fs->status(*indexPath_);
}

std::optional<platform::FileStatus> DeviceServer::pasteboardStatus() {
  return environment_.fs->status(platform::Pasteboard::fileIn(environment_.deviceRoot));
}

std::unique_lock<std::mutex> DeviceServer::widgetTurn() {
  std::unique_lock turn(widgetMutex_, std::try_to_lock);
  if (turn.owns_lock()) return turn;
  if (widgetWaiting_.fetch_add(1) >= kWidgetWaiters) {
    widgetWaiting_.fetch_sub(1);
    return turn;
  }
  turn.lock();
  widgetWaiting_.fetch_sub(1);
  return turn;
}

std::optional<platform::Date> DeviceServer::nextWidgetReload() {
  // The watcher looks twice a second: while the widget is busy it looks again next time rather
  // than wait behind it.
  const std::unique_lock turn(widgetMutex_, std::try_to_lock);
  if (!turn.owns_lock()) return std::nullopt;
  std::optional<platform::Date> earliest;
  for (const auto family : platform::kAllWidgetFamilies) {
    const WidgetHost::Kept* kept = widgets_->kept(family);
    if (kept && kept->reloadDate && (!earliest || *kept->reloadDate < *earliest)) {
      earliest = kept->reloadDate;
    }
  }
  return earliest;
}

void DeviceServer::servePageFile(const HttpRequest& request, HttpResponse& response) {
  const auto file = pageFile(request.path);
  if (!file) return refuse(response, 404, "not found");
  response.setContent(std::string(file->bytes), std::string(file->contentType));
}

void DeviceServer::showKeyboardTree(HttpResponse& response) {
  std::string error;
  const auto tree = keyboard_->tree(&error);
  if (!tree) return refuse(response, 503, error);
  answer(response, 200, *tree);
}

void DeviceServer::showWidgetEntry(const std::string& familyName, HttpResponse& response) {
  const auto family = platform::widgetFamilyFromRawValue(familyName);
  if (!family) return refuse(response, 404, "no such widget family");
  std::string error;
  std::optional<json> entry;
  json reloadDate = nullptr;
  {
    const auto turn = widgetTurn();
    if (!turn.owns_lock()) return widgetBusy(response);
    entry = widgets_->entry(*family, &error);
    if (const WidgetHost::Kept* kept = widgets_->kept(*family); kept && kept->reloadDate) {
      reloadDate = kept->reloadDate->sinceReferenceDate;
    }
  }
  if (!entry) return refuse(response, 503, error);
  answer(response, 200, {{"family", platform::rawValue(*family)},
                         {"entry", *entry},
                         {"reloadDate", reloadDate}});
}

}  // namespace device
