#include "device/DeviceServer.h"

#include <httplib.h>
#include <sys/socket.h>

#include <algorithm>
#include <sstream>
#include <thread>

#include "TandrelKeyboard/KeyboardSettingKeys.h"
#include "device/JsonBody.h"
#include "device/OptionReader.h"
#include "device/PasteboardCommands.h"
#include "device/ServePage.h"
#include "platform/foundation/AppGroupContainers.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/images/Image.h"
#include "platform/ui/images/JpegCodec.h"
#include "platform/ui/images/PngCodec.h"
#include "platform/ui/images/Screen.h"
#include "platform/ui/pasteboard/Pasteboard.h"
#include "platform/widgets/WidgetFamily.h"
#include "store/AppGroup.h"
#include "store/ClipFiles.h"
#include "store/ClipItemCoding.h"
#include "store/ClipboardStore.h"
#include "store/NewestDigest.h"

namespace device {
namespace {

using nlohmann::json;
using platform::Pasteboard;

// Each connection holds a thread while it is open: a page's event stream for as long as the page
// is open, and the connections a browser keeps alive for its fetches (up to six) until they sit
// idle past the keep-alive timeout. Fifty pages fetching pictures at once need this many.
constexpr std::size_t kServerThreads = 256;
// The library listens with a backlog of 5, fixed when it was built: fifty pages connecting at
// once overflowed it, and the dropped connections waited for the kernel's retries (1 s, 3 s...).
constexpr int kListenBacklog = 512;
// Thumbnails are small JPEGs; anything near this is not one the store wrote.
constexpr std::uint64_t kLargestThumbnail = 8 * 1024 * 1024;
// The default and the upper bound of the limit parameter in listStore. The upper bound is also how
// deep thumbnail searches for a clip, so raising it widens that search, and the refusal text in
// listStore spells the number out and has to follow.
constexpr int kDefaultClipLimit = 100;
constexpr int kLargestClipLimit = 1000;
// Pictures copied through the page: the largest photos phones take (48 megapixels) and no more.
// The check holds a row at a time whatever the size, but its time grows with the pixels, and a
// few hundred bytes of PNG can declare a hundred million.
constexpr std::uint64_t kLargestCopiedPixels = 50'000'000;

// The replace handler turns bytes that are not UTF-8 into U+FFFD. By default dump throws on them,
// so one broken byte in a text would cost the whole answer.
void answer(httplib::Response& response, int status, const json& body) {
  response.status = status;
  response.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace),
                       "application/json");
}

// The sign-in page, which says how to get in; nothing on it may be framed or leak the address.
void sendSignInPage(httplib::Response& response, int status, std::string_view problem) {
  response.status = status;
  response.set_header("Content-Security-Policy", "default-src 'none'; frame-ancestors 'none'");
  response.set_header("Referrer-Policy", "no-referrer");
  response.set_content(signInPage(problem), "text/html; charset=utf-8");
}

// Gives refusals one JSON shape, {"error": reason}. It returns void, so a handler can write
// "return refuse(...)" and leave in one statement.
void refuse(httplib::Response& response, int status, const std::string& reason) {
  answer(response, status, {{"error", reason}});
}

// nullopt means the header is absent and an empty view that it was sent without a value, so the
// gate receives the two as different things.
std::optional<std::string_view> headerOf(const httplib::Request& request, const char* name) {
  if (!request.has_header(name)) return std::nullopt;
  // The first of repeated headers; the value stays alive with the request.
  const auto it = request.headers.find(name);
  return std::string_view(it->second);
}

// An empty result has two meanings, "none" (no type wanted) and an unknown name, and only ok tells
// them apart. A whole number becomes that raw value whether or not the enum names it; other words
// go through keyboardTypeFromName.
std::optional<platform::KeyboardType> fieldTypeNamed(const std::string& text, bool* ok) {
  *ok = true;
  if (text == "none") return std::nullopt;
  if (const auto raw = OptionReader::parseNumber<std::int32_t>(text)) {
    return static_cast<platform::KeyboardType>(*raw);
  }
  if (const auto type = platform::keyboardTypeFromName(text)) return type;
  *ok = false;
  return std::nullopt;
}

// A value of raw bytes becomes null. In showSettings that gives "value": null, which differs from
// a key that is not set, whose entry has no "value" at all.
json settingValue(const platform::UserDefaults::Value& value) {
  if (const auto* flag = std::get_if<bool>(&value)) return *flag;
  if (const auto* number = std::get_if<double>(&value)) return *number;
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  return nullptr;
}

// The string case leaves by break and shares the final return, so the function has a result on
// each path. There is no default label, so compilers that warn about unhandled enumerators point
// here when a kind is added.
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
  // The generic lambda is compiled for each type the fallback can hold, so a bool reaches the page
  // as true or false and not as a number.
  return std::visit([](const auto& value) { return json(value); }, key.fallback);
}

}  // namespace

DeviceServer::DeviceServer(const platform::Environment& environment, Options options)
    : environment_(environment), options_(options), server_(std::make_unique<httplib::Server>()) {}

// The watch goes first because its two sources call back into this object and use widgets_ and the
// mutexes, which must still exist. stop does not wait for running_ to fall, so a thread inside run
// has to have returned before the object is destroyed.
DeviceServer::~DeviceServer() {
  stop();
  watch_.reset();
  keyboard_.reset();
}

// Means something only after start, which fills in port_; when port 0 was asked for, the real
// number is not known earlier.
std::string DeviceServer::url() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/";
}

std::string DeviceServer::signInUrl() const { return url() + "signin?key=" + token_; }

// The order of the steps matters: the gate needs the bound port, the keyboard needs the screen's
// scale, and the watch asks the widget host through its callbacks. A failed bind or a keyboard
// that does not start returns false with the reason in error.
bool DeviceServer::start(std::string* error) {
  // The library calls this when it begins to listen and owns the pool from then on.
  server_->new_task_queue = [] { return new httplib::ThreadPool(kServerThreads); };
  // The library takes a timeout as whole seconds plus microseconds: 2.5 becomes 2 and 500000. Both
  // casts cut toward zero, so the options are expected not to be negative.
  const auto seconds = [](double value) { return static_cast<time_t>(value); };
  const auto micros = [](double value) {
    return static_cast<time_t>((value - static_cast<double>(static_cast<time_t>(value))) * 1e6);
  };
  server_->set_read_timeout(seconds(options_.readTimeoutSeconds),
                            micros(options_.readTimeoutSeconds));
  server_->set_write_timeout(seconds(options_.writeTimeoutSeconds),
                             micros(options_.writeTimeoutSeconds));
  // A connection waiting for its next request is held to the read timeout too: each one holds a
  // thread of the pool.
  server_->set_keep_alive_timeout(seconds(std::clamp(options_.readTimeoutSeconds, 1.0, 5.0)));
  // The library has a single ceiling for all paths, so it is set to what a picture may need;
  // bodyFits then applies the limit of the request's own method and path.
  server_->set_payload_max_length(RequestGate::kImageBodyLimit);
  // The library's default also sets SO_REUSEPORT, which would let a second device bind the port
  // another one serves and share its connections; only a port left in TIME_WAIT is reused.
  server_->set_socket_options([this](socket_t socket) {
    const int yes = 1;
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    // Kept so the backlog can be raised after the bind; the library calls this function with the
    // socket while binding.
    listeningSocket_ = socket;
  });
  // A picture or a field's text goes out in small writes; none should wait for an acknowledgement.
  server_->set_tcp_nodelay(true);

  // Port 0 lets the system choose and bind_to_any_port returns the number chosen. A port asked for
  // by number is bound as it is or reported as an error, so the printed address does not change
  // behind the user's back.
  if (options_.port == 0) {
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ < 0) {
      *error = "cannot listen on 127.0.0.1";
      return false;
    }
  } else if (!server_->bind_to_port("127.0.0.1", options_.port)) {
    *error = "port " + std::to_string(options_.port) +
             " on 127.0.0.1 is taken (or not allowed); choose another with --port N";
    return false;
  } else {
    port_ = options_.port;
  }
  // Listening again on a listening socket only changes its backlog.
  if (listeningSocket_ >= 0) ::listen(listeningSocket_, kListenBacklog);
  // A new token for each start. The gate is made only now because port_ holds the real port at
  // this point, not the 0 that may have been asked for.
  token_ = environment_.uuids->next().uuidString();
  gate_ = std::make_unique<RequestGate>(port_, token_);
  scale_ = platform::Screen::fromDeviceSettings(*environment_.fs, environment_.deviceRoot).scale();

  // The keyboard is drawn at its own scale but not above the screen's: an option of 2 on a screen
  // of scale 3 gives 2, an option of 4 gives 3.
  keyboard_ = std::make_unique<ServedKeyboard>(
      environment_, events_, std::min(options_.keyboardScale, scale_), options_.redrawSeconds);
  if (!keyboard_->start(error)) return false;
  WidgetHost::Options widgetOptions;
  // Takes none of this class's mutexes, so it can also run while a render or refresh holds
  // widgetMutex_. It captures this, and the host is a member, so the pointer lasts as long as the
  // host does.
  widgetOptions.report = [this](const std::string& line) {
    events_.publish("process", {{"extension", "widget"}, {"state", "stopped"}, {"reason", line}});
  };
  widgets_ = std::make_unique<WidgetHost>(environment_, *environment_.clock, widgetOptions);
  // Each of the two callbacks locks a mutex itself, indexStatus deviceMutex_ and nextWidgetReload
  // widgetMutex_. Code that holds one of them must not call into the watch in a way that leads
  // back to the same lock.
  watch_ =
      std::make_unique<ServedWatch>(*environment_.clock, events_,
                                    ServedWatch::Sources{[this] { return indexStatus(); },
                                                         [this] { return nextWidgetReload(); }});
  watch_->check();
  watch_->start();
  // The routes are complete before run begins to accept, so no request meets a half-filled table;
  // connections made in the meantime wait in the socket's backlog.
  route();
  return true;
}

// Blocks until the server stops. Setting running_ under the mutex settles the race with stop: a
// stop that came first makes this return at once, a later one sees that there is a listener to
// end. Nothing here clears stopped_ again, so one object serves a single run.
void DeviceServer::run() {
  {
    const std::lock_guard lock(runMutex_);
    if (stopped_) return;
    running_ = true;
  }
  // Listens without holding runMutex_, since stop needs that lock to reach the library while this
  // call blocks.
  server_->listen_after_bind();
  const std::lock_guard lock(runMutex_);
  running_ = false;
}

void DeviceServer::stop() {
  // Closed first so that event streams waiting in events_.next can end. The library joins its pool
  // threads when it leaves listening, and an open stream would keep one of them busy.
  events_.close();
  // The library stops only a server already listening: a stop that comes while `run` is getting
  // there waits for it to listen.
  for (;;) {
    {
      const std::lock_guard lock(runMutex_);
      stopped_ = true;
      // Either run has not begun, and will see stopped_ and return, or it is already over; neither
      // leaves anything to stop.
      if (!running_) return;
      if (server_->is_running()) {
        server_->stop();
        return;
      }
    }
    // The inner block has released the lock by now, so run can get on: the library starts
    // listening and the next round stops it, or listening fails, running_ falls and the next round
    // returns.
    std::this_thread::yield();
  }
}

// Gathers the parts of a request that the gate judges and asks it. On a refusal the complete
// response is already written, so callers have only to stop. A request sent with Expect:
// 100-continue is judged twice, before its body and again at routing, so the answer must not
// depend on being asked once.
bool DeviceServer::admit(const httplib::Request& request, httplib::Response& response) const {
  RequestGate::Request asked;
  asked.method = request.method;
  asked.path = request.path;
  asked.host = headerOf(request, "Host");
  asked.origin = headerOf(request, "Origin");
  asked.tokenHeader = headerOf(request, "X-Tandrel-Token");
  if (request.has_param("token")) {
    const auto it = request.params.find("token");
    asked.tokenQuery = std::string_view(it->second);
  }
  asked.cookies = headerOf(request, "Cookie");
  asked.contentLength = headerOf(request, "Content-Length");
  // Not const, because the range rule below can still turn an allowed request into a 416. A
  // refusal by the gate keeps its own status, since ranges are looked at only after it said yes.
  RequestGate::Verdict verdict = gate_->check(asked);
  // One range at most: many ranges of one answer made a small request ask for gigabytes.
  if (verdict.allowed() && request.ranges.size() > 1) verdict = {416, "one range at most"};
  if (verdict.allowed()) return true;
  // The body of a refused request is never read, so the connection cannot be used again.
  response.set_header("Connection", "close");
  if (verdict.status == 401 && request.path == "/") {
    // A person who opened the bare address learns how to get in.
    sendSignInPage(response, 401, verdict.reason);
  } else {
    refuse(response, verdict.status, verdict.reason);
  }
  return false;
}

// Handlers run on pool threads, several at a time. A new one that touches the device's files has
// to take deviceMutex_, and one that uses widgets_ has to take widgetMutex_; keyboard_ and events_
// are called without a lock of this class.
void DeviceServer::route() {
  httplib::Server& server = *server_;
  server.set_pre_routing_handler(
      [this](const httplib::Request& request, httplib::Response& response) {
        return admit(request, response) ? httplib::Server::HandlerResponse::Unhandled
                                        : httplib::Server::HandlerResponse::Handled;
      });
  // A client that waits to be told to send its body is told so only once the gate let it through;
  // otherwise it gets the refusal.
  server.set_expect_100_continue_handler(
      [this](const httplib::Request& request, httplib::Response& response) {
        // 100 tells the library to ask the client for the body. Any other number is the final
        // status, and admit has filled in the rest of that answer.
        return admit(request, response) ? 100 : response.status;
      });
  // A body sent without a length was not measured by the gate.
  server.set_post_routing_handler([](const httplib::Request&, httplib::Response& response) {
    // Set here for all answers, so a new route has both headers without a line of its own.
    response.set_header("X-Content-Type-Options", "nosniff");
    response.set_header("Cache-Control", "no-store");
  });
  // Measures the body that actually arrived. On false the 413 is already written and the handler
  // just returns. The lambda captures nothing, so the handlers can keep copies of it after route
  // has returned.
  const auto bodyFits = [](const httplib::Request& request, httplib::Response& response) {
    if (request.body.size() <= RequestGate::bodyLimit(request.method, request.path)) return true;
    refuse(response, 413, "body too large");
    return false;
  };

  server.Get("/signin", [this](const httplib::Request& request, httplib::Response& response) {
    // has_param goes first because find would give end() for a missing key. nullopt then reaches
    // isSecret, and the same value later picks between the two messages.
    const auto key = request.has_param("key")
                         ? std::optional<std::string_view>(request.params.find("key")->second)
                         : std::nullopt;
    if (!gate_->isSecret(key)) {
      return sendSignInPage(response, 403,
                            key ? "That address's key is not this run's: each run of serve has "
                                  "a key of its own."
                                : "This address needs the key serve printed with it.");
    }
    // The key leaves the address bar at once; the cookie carries it from here. The page moves on
    // by itself rather than by a redirect: a strict cookie is not sent on a redirect of a
    // navigation that began on another site (a link, or --open's file), so the redirected request
    // would arrive without it.
    response.set_header("Set-Cookie", gate_->sessionCookie());
    response.set_header("Content-Security-Policy", "default-src 'none'; frame-ancestors 'none'");
    response.set_header("Referrer-Policy", "no-referrer");
    response.set_content(signedInPage(), "text/html; charset=utf-8");
  });
  server.Get("/", [this](const httplib::Request&, httplib::Response& response) {
    // default-src 'none' shuts everything out, then each kind of content is let in from this
    // server alone; connect-src covers both fetches and the event stream. Inline scripts and
    // styles stay shut out, so they come from /page.css and /page.js.
    response.set_header("Content-Security-Policy",
                        "default-src 'none'; script-src 'self'; style-src 'self'; "
                        "img-src 'self'; connect-src 'self'; frame-ancestors 'none'");
    response.set_content(servePage(token_, scale_), "text/html; charset=utf-8");
  });
  // One handler serves both paths and finds the file by the request's path, so a path added here
  // must also be known to pageFile, or it answers 404.
  for (const char* path : {"/page.css", "/page.js"}) {
    server.Get(path, [this](const httplib::Request& request, httplib::Response& response) {
      servePageFile(request, response);
    });
  }
  server.Get("/api/keyboard/tree", [this](const httplib::Request&, httplib::Response& response) {
    showKeyboardTree(response);
  });
  // The capture holds one path segment without a slash and arrives as matches[1].
  // /api/widget/refresh would fit the pattern too, but it is a POST route and this one takes GET.
  server.Get(R"(/api/widget/([^/]+))",
             [this](const httplib::Request& request, httplib::Response& response) {
               showWidgetEntry(request, response);
             });
  server.Get("/events", [this](const httplib::Request& request, httplib::Response& response) {
    serveEvents(request, response);
  });
  server.Get("/keyboard.png", [this](const httplib::Request&, httplib::Response& response) {
    std::string error;
    const auto picture = keyboard_->picture(&error);
    if (!picture) return refuse(response, 503, error);
    response.set_content(*picture->png, "image/png");
  });
  server.Post(
      "/api/touch", [this, bodyFits](const httplib::Request& request, httplib::Response& response) {
        if (!bodyFits(request, response)) return;
        std::string error;
        // All three fields are marked as required, so they can be read below without asking
        // whether they are there.
        const auto body = JsonBody::parse(request.body,
                                          {{"phase", JsonBody::Kind::string, true},
                                           {"x", JsonBody::Kind::number, true},
                                           {"y", JsonBody::Kind::number, true}},
                                          &error);
        if (!body) return refuse(response, 400, error);
        const std::string phase = (*body)["phase"];
        // Checked here so that a wrong word is the caller's 400. The 503 below is left for a
        // well-formed touch that the keyboard could not take.
        if (phase != "began" && phase != "moved" && phase != "ended" && phase != "cancelled") {
          return refuse(response, 400, "phase must be began, moved, ended or cancelled");
        }
        if (!keyboard_->touch(phase, (*body)["x"], (*body)["y"], &error)) {
          return refuse(response, 503, error);
        }
        answer(response, 200, {{"ok", true}});
      });
  server.Post("/api/keyboard",
              [this, bodyFits](const httplib::Request& request, httplib::Response& response) {
                if (bodyFits(request, response)) configureKeyboard(request, response);
              });
  server.Post("/api/field",
              [this, bodyFits](const httplib::Request& request, httplib::Response& response) {
                if (!bodyFits(request, response)) return;
                std::string error;
                const auto body =
                    JsonBody::parse(request.body, {{"text", JsonBody::Kind::string, true}}, &error);
                if (!body) return refuse(response, 400, error);
                keyboard_->resetField((*body)["text"]);
                // Read back from the field, not echoed from the request, so the caller learns what
                // the field holds after the reset.
                answer(response, 200, {{"text", keyboard_->fieldText()}});
              });
  server.Get("/api/pasteboard", [this](const httplib::Request&, httplib::Response& response) {
    showPasteboard(response);
  });
  server.Post("/api/pasteboard/text",
              [this, bodyFits](const httplib::Request& request, httplib::Response& response) {
                if (bodyFits(request, response)) copyText(request, response);
              });
  server.Post("/api/pasteboard/image",
              [this, bodyFits](const httplib::Request& request, httplib::Response& response) {
                if (bodyFits(request, response)) copyImage(request, response);
              });
  server.Get("/api/store", [this](const httplib::Request& request, httplib::Response& response) {
    listStore(request, response);
  });
  server.Get(R"(/thumbnails/([^/]+))",
             [this](const httplib::Request& request, httplib::Response& response) {
               thumbnail(request, response);
             });
  server.Get("/api/settings", [this](const httplib::Request&, httplib::Response& response) {
    showSettings(response);
  });
  server.Post("/api/settings",
              [this, bodyFits](const httplib::Request& request, httplib::Response& response) {
                if (bodyFits(request, response)) writeSettings(request, response);
              });
  server.Post("/api/widget/refresh", [this, bodyFits](const httplib::Request& request,
                                                      httplib::Response& response) {
    if (!bodyFits(request, response)) return;
    std::string error;
    // A refresh needs no details, so an empty body is fine; one that is sent must still parse,
    // against an empty list of fields.
    if (!request.body.empty() && !JsonBody::parse(request.body, {}, &error)) {
      return refuse(response, 400, error);
    }
    {
      // The lock ends before widgetChanged is called, because the watch may ask nextWidgetReload,
      // which takes the same mutex.
      const std::lock_guard lock(widgetMutex_);
      widgets_->refresh();
    }
    watch_->widgetChanged();
    answer(response, 200, {{"ok", true}});
  });
  server.Get(R"(/widget/([^/]+)\.png)",
             [this](const httplib::Request& request, httplib::Response& response) {
               widgetPicture(request, response);
             });
}

void DeviceServer::serveEvents(const httplib::Request&, httplib::Response& response) {
  // Subscribed before the field's text is read. A change that falls between the two then arrives
  // as an event as well, whereas the other order could lose it.
  auto subscriber = events_.subscribe();
  // A page that connects learns where things stand before it hears of changes.
  auto opening = std::make_shared<std::string>(
      EventChannel::format("field", {{"text", keyboard_->fieldText()}}));
  // Asks a proxy that honours this header to pass events on at once and not collect them.
  response.set_header("X-Accel-Buffering", "no");
  // The library calls the first callback again and again on the connection's thread until it
  // returns false. The second one runs when the stream ends, whether it went well or not, so the
  // subscriber is dropped in both cases.
  response.set_chunked_content_provider(
      "text/event-stream",
      [this, subscriber, opening](std::size_t, httplib::DataSink& sink) {
        // True only on the first call: the opening text is sent and emptied, and later calls go on
        // to wait for events. It is held by a shared pointer so that the lambda can empty it and
        // its copies see the same text.
        if (!opening->empty()) {
          const bool written = sink.write(opening->data(), opening->size());
          opening->clear();
          return written;
        }
        // Waits at most keepAliveSeconds. No value means the channel has nothing more for this
        // page, and false ends the stream. An empty text means the wait ran out; the line sent
        // then begins with a colon, which event-stream readers ignore, but a failed write shows
        // that the client has gone.
        auto text = events_.next(*subscriber, options_.keepAliveSeconds);
        if (!text) return false;
        if (text->empty()) *text = ": keep-alive\n\n";
        return sink.write(text->data(), text->size());
      },
      [this, subscriber](bool) { events_.unsubscribe(subscriber); });
}

void DeviceServer::configureKeyboard(const httplib::Request& request, httplib::Response& response) {
  std::string error;
  const auto body = JsonBody::parse(request.body,
                                    {{"shown", JsonBody::Kind::boolean},
                                     {"fullAccess", JsonBody::Kind::boolean},
                                     {"appearance", JsonBody::Kind::string},
                                     {"fieldType", JsonBody::Kind::string}},
                                    &error);
  if (!body) return refuse(response, 400, error);
  // Starts from the present state and changes just the fields that were sent, so {"shown": true}
  // leaves the appearance and the field type alone. This is a copy, so a bad field type after a
  // good appearance is refused with nothing applied.
  ServedKeyboard::State state = keyboard_->state();
  if (body->contains("shown")) state.shown = (*body)["shown"];
  if (body->contains("fullAccess")) state.fullAccess = (*body)["fullAccess"];
  if (body->contains("appearance")) {
    const std::string appearance = (*body)["appearance"];
    if (appearance != "light" && appearance != "dark") {
      return refuse(response, 400, "appearance must be light or dark");
    }
    state.appearance =
        appearance == "dark" ? platform::Appearance::dark : platform::Appearance::light;
  }
  if (body->contains("fieldType")) {
    bool ok = false;
    state.fieldType = fieldTypeNamed((*body)["fieldType"], &ok);
    if (!ok) return refuse(response, 400, "unknown field type");
  }
  // Compared before configure, after which both sides would be the same.
  const bool otherAppearance = state.appearance != keyboard_->state().appearance;
  if (!keyboard_->configure(state, &error)) return refuse(response, 503, error);
  // The widget is drawn in the phone's appearance too.
  if (otherAppearance) watch_->widgetChanged();
  // One object serves as both the event and the answer. A field type goes out as its raw number
  // even if the request gave a name, and as "none" when there is none.
  const json now = {
      {"shown", state.shown},
      {"fullAccess", state.fullAccess},
      {"appearance", state.appearance == platform::Appearance::dark ? "dark" : "light"},
      {"fieldType",
       state.fieldType ? json(static_cast<std::int64_t>(*state.fieldType)) : json("none")}};
  // Every other open page shows the same phone.
  events_.publish("keyboardState", now);
  answer(response, 200, now);
}

void DeviceServer::copyText(const httplib::Request& request, httplib::Response& response) {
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
  // One item with several representations: the text and, if asked for, a marker type with empty
  // data, whose presence alone carries the meaning.
  platform::PasteboardItem item{{std::string(Pasteboard::kPlainTextType), (*body)["text"]}};
  if (concealed) item.push_back({std::string(Pasteboard::kConcealedType), ""});
  if (transient) item.push_back({std::string(Pasteboard::kTransientType), ""});
  std::int64_t changeCount = 0;
  {
    // The write and the reading of the count share one lock, so the count sent back belongs to
    // this copy and not to one made by another request.
    const std::lock_guard lock(deviceMutex_);
    if (!Pasteboard::general().setItems({item})) {
      return refuse(response, 500, "cannot write the pasteboard");
    }
    changeCount = Pasteboard::general().changeCount();
  }
  events_.publish("pasteboard", {{"changeCount", changeCount}});
  answer(response, 200, {{"changeCount", changeCount}});
}

void DeviceServer::copyImage(const httplib::Request& request, httplib::Response& response) {
  const std::string& data = request.body;
  std::string_view type;
  // The type is told from the bytes themselves and not from the Content-Type header, so the
  // pasteboard type agrees with the data.
  if (platform::PngCodec::matches(data)) {
    type = Pasteboard::kPNGType;
  } else if (platform::JpegCodec::matches(data)) {
    type = Pasteboard::kJPEGType;
  } else {
    return refuse(response, 415, "the body must be a PNG or JPEG image");
  }
  // Decoded before the lock is taken, since it can be slow and needs only the request's body; a
  // picture that fails leaves the pasteboard as it was. The message below spells out the limit and
  // has to follow kLargestCopiedPixels.
  if (!platform::Image::decodesWhole(data, kLargestCopiedPixels)) {
    return refuse(response, 422, "the image does not decode (damaged, or over 50 megapixels)");
  }
  std::int64_t changeCount = 0;
  {
    const std::lock_guard lock(deviceMutex_);
    if (!Pasteboard::general().setData(data, type)) {
      return refuse(response, 500, "cannot write the pasteboard");
    }
    changeCount = Pasteboard::general().changeCount();
  }
  events_.publish("pasteboard", {{"changeCount", changeCount}});
  answer(response, 200, {{"changeCount", changeCount}});
}

void DeviceServer::showPasteboard(httplib::Response& response) {
  // The same view `pasteboard show --json` prints, concealed texts left out alike.
  std::ostringstream out;
  // The command writes into these two streams in place of a console. On status 0 the text in out
  // is already JSON and is sent as it is; otherwise err becomes the reason in the refusal.
  std::ostringstream err;
  int status = 0;
  {
    const std::lock_guard lock(deviceMutex_);
    status = PasteboardCommands(environment_, CommandIO{out, err}).run({"show", "--json"});
  }
  if (status != 0) return refuse(response, 500, err.str());
  response.set_content(out.str(), "application/json");
}

void DeviceServer::listStore(const httplib::Request& request, httplib::Response& response) {
  int limit = kDefaultClipLimit;
  if (request.has_param("limit")) {
    const auto asked = OptionReader::parseNumber<int>(request.get_param_value("limit"));
    // Values out of range are refused, not clamped: 0, 1001 and text that is not a number all give
    // the 400.
    if (!asked || *asked < 1 || *asked > kLargestClipLimit) {
      return refuse(response, 400, "limit must be a whole number from 1 to 1000");
    }
    limit = *asked;
  }
  const std::string& group = store::appGroupIdentifier();
  std::vector<store::ClipItem> items;
  {
    // Covers just the reading of files. Encoding works on the copied items after the lock has
    // gone, so a long listing does not hold up other requests for the device.
    const std::lock_guard lock(deviceMutex_);
    platform::AppGroupContainers containers(*environment_.fs, environment_.deviceRoot);
    // Asked before the store is opened, so a device that has not been installed gets a 409 naming
    // the command that makes the container.
    if (!containers.containerURLForSecurityApplicationGroupIdentifier(group)) {
      return refuse(
          response, 409,
          store::ClipboardStore::missingContainerMessage(group) + " (run tandrel-device install)");
    }
    items = store::ClipboardStore(environment_, group)
                .loadNewestItems(static_cast<std::size_t>(limit));
  }
  const auto encoded = store::encodeClipItems(items);
  json clips = encoded ? json::parse(*encoded, nullptr, false) : json::array();
  // The loop below pairs clips[i] with items[i], so the counts must agree. Text that does not
  // parse gives a discarded value, which is no array; a failed encode gives an empty array, which
  // passes only when there were no items.
  if (!clips.is_array() || clips.size() != items.size()) {
    return refuse(response, 500, "cannot encode the clips");
  }
  for (std::size_t i = 0; i < items.size(); ++i) {
    clips[i]["title"] = items[i].displayTitle();
    // Left out for a clip without a thumbnail, so its presence tells the page whether to ask. The
    // address carries the clip's id, which the thumbnail route looks up again.
    if (items[i].thumbnailFileName) {
      clips[i]["thumbnailURL"] = "/thumbnails/" + items[i].id.uuidString();
    }
  }
  answer(response, 200, {{"clips", clips}});
}

void DeviceServer::thumbnail(const httplib::Request& request, httplib::Response& response) {
  // The URL names a clip, never a file: the file is the one its record names.
  const auto id = platform::UUID::fromString(request.matches[1].str());
  if (!id) return refuse(response, 404, "no such clip");
  const std::string& group = store::appGroupIdentifier();
  // Stays empty when the clip is not found, has no thumbnail, or its file cannot be read; the 404
  // after the lock answers all three.
  std::optional<std::string> jpeg;
  {
    const std::lock_guard lock(deviceMutex_);
    platform::AppGroupContainers containers(*environment_.fs, environment_.deviceRoot);
    if (!containers.containerURLForSecurityApplicationGroupIdentifier(group)) {
      return refuse(response, 404, "no such clip");
    }
    store::ClipboardStore clips(environment_, group);
    // Only clips the store panel can list have their thumbnails asked for: the newest sixty (the
    // strip's, read from the digest) first, then as many as the panel lists at most, in bounded
    // memory; never the whole history decoded for one picture.
    for (const std::size_t newest :
         {store::NewestDigest::kClips, static_cast<std::size_t>(kLargestClipLimit)}) {
      const auto items = clips.loadNewestItems(newest);
      const auto found = std::find_if(items.begin(), items.end(),
                                      [&](const store::ClipItem& item) { return item.id == *id; });
      if (found != items.end()) {
        if (found->thumbnailFileName) {
          jpeg = store::ClipFiles::read(*environment_.fs, clips.thumbsDir(),
                                        *found->thumbnailFileName, kLargestThumbnail);
        }
        // Found, with or without a picture: the longer list would only hold the same record again.
        break;
      }
      // Fewer clips than asked for means the history ends here. With 12 clips the first pass
      // returns 12, fewer than 60, and the second is skipped.
      if (items.size() < newest) break;
    }
  }
  if (!jpeg) return refuse(response, 404, "no thumbnail for that clip");
  response.set_content(*jpeg, "image/jpeg");
}

void DeviceServer::showSettings(httplib::Response& response) {
  json settings = json::array();
  {
    const std::lock_guard lock(deviceMutex_);
    platform::UserDefaults suite(*environment_.fs, environment_.deviceRoot,
                                 store::appGroupIdentifier());
    for (const keyboard::KeyboardSettingKey& key : keyboard::keyboardSettingKeys()) {
      // kindName is worded to follow "must be", so substr(2) cuts off the article and its space to
      // leave the bare kind. This holds only while the names of the three setting kinds begin with
      // "a ".
      json entry = {{"key", key.name},
                    {"kind", JsonBody::kindName(settingKind(key)).substr(2)},
                    {"default", settingFallback(key)}};
      if (const auto value = suite.objectForKey(key.name)) entry["value"] = settingValue(*value);
      if (!key.choices.empty()) entry["choices"] = key.choices;
      settings.push_back(std::move(entry));
    }
  }
  answer(response, 200, {{"settings", settings}});
}

void DeviceServer::writeSettings(const httplib::Request& request, httplib::Response& response) {
  // With exceptions turned off, bad JSON gives a discarded value to test for. The allowed names
  // come from the settings table, so the body is checked against that and not against a fixed list
  // of fields.
  const json body = json::parse(request.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) {
    return refuse(response, 400, "the body must be one JSON object");
  }
  // Every entry is checked before any is written, so a refused request changes nothing.
  for (const auto& [name, value] : body.items()) {
    const keyboard::KeyboardSettingKey* key = keyboard::findKeyboardSettingKey(name);
    if (!key) return refuse(response, 400, "'" + name + "' is not a keyboard setting");
    // null is accepted for each kind of setting: it asks for the stored value to be removed, after
    // which showSettings lists the key with its default alone.
    if (!value.is_null() && !JsonBody::hasKind(value, settingKind(*key))) {
      return refuse(response, 400,
                    "'" + name + "' must be " + std::string(JsonBody::kindName(settingKind(*key))));
    }
  }
  {
    const std::lock_guard lock(deviceMutex_);
    platform::UserDefaults suite(*environment_.fs, environment_.deviceRoot,
                                 store::appGroupIdentifier());
    for (const auto& [name, value] : body.items()) {
      bool written = false;
      // The kinds were checked above, so the JSON type alone picks the setter, and the last branch
      // can rely on a string. Numbers are stored as doubles, so 1 and 1.0 end up the same.
      if (value.is_null()) {
        written = suite.removeObjectForKey(name);
      } else if (value.is_boolean()) {
        written = suite.setBool(name, value.get<bool>());
      } else if (value.is_number()) {
        written = suite.setNumber(name, value.get<double>());
      } else {
        written = suite.setString(name, value.get<std::string>());
      }
      // Entries handled before a failed write stay written; the all-or-nothing rule covers the
      // checks above, not this loop.
      if (!written) return refuse(response, 500, "cannot write '" + name + "'");
    }
  }
  answer(response, 200, {{"ok", true}});
}

void DeviceServer::widgetPicture(const httplib::Request& request, httplib::Response& response) {
  const auto family = platform::widgetFamilyFromRawValue(request.matches[1].str());
  if (!family) return refuse(response, 404, "no such widget family");
  // Read before the lock is taken, so widgetMutex_ is not held while the keyboard is asked.
  const platform::Appearance appearance = keyboard_->state().appearance;
  std::string error;
  std::optional<WidgetProcess::Picture> picture;
  {
    // Renders go one at a time, and a slow one also holds up refreshes, entries and the watch's
    // question for the next reload date.
    const std::lock_guard lock(widgetMutex_);
    picture =
        widgets_->render(*family, appearance, scale_, platform::Color::systemBackground(), &error);
  }
  if (!picture) return refuse(response, 503, error);
  response.set_content(picture->png, "image/png");
}

// One of the watch's two sources. nullopt stands for a device without its container, so the store
// is not opened there. Reading the status under the lock keeps it from falling in the middle of
// another handler's work on the device.
std::optional<platform::FileStatus> DeviceServer::indexStatus() {
  const std::lock_guard lock(deviceMutex_);
  platform::AppGroupContainers containers(*environment_.fs, environment_.deviceRoot);
  const auto container =
      containers.containerURLForSecurityApplicationGroupIdentifier(store::appGroupIdentifier());
  if (!container) return std::nullopt;
  return environment_.fs->status(
      store::ClipboardStore(environment_, store::appGroupIdentifier()).indexURL());
}

// The watch's other source: the earliest reload date among the families the host keeps. A family
// that is not kept or has no date adds nothing, and nullopt means that none has one. With dates of
// 10:05 and 10:02 the answer is 10:02.
std::optional<platform::Date> DeviceServer::nextWidgetReload() {
  const std::lock_guard lock(widgetMutex_);
  std::optional<platform::Date> earliest;
  for (const auto family : platform::kAllWidgetFamilies) {
    // A pointer to what the host holds, so it is used only while widgetMutex_ is held.
    const WidgetHost::Kept* kept = widgets_->kept(family);
    if (kept && kept->reloadDate && (!earliest || *kept->reloadDate < *earliest)) {
      earliest = kept->reloadDate;
    }
  }
  return earliest;
}

void DeviceServer::servePageFile(const httplib::Request& request, httplib::Response& response) {
  const auto file = pageFile(request.path);
  if (!file) return refuse(response, 404, "not found");
  response.set_content(std::string(file->bytes), std::string(file->contentType));
}

void DeviceServer::showKeyboardTree(httplib::Response& response) {
  std::string error;
  const auto tree = keyboard_->tree(&error);
  if (!tree) return refuse(response, 503, error);
  answer(response, 200, *tree);
}

void DeviceServer::showWidgetEntry(const httplib::Request& request, httplib::Response& response) {
  const auto family = platform::widgetFamilyFromRawValue(request.matches[1].str());
  if (!family) return refuse(response, 404, "no such widget family");
  std::string error;
  std::optional<json> entry;
  {
    const std::lock_guard lock(widgetMutex_);
    // The entry lands in a local value, so the answer is built and sent after the lock has gone.
    entry = widgets_->entry(*family, &error);
  }
  if (!entry) return refuse(response, 503, error);
  answer(response, 200, {{"family", platform::rawValue(*family)}, {"entry", *entry}});
}

}  // namespace device
