// The device's server end to end: the real keyboard behind it, a raw HTTP client in front.
#include <gtest/gtest.h>
#include <grp.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>

#include "device/actions/PasteboardActions.h"
#include "device/host/KeyboardProcess.h"
#include "device/serve/DeviceServer.h"
#include "device/serve/ServerRoutes.h"
#include "platform/ui/images/Image.h"
#include "store/AppGroup.h"
#include "store/ClipboardStore.h"
#include "store/StoreOutcome.h"
#include "tests/device/DeviceRun.h"
#include "tests/support/TempDir.h"

namespace device {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// What an event stream has said so far, read on its own thread.
class EventReader {
 public:
  EventReader(int port, const std::string& token) : client_("127.0.0.1", port) {
    thread_ = std::thread([this, token] {
      client_.Get("/events?token=" + token, [this](const char* data, std::size_t size) {
        const std::lock_guard lock(mutex_);
        text_.append(data, size);
        changed_.notify_all();
        return !stopping_;
      });
    });
    // The stream opens with where the field stands, sent once the page is subscribed: what is
    // published after that reaches it.
    waitFor("event: field");
  }
  ~EventReader() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    client_.stop();
    thread_.join();
  }

  // Waits until the stream holds `wanted` (up to 10 s of real time) and answers whether it does.
  bool waitFor(const std::string& wanted) {
    std::unique_lock lock(mutex_);
    // The predicate is tested before the first wait, so an event that arrived earlier counts at
    // once. It searches all the text since the stream opened: waiting twice for the same words is
    // met by the first event, so a later one needs words of its own, such as a version number.
    return changed_.wait_until(lock, Clock::now() + std::chrono::seconds(10),
                               [&] { return text_.find(wanted) != std::string::npos; });
  }
  // Waits up to `limit` for anything more to arrive.
  void waitForMore(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    const std::size_t seen = text_.size();
    changed_.wait_until(lock, Clock::now() + limit, [&] { return text_.size() != seen; });
  }

 private:
  httplib::Client client_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  // Grows only at the end and is never cleared. The reading thread appends while the test
  // searches, so both it and stopping_ are touched under mutex_.
  std::string text_;
  bool stopping_ = false;
};

class DeviceServerTest : public ::testing::Test {
 protected:
  explicit DeviceServerTest(double readTimeoutSeconds = 10,
                            std::uint64_t bodyBudget = DeviceServer::Options{}.bodyBudgetBytes,
                            double bodyWaitSeconds = DeviceServer::Options{}.bodyWaitSeconds)
      : environment_{&platform::FileSystem::real(),   &platform::Clock::system(),
                     &platform::UUIDSource::system(), &platform::ProcessCalls::real(),
                     &platform::SocketCalls::real(),  dir_.path()},
        scope_(environment_) {
    EXPECT_EQ(runDevice(dir_.path(), {"install"}).exit, 0);
    DeviceServer::Options options;
    options.port = 0;
    options.readTimeoutSeconds = readTimeoutSeconds;
    options.bodyBudgetBytes = bodyBudget;
    options.bodyWaitSeconds = bodyWaitSeconds;
    server_ = std::make_unique<DeviceServer>(scope_.environment(), options);
    std::string error;
    EXPECT_TRUE(server_->start(&error)) << error;
    serving_ = std::thread([this] { server_->run(); });
    client_ = std::make_unique<httplib::Client>("127.0.0.1", server_->port());
    // Signed in, as the owner's page is: the key in its header.
    client_->set_default_headers({{"X-Tandrel-Token", server_->token()}});
  }
  ~DeviceServerTest() override {
    client_.reset();
    server_->stop();
    serving_.join();
  }

  std::string origin() const { return "http://127.0.0.1:" + std::to_string(server_->port()); }
  // What the server set as its cookie before: the key under a name with its port in it.
  std::string oldCookie() const {
    return "tandrel-" + std::to_string(server_->port()) + "=" + server_->token();
  }
  httplib::Headers pageHeaders() const {
    return {{"Origin", origin()}, {"X-Tandrel-Token", server_->token()}};
  }
  httplib::Result post(const std::string& path, const std::string& body) {
    return client_->Post(path, pageHeaders(), body, "application/json");
  }
  httplib::Result post(const std::string& path, const json& body) {
    return post(path, body.dump());
  }
  // A small picture stored as a copy is; its clip's id.
  static std::string addPicture(store::ClipboardStore& clips) {
    const auto picture =
        platform::Image::fromPixels(4, 4, std::vector<std::uint8_t>(4 * 4 * 4, 200));
    EXPECT_TRUE(picture);
    EXPECT_EQ(clips.tryAddImageClip(*picture), store::StoreOutcome::stored);
    return clips.loadNewestItems(1).front().id.uuidString();
  }
  json getJson(const std::string& path) {
    const auto result = client_->Get(path);
    EXPECT_TRUE(result && result->status == 200) << path;
    return result ? json::parse(result->body, nullptr, false) : json();
  }

  // Members are built in this order and destroyed in reverse: environment_ reads dir_.path() and
  // scope_ takes environment_, so moving dir_ or environment_ down would use them before they
  // exist. It also keeps the directory and environment alive until the server is gone.
  testing_support::TempDir dir_;
  platform::Environment environment_;
  platform::Environment::Scope scope_;
  std::unique_ptr<DeviceServer> server_;
  std::thread serving_;
  std::unique_ptr<httplib::Client> client_;
};

// The gate and the server read one table: a route the gate lets through is one the server answers
// itself, never with the not-found it gives a path it does not know.
TEST_F(DeviceServerTest, EveryRouteInTheTableReachesItsHandler) {
  for (const ServerRoute& route : ServerRoutes::all()) {
    // The event stream never ends by itself; its own tests read it.
    if (route.name == RouteName::events) continue;
    const std::string path =
        std::string(route.path) + (route.prefix ? "x" + std::string(route.suffix) : "");
    const auto result = route.method == "POST" ? post(path, std::string("{}")) : client_->Get(path);
    ASSERT_TRUE(result) << path;
    EXPECT_EQ(result->body.find("\"not found\""), std::string::npos) << route.method << " " << path;
  }
  const auto unknown = client_->Get("/api/nowhere");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 404);
}

TEST_F(DeviceServerTest, ThePageHoldsNoSecretAndAStateChangeWithoutItIsRefused) {
  const auto page = client_->Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->body.find(server_->token()), std::string::npos);
  // The device's scale, which the page shows the widget's pictures by.
  EXPECT_NE(page->body.find(R"(<meta name="tandrel-scale" content="3">)"), std::string::npos);
  EXPECT_EQ(server_->token().size(), 36u);

  const std::string touch = R"({"phase":"began","x":10,"y":10})";
  const auto withoutToken = client_->Post(
      "/api/touch", {{"Origin", origin()}, {"X-Tandrel-Token", ""}}, touch, "application/json");
  ASSERT_TRUE(withoutToken);
  EXPECT_EQ(withoutToken->status, 403);
  const auto withoutOrigin = client_->Post("/api/touch", touch, "application/json");
  ASSERT_TRUE(withoutOrigin);
  EXPECT_EQ(withoutOrigin->status, 403);
}

TEST_F(DeviceServerTest, OnlyTheOwnerGetsInAndTheSignInAddressKeepsTheKeyInItsFragment) {
  httplib::Client stranger("127.0.0.1", server_->port());
  for (const char* path : {"/api/store", "/api/pasteboard", "/keyboard.png", "/api/settings",
                           "/widget/systemSmall.png", "/api/keyboard/tree", "/events"}) {
    const auto refused = stranger.Get(path);
    ASSERT_TRUE(refused) << path;
    EXPECT_EQ(refused->status, 401) << path;
    EXPECT_EQ(refused->body.find(server_->token()), std::string::npos) << path;
  }
  // The page and the files it loads hold nothing of the owner's, and set nothing.
  for (const char* path : {"/", "/page.js", "/page.css", "/icon.svg", "/favicon.ico", "/signin",
                           "/signin.js"}) {
    const auto open = stranger.Get(path);
    ASSERT_TRUE(open) << path;
    EXPECT_EQ(open->status, 200) << path;
    EXPECT_EQ(open->body.find(server_->token()), std::string::npos) << path;
    EXPECT_FALSE(open->has_header("Set-Cookie")) << path;
  }

  // The key follows a #: the browser keeps it to itself and sends the server none of it.
  EXPECT_EQ(server_->signInUrl(), server_->url() + "signin#key=" + server_->token());
  const auto signIn = stranger.Get("/signin");
  ASSERT_TRUE(signIn);
  EXPECT_NE(signIn->body.find("tandrel-device serve"), std::string::npos);
  EXPECT_NE(signIn->body.find(R"(<script src="/signin.js"></script>)"), std::string::npos);
  EXPECT_EQ(signIn->body.find("<script>"), std::string::npos);
  const std::string policy = signIn->get_header_value("Content-Security-Policy");
  EXPECT_NE(policy.find("default-src 'none'"), std::string::npos) << policy;
  EXPECT_NE(policy.find("script-src 'self';"), std::string::npos) << policy;
  EXPECT_NE(policy.find("frame-ancestors 'none'"), std::string::npos) << policy;
  EXPECT_EQ(policy.find("unsafe"), std::string::npos) << policy;
  EXPECT_EQ(signIn->get_header_value("Referrer-Policy"), "no-referrer");
  const auto script = stranger.Get("/signin.js");
  ASSERT_TRUE(script);
  EXPECT_EQ(script->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
  EXPECT_NE(script->body.find("history.replaceState"), std::string::npos);

  // What the sign-in page says when a request tells it something went wrong; the key of an old
  // address in its query signs no one in, right or wrong.
  const struct {
    std::string path;
    const char* says;
  } cases[] = {
      {"/signin?refused=1", "is not this run's"},
      {"/signin?key=" + server_->token(), "its key follows a #"},
      {"/signin?key=0B6C6F43-5A8E-4C52-9D6B-2E8B7C1F0A11", "its key follows a #"},
  };
  for (const auto& c : cases) {
    const auto answer = stranger.Get(c.path);
    ASSERT_TRUE(answer) << c.path;
    EXPECT_EQ(answer->status, 200) << c.path;
    EXPECT_NE(answer->body.find(c.says), std::string::npos) << c.path << ": " << answer->body;
    EXPECT_FALSE(answer->has_header("Set-Cookie")) << c.path;
  }
  const auto after = stranger.Get("/api/store");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->status, 401);
}

// A cookie is sent to every server on 127.0.0.1 whatever its port, and any page on any port can
// set one: none opens anything, and none, however many or however named, shuts the owner out.
TEST_F(DeviceServerTest, ACookieOpensNothingAndATossedOneLocksNoOneOut) {
  const std::string junk = "tandrel-" + std::to_string(server_->port()) + "=junk";
  const struct {
    const char* name;
    std::string path;
    httplib::Headers headers;
    int status;
  } cases[] = {
      {"a read by the old cookie", "/api/store", {{"Cookie", oldCookie()}}, 401},
      {"a picture by the old cookie", "/keyboard.png", {{"Cookie", oldCookie()}}, 401},
      {"the events by the old cookie", "/events", {{"Cookie", oldCookie()}}, 401},
      {"a read by the key as any cookie",
       "/api/pasteboard",
       {{"Cookie", "X-Tandrel-Token=" + server_->token() + "; token=" + server_->token()}},
       401},
      {"a read with a tossed cookie first",
       "/api/store",
       {{"Cookie", junk + "; " + oldCookie()}, {"X-Tandrel-Token", server_->token()}},
       200},
      {"a read with a tossed cookie alone",
       "/api/pasteboard",
       {{"Cookie", junk}, {"X-Tandrel-Token", server_->token()}},
       200},
      {"a read with many Cookie headers",
       "/api/settings",
       {{"Cookie", junk}, {"Cookie", junk + "; Path=/api"}, {"X-Tandrel-Token", server_->token()}},
       200},
      {"a picture with a tossed cookie",
       "/keyboard.png",
       {{"Cookie", junk}, {"X-Tandrel-Token", server_->token()}},
       200},
  };
  httplib::Client browser("127.0.0.1", server_->port());
  // The event stream is opened only where it is refused: its answer then ends.
  for (const auto& c : cases) {
    const auto answer = browser.Get(c.path, c.headers);
    ASSERT_TRUE(answer) << c.name;
    EXPECT_EQ(answer->status, c.status) << c.name;
  }
  // A state change by the cookie alone, with this server's origin, as a form on another port
  // would send it.
  const auto touched = browser.Post("/api/touch", {{"Origin", origin()}, {"Cookie", oldCookie()}},
                                    R"({"phase":"began","x":10,"y":10})", "application/json");
  ASSERT_TRUE(touched);
  EXPECT_EQ(touched->status, 403);
  const auto tossedTouch = browser.Post(
      "/api/touch", {{"Origin", origin()}, {"Cookie", junk}, {"X-Tandrel-Token", server_->token()}},
      R"({"phase":"cancelled","x":10,"y":10})", "application/json");
  ASSERT_TRUE(tossedTouch);
  EXPECT_EQ(tossedTouch->status, 200) << tossedTouch->body;
}

// The page runs no inline script or style: everything it runs is one of its own files, which
// come from the program, never from a path on disk.
TEST_F(DeviceServerTest, ThePageLoadsOnlyItsOwnFilesUnderAStrictPolicy) {
  const auto page = client_->Get("/");
  ASSERT_TRUE(page);
  const std::string policy = page->get_header_value("Content-Security-Policy");
  // The semicolon is part of what is looked for: it shows that 'self' is the last source in the
  // directive and no other follows it.
  EXPECT_NE(policy.find("script-src 'self';"), std::string::npos) << policy;
  EXPECT_NE(policy.find("style-src 'self';"), std::string::npos) << policy;
  EXPECT_EQ(policy.find("unsafe-inline"), std::string::npos) << policy;
  EXPECT_EQ(page->body.find("<script>"), std::string::npos);
  EXPECT_EQ(page->body.find("<style>"), std::string::npos);

  const struct {
    const char* path;
    const char* type;
    const char* mentioned;
  } files[] = {
      {"/page.js", "text/javascript; charset=utf-8", "X-Tandrel-Token"},
      {"/page.css", "text/css; charset=utf-8", ".phone"},
  };
  // Each file is checked from both ends: the page must refer to it by its quoted path, and that
  // path must then answer with the right type and with text known to be in the file.
  for (const auto& file : files) {
    EXPECT_NE(page->body.find(std::string("\"") + file.path + "\""), std::string::npos)
        << file.path;
    const auto result = client_->Get(file.path);
    ASSERT_TRUE(result) << file.path;
    EXPECT_EQ(result->status, 200) << file.path;
    EXPECT_EQ(result->get_header_value("Content-Type"), file.type) << file.path;
    EXPECT_NE(result->body.find(file.mentioned), std::string::npos) << file.path;
  }
  // Near misses of real names, asked with a valid cookie, so the 404 is about the path: a file
  // answers to its exact path only, not to a folder before it or a slash after it.
  for (const char* path : {"/index.html", "/page/page.js", "/page.js/"}) {
    const auto result = client_->Get(path);
    ASSERT_TRUE(result) << path;
    EXPECT_EQ(result->status, 404) << path;
  }
}

// What a browser test needs to find keys and to know what the widget shows, and nothing to write.
TEST_F(DeviceServerTest, TheKeyboardsTreeAndTheWidgetsEntriesAreReadOnly) {
  const json tree = getJson("/api/keyboard/tree");
  ASSERT_TRUE(tree.contains("tree")) << tree.dump();
  EXPECT_GT(tree["height"].get<double>(), 0);
  EXPECT_NE(KeyboardProcess::findKey(tree["tree"], "q"), nullptr);

  for (const char* family :
       {"systemSmall", "systemMedium", "accessoryRectangular", "accessoryInline"}) {
    const json entry = getJson(std::string("/api/widget/") + family);
    EXPECT_EQ(entry["family"], family);
    EXPECT_TRUE(entry["entry"].is_object()) << entry.dump();
    // The widget asks to be reloaded later than the entry it shows.
    ASSERT_TRUE(entry["reloadDate"].is_number()) << entry.dump();
    EXPECT_GT(entry["reloadDate"].get<double>(), entry["entry"]["date"].get<double>());
  }
  const auto unknown = client_->Get("/api/widget/systemHuge");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 404);
  const auto written = post("/api/keyboard/tree", json::object());
  ASSERT_TRUE(written);
  EXPECT_EQ(written->status, 405);
}

TEST_F(DeviceServerTest, ARequestForAnotherHostIsRefused) {
  const auto rebound =
      client_->Get("/", {{"Host", "attacker.example:" + std::to_string(server_->port())}});
  ASSERT_TRUE(rebound);
  EXPECT_EQ(rebound->status, 421);
  const auto allowed =
      client_->Get("/", {{"Host", "localhost:" + std::to_string(server_->port())}});
  ASSERT_TRUE(allowed);
  EXPECT_EQ(allowed->status, 200);
}

TEST_F(DeviceServerTest, ATouchOnAKeyTypesAtTheCaretThePageHearsOf) {
  EventReader events(server_->port(), server_->token());
  // The person's caret, placed after the first character of what they typed on the page.
  const auto typed = post("/api/field", json{{"text", "ab"}});
  ASSERT_TRUE(typed && typed->status == 200);
  const auto placed = post("/api/field", json{{"selectionStart", 1}, {"selectionEnd", 1}});
  ASSERT_TRUE(placed);
  EXPECT_EQ(json::parse(placed->body),
            (json{{"text", "ab"}, {"selectionStart", 1}, {"selectionEnd", 1}}));
  std::string error;
  const auto tree = server_->keyboard().tree(&error);
  ASSERT_TRUE(tree) << error;
  const json* key = KeyboardProcess::findKey((*tree)["tree"], "q");
  ASSERT_NE(key, nullptr);
  const platform::Point centre = KeyboardProcess::centreOf(*key);
  for (const char* phase : {"began", "ended"}) {
    const auto result =
        post("/api/touch", json{{"phase", phase}, {"x", centre.x}, {"y", centre.y}});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200) << result->body;
    // The touch is answered once what it set off has been announced.
    EXPECT_EQ(server_->keyboard().fieldText(), "aqb") << phase;
  }
  EXPECT_TRUE(events.waitFor(
      "event: field\ndata: {\"selectionEnd\":2,\"selectionStart\":2,\"text\":\"aqb\"}"));
  EXPECT_TRUE(events.waitFor("event: keyboard\n"));
  EXPECT_EQ(server_->keyboard().fieldText(), "aqb");

  const auto picture = client_->Get("/keyboard.png");
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->status, 200);
  EXPECT_EQ(picture->get_header_value("Content-Type"), "image/png");
}

// A real one-pixel PNG whose header says it is `width` x `height`: what a few hundred bytes can
// claim. The header's CRC is made again, so only the claim is wrong.
std::string pngDeclaring(std::uint32_t width, std::uint32_t height) {
  std::string png = *platform::Image::fromPixels(1, 1, {1, 2, 3, 255})->pngRepresentation();
  // Writes four bytes, highest first, as PNG stores its numbers: 10000 is 0x2710 and becomes 00 00
  // 27 10.
  const auto put = [&](std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) png[at + i] = static_cast<char>(value >> (24 - 8 * i));
  };
  // A PNG begins with an 8-byte signature, then the IHDR chunk: its length at 8, type at 12, width
  // at 16, height at 20 and, after 13 bytes of data, its CRC at 29. These offsets hold for any
  // PNG, since IHDR must come first.
  put(16, width);
  put(20, height);
  // The CRC-32 that PNG uses, bit by bit: it starts from all ones and is inverted at the end. It
  // covers bytes 12 to 28, the type and data but not the length. The cast to unsigned char keeps
  // bytes of 0x80 and above from being sign-extended into the upper bits.
  std::uint32_t crc = 0xFFFFFFFF;
  for (std::size_t i = 12; i < 29; ++i) {  // the chunk's type and data
    crc ^= static_cast<unsigned char>(png[i]);
    for (int bit = 0; bit < 8; ++bit) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320 : crc >> 1;
  }
  put(29, ~crc);
  return png;
}

TEST_F(DeviceServerTest, BadBodiesAreRefusedAndTheServerGoesOn) {
  struct BodyCase {
    const char* name;
    std::string path;
    std::string body;
    int status;
  };
  const BodyCase cases[] = {
      {"malformed JSON", "/api/touch", R"({"phase":"began",)", 400},
      {"not an object", "/api/field", R"(["text"])", 400},
      {"an unknown field", "/api/field", R"({"text":"a","colour":"red"})", 400},
      {"a caret without its end", "/api/field", R"({"selectionStart":1})", 400},
      {"a caret that is not a place", "/api/field", R"({"selectionStart":-1,"selectionEnd":1.5})",
       400},
      {"a field of the wrong kind", "/api/touch", R"({"phase":"began","x":"1","y":2})", 400},
      {"a missing field", "/api/touch", R"({"phase":"began","x":1})", 400},
      {"an unknown phase", "/api/touch", R"({"phase":"hover","x":1,"y":2})", 400},
      {"text that is not UTF-8", "/api/field", "{\"text\":\"\xff\"}", 400},
      {"both markers", "/api/pasteboard/text", R"({"text":"a","concealed":true,"transient":true})",
       400},
      {"an unknown appearance", "/api/keyboard", R"({"appearance":"sepia"})", 400},
      // Field types read as the command line reads them: a number past 32 bits is a slip.
      {"an unknown field type", "/api/keyboard", R"({"fieldType":"telepathy"})", 400},
      {"a field type past 32 bits", "/api/keyboard", R"({"fieldType":"2147483648"})", 400},
      {"an image that is none", "/api/pasteboard/image", "GIF89a", 415},
      {"a PNG that does not decode", "/api/pasteboard/image", "\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 422},
      {"a PNG claiming a hundred million pixels", "/api/pasteboard/image",
       pngDeclaring(10000, 10000), 422},
      {"a PNG claiming a bit more than it holds", "/api/pasteboard/image", pngDeclaring(1, 2), 422},
      {"JSON over 64 KiB", "/api/field",
       R"({"text":")" + std::string(RequestGate::kJsonBodyLimit, 'a') + R"("})", 413},
  };
  for (const BodyCase& c : cases) {
    const auto result = post(c.path, c.body);
    ASSERT_TRUE(result) << c.name;
    EXPECT_EQ(result->status, c.status) << c.name << ": " << result->body;
  }
  EXPECT_EQ(getJson("/api/pasteboard")["changeCount"], 0);
  const auto fine = post("/api/field", json{{"text", "still here"}});
  ASSERT_TRUE(fine);
  EXPECT_EQ(fine->status, 200);
  EXPECT_EQ(server_->keyboard().fieldText(), "still here");
}

// A picture refused says why in the store's words; one another app put on the pasteboard, which
// the keyboard's capture will refuse, is shown with why it is not recorded.
TEST_F(DeviceServerTest, APictureNotRecordedIsSaidInTheStoresWords) {
  const std::string tooLarge(store::describe(store::StoreOutcome::imageTooLarge));
  const std::string damaged(store::describe(store::StoreOutcome::imageDamaged));
  const auto over = post("/api/pasteboard/image", pngDeclaring(20000, 10));
  ASSERT_TRUE(over);
  EXPECT_EQ(over->status, 422);
  EXPECT_EQ(json::parse(over->body)["error"], tooLarge);
  const auto cut = post("/api/pasteboard/image", pngDeclaring(1, 2));
  ASSERT_TRUE(cut);
  EXPECT_EQ(json::parse(cut->body)["error"], damaged);

  const struct {
    const char* name;
    std::string bytes;
    std::optional<std::string> notRecorded;
  } cases[] = {
      {"over the bound", pngDeclaring(20000, 10), tooLarge},
      {"a picture", *platform::Image::fromPixels(2, 2, std::vector<std::uint8_t>(16, 9))
                         ->pngRepresentation(), std::nullopt},
      {"cut short", pngDeclaring(1, 2), damaged},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(PasteboardActions::copyData(c.bytes, "public.png"));
    const json board = getJson("/api/pasteboard");
    ASSERT_EQ(board["items"].size(), 1u);
    if (c.notRecorded) {
      EXPECT_EQ(board.value("notRecorded", ""), *c.notRecorded);
    } else {
      EXPECT_FALSE(board.contains("notRecorded")) << board.dump();
    }
  }
}

TEST_F(DeviceServerTest, SettingsTakeOnlyKeyboardKeysOfTheirKind) {
  // Every value must have the exact JSON kind of its key, with no conversion: "false" is not a
  // bool and true is not a number. In "one bad among good" the object is sent sorted by key, so
  // the valid kb_keySpacing comes before the invalid kb_showClipStrip, and a server that wrote
  // while checking would already have stored the 8.
  const struct {
    const char* name;
    json body;
    int status;
  } cases[] = {
      {"another suite's key", {{"AppleLanguages", "ro"}}, 400},
      {"a key without the prefix", {{"showNumberRow", false}}, 400},
      {"an unknown kb_ key", {{"kb_volume", 3}}, 400},
      {"a bool as a string", {{"kb_showNumberRow", "false"}}, 400},
      {"a number as a bool", {{"kb_keySpacing", true}}, 400},
      {"a string as a number", {{"kb_keySize", 2}}, 400},
      {"one bad among good", {{"kb_keySpacing", 8}, {"kb_showClipStrip", 1}}, 400},
      {"good values",
       {{"kb_showNumberRow", false}, {"kb_keySpacing", 7.5}, {"kb_keySize", "large"}},
       200},
  };
  for (const auto& c : cases) {
    const auto result = post("/api/settings", c.body);
    ASSERT_TRUE(result) << c.name;
    EXPECT_EQ(result->status, c.status) << c.name << ": " << result->body;
  }
  json values = json::object();
  // Kept in a named variable because the loop below walks a part of it; a temporary would be
  // destroyed before the loop began.
  const json settings = getJson("/api/settings");
  for (const json& entry : settings["settings"]) {
    // Entries without a value are skipped, so what is compared is exactly the set of keys that
    // hold one. A stray write by a refused request would show up as an extra key or a different
    // value.
    if (entry.contains("value")) values[entry["key"].get<std::string>()] = entry["value"];
  }
  // The refused request wrote nothing, not even its good entry.
  EXPECT_EQ(values,
            json({{"kb_showNumberRow", false}, {"kb_keySpacing", 7.5}, {"kb_keySize", "large"}}));
}

// A person changing a setting leaves the field and comes back to it: the keyboard shown then
// reads the new value, with nothing more asked of the page; a dismissed one waits to be shown.
TEST_F(DeviceServerTest, ASettingWrittenShowsOnTheShownKeyboardAtOnce) {
  const auto hasDigits = [&] {
    return KeyboardProcess::findKey(getJson("/api/keyboard/tree")["tree"], "1") != nullptr;
  };
  ASSERT_TRUE(hasDigits());
  auto written = post("/api/settings", json{{"kb_showNumberRow", false}});
  ASSERT_TRUE(written);
  EXPECT_EQ(json::parse(written->body), json({{"ok", true}, {"reappeared", true}}));
  EXPECT_FALSE(hasDigits());

  ASSERT_EQ(post("/api/keyboard", json{{"shown", false}})->status, 200);
  written = post("/api/settings", json{{"kb_showNumberRow", nullptr}});
  ASSERT_TRUE(written);
  EXPECT_EQ(json::parse(written->body), json({{"ok", true}, {"reappeared", false}}));
  // Still dismissed: the write does not bring the keyboard up by itself.
  EXPECT_FALSE(server_->keyboard().state().shown);
  ASSERT_EQ(post("/api/keyboard", json{{"shown", true}})->status, 200);
  EXPECT_TRUE(hasDigits());
}

TEST_F(DeviceServerTest, SettingsComeWithTheirWordsAndANoteOnAValueTheKeyboardMisreads) {
  EventReader events(server_->port(), server_->token());
  const auto written = post("/api/settings", json{{"kb_keySpacing", -40}, {"kb_textColorHex", "red"}});
  ASSERT_TRUE(written);
  EXPECT_EQ(written->status, 200) << written->body;
  // Another page open on the device hears of the write.
  EXPECT_TRUE(events.waitFor("event: settings"));
  const auto entryFor = [&](const json& settings, std::string_view name) {
    for (const json& entry : settings["settings"]) {
      if (entry["key"] == name) return entry;
    }
    return json();
  };
  const json settings = getJson("/api/settings");
  const json spacing = entryFor(settings, "kb_keySpacing");
  EXPECT_EQ(spacing["label"], "Key spacing");
  EXPECT_EQ(spacing["group"], "keys");
  EXPECT_EQ(spacing["minimum"], 0);
  EXPECT_EQ(spacing["maximum"], 20);
  EXPECT_EQ(spacing["unit"], "pt");
  EXPECT_EQ(spacing["value"], -40);
  EXPECT_EQ(spacing["note"], "outside 0–20 pt: keys will overlap or vanish");
  const json text = entryFor(settings, "kb_textColorHex");
  EXPECT_EQ(text["colour"], true);
  EXPECT_EQ(text["value"], "red");
  EXPECT_EQ(text["note"], "not a colour the keyboard reads: it uses the system colour");
  const json rowHeight = entryFor(settings, "kb_h_row1");
  EXPECT_EQ(rowHeight["label"], "First letter row height");
  EXPECT_EQ(rowHeight["group"], "rows");
  EXPECT_FALSE(rowHeight.contains("note"));

  const auto reset = post("/api/settings", json{{"kb_keySpacing", 8}, {"kb_textColorHex", nullptr}});
  ASSERT_TRUE(reset);
  const json after = getJson("/api/settings");
  EXPECT_FALSE(entryFor(after, "kb_keySpacing").contains("note"));
  EXPECT_FALSE(entryFor(after, "kb_textColorHex").contains("note"));
  EXPECT_FALSE(entryFor(after, "kb_textColorHex").contains("value"));
}

TEST_F(DeviceServerTest,
       ATextCopiedOnThePageReachesTheStoreThroughTheKeyboardsPollAndThePageHearsOfIt) {
  // Listening starts before the copy, so the store event cannot be missed. The wait of up to 10 s
  // leaves room for several of the keyboard's 2 s polls.
  EventReader events(server_->port(), server_->token());
  const auto copied = post("/api/pasteboard/text", json{{"text", "Bună ziua"}});
  ASSERT_TRUE(copied);
  EXPECT_EQ(copied->status, 200);
  EXPECT_EQ(getJson("/api/pasteboard")["items"][0][0]["text"], "Bună ziua");
  // The keyboard polls every 2 s of real time and captures the copy; the page hears of it.
  ASSERT_TRUE(events.waitFor("event: store"));
  const json clips = getJson("/api/store")["clips"];
  ASSERT_FALSE(clips.empty());
  EXPECT_EQ(clips[0]["text"], "Bună ziua");
  EXPECT_EQ(clips[0]["title"], "Bună ziua");
}

TEST_F(DeviceServerTest, ARefreshOrAnotherAppearanceAnnouncesNewWidgetPictures) {
  EventReader events(server_->port(), server_->token());
  // Nothing has been typed, so this field event is the one a new stream begins with. Seeing it
  // proves the reader is connected before the refresh is asked for.
  ASSERT_TRUE(events.waitFor("event: field"));
  const auto refreshed = post("/api/widget/refresh", json::object());
  ASSERT_TRUE(refreshed);
  EXPECT_EQ(refreshed->status, 200);
  ASSERT_TRUE(events.waitFor("event: widget\ndata: {\"families\":"));
  const auto light = client_->Get("/widget/systemSmall.png");
  ASSERT_TRUE(light);
  ASSERT_EQ(light->status, 200);

  const auto dark = post("/api/keyboard", json{{"appearance", "dark"}});
  ASSERT_TRUE(dark);
  EXPECT_EQ(dark->status, 200);
  // Every open page hears the phone's new state, not only the one that asked.
  EXPECT_TRUE(events.waitFor("event: keyboardState\ndata: {\"appearance\":\"dark\""));
  // The earlier widget event is still in the reader's text, so waiting for its name again would
  // succeed at once. Version 2 belongs to the change of appearance, and the dark picture is
  // fetched only after it is announced.
  ASSERT_TRUE(events.waitFor(R"("version":2)"));
  const auto darkPicture = client_->Get("/widget/systemSmall.png");
  ASSERT_TRUE(darkPicture);
  EXPECT_EQ(darkPicture->status, 200);
  EXPECT_NE(darkPicture->body, light->body);
}

TEST_F(DeviceServerTest, AThumbnailIsFoundByItsClipNeverByAPath) {
  // A plain file name, a climb out of the folder with an encoded slash, and a well-formed id that
  // belongs to no clip. All three get the same 404.
  for (const std::string path : {"/thumbnails/index.json", "/thumbnails/..%2Findex.json",
                                 "/thumbnails/0B6C6F43-5A8E-4C52-9D6B-2E8B7C1F0A11"}) {
    const auto result = client_->Get(path);
    ASSERT_TRUE(result) << path;
    EXPECT_EQ(result->status, 404) << path;
  }
}

// The panel lists more clips than the strip: a picture behind sixty newer clips still shows.
TEST_F(DeviceServerTest, AThumbnailIsFoundForAnyClipThePanelLists) {
  std::string pictureId;
  {
    store::ClipboardStore clips(scope_.environment(), store::appGroupIdentifier());
    pictureId = addPicture(clips);
    for (int i = 0; i < 70; ++i) {
      clips.addTextClip("newer " + std::to_string(i), store::ClipKind::text);
    }
  }
  const auto listed = getJson("/api/store?limit=100");
  ASSERT_EQ(listed["clips"].size(), 71u);
  EXPECT_EQ(listed["clips"][70]["thumbnailURL"], "/thumbnails/" + pictureId);
  const auto thumbnail = client_->Get("/thumbnails/" + pictureId);
  ASSERT_TRUE(thumbnail);
  EXPECT_EQ(thumbnail->status, 200);
  EXPECT_EQ(thumbnail->get_header_value("Content-Type"), "image/jpeg");
  EXPECT_EQ(thumbnail->body.substr(0, 3), "\xFF\xD8\xFF");
}

// The panel pages through the whole history and filters it, counting what it holds.
TEST_F(DeviceServerTest, TheStorePanelPagesAndFiltersTheWholeHistory) {
  {
    store::ClipboardStore clips(scope_.environment(), store::appGroupIdentifier());
    for (int i = 0; i < 250; ++i) {
      clips.addTextClip((i % 10 == 0 ? "Meeting " : "note ") + std::to_string(i),
                        store::ClipKind::text);
    }
  }
  struct Case {
    std::string query;
    std::size_t count, matching;
    std::string first;
  };
  const Case cases[] = {
      {"", 100, 250, "note 249"},
      {"?limit=20&offset=240", 10, 250, "note 9"},
      {"?q=meeting", 25, 25, "Meeting 240"},
      // Meeting 240, 230, 220, 210, 200 and 20; from the second on.
      {"?q=MEETING%202&limit=5&offset=1", 5, 6, "Meeting 230"},
      {"?q=nowhere", 0, 0, ""},
      // The last clip alone, then the end of the list and one past it: empty pages, still counted.
      {"?limit=10&offset=249", 1, 250, "Meeting 0"},
      {"?offset=250", 0, 250, ""},
      {"?offset=251", 0, 250, ""},
      {"?q=meeting&limit=25", 25, 25, "Meeting 240"},
      {"?q=meeting&limit=24&offset=24", 1, 25, "Meeting 0"},
      {"?q=meeting&offset=25", 0, 25, ""},
  };
  for (const Case& c : cases) {
    const json listed = getJson("/api/store" + c.query);
    EXPECT_EQ(listed["total"], 250) << c.query;
    EXPECT_EQ(listed["matching"], c.matching) << c.query;
    ASSERT_EQ(listed["clips"].size(), c.count) << c.query;
    if (c.count > 0) {
      EXPECT_EQ(listed["clips"][0]["text"], c.first) << c.query;
    }
  }
  const auto bad = client_->Get("/api/store?offset=-1");
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 400);
}

// A clip touched in the panel does what a touch in the strip does.
TEST_F(DeviceServerTest, AClipUsedFromThePanelIsTypedOrPutBack) {
  std::string textId;
  std::string pictureId;
  {
    store::ClipboardStore clips(scope_.environment(), store::appGroupIdentifier());
    pictureId = addPicture(clips);
    clips.addTextClip("ziua", store::ClipKind::text);
    textId = clips.loadNewestItems(1).front().id.uuidString();
  }
  ASSERT_TRUE(post("/api/field", json{{"text", "Bună !"}}));
  ASSERT_TRUE(post("/api/field", json{{"selectionStart", 5}, {"selectionEnd", 5}}));
  const auto typed = post("/api/store/use", json{{"id", textId}});
  ASSERT_TRUE(typed);
  EXPECT_EQ(typed->status, 200) << typed->body;
  EXPECT_EQ(server_->keyboard().fieldText(), "Bună ziua!");

  const auto putBack = post("/api/store/use", json{{"id", pictureId}});
  ASSERT_TRUE(putBack);
  EXPECT_EQ(putBack->status, 200) << putBack->body;
  const json board = getJson("/api/pasteboard");
  ASSERT_EQ(board["items"].size(), 1u);
  EXPECT_EQ(board["items"][0][0]["type"], "public.png");

  const auto unknown = post("/api/store/use", json{{"id", "8D1E3C4A-0000-4000-8000-000000000000"}});
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 404);
}

// A stop that comes before serving began (a signal while the keyboard was starting) is kept: the
// server then returns from run at once rather than serving on.
TEST_F(DeviceServerTest, AStopBeforeServingBeganIsKept) {
  DeviceServer::Options options;
  options.port = 0;
  DeviceServer early(scope_.environment(), options);
  // Stopped even before start(), which must still succeed. run() is then called on the test's own
  // thread: if the stop had been forgotten, it would serve on and the test would never end.
  early.stop();
  std::string error;
  ASSERT_TRUE(early.start(&error)) << error;
  early.run();
}

TEST_F(DeviceServerTest, ATakenPortIsOneErrorNamingIt) {
  DeviceServer::Options options;
  // The fixture's server holds this port for the whole test, so the second one cannot bind it.
  // start() reports that by returning false and filling in the error.
  options.port = server_->port();
  DeviceServer second(environment_, options);
  std::string error;
  EXPECT_FALSE(second.start(&error));
  EXPECT_NE(error.find("port " + std::to_string(server_->port())), std::string::npos) << error;
}

TEST_F(DeviceServerTest, AKeyboardThatDiedIsAnnouncedAndStartedAgainByTheNextTouch) {
  EventReader events(server_->port(), server_->token());
  std::string error;
  // Asking for the tree makes sure that the keyboard is up, so the launch count is 1 and there is
  // a process to kill.
  ASSERT_TRUE(server_->keyboard().tree(&error)) << error;
  ASSERT_EQ(server_->keyboard().launches(), 1);
  const auto pid = server_->keyboard().pid();
  ASSERT_TRUE(pid);
  ASSERT_EQ(::kill(*pid, SIGKILL), 0);
  EXPECT_TRUE(events.waitFor("\"state\":\"stopped\""));
  // The stop has been announced by now, so this touch meets a keyboard known to be gone and has to
  // start the second launch. A cancelled touch is enough for that and presses no key.
  const auto touched = post("/api/touch", json{{"phase", "cancelled"}, {"x", 1}, {"y", 1}});
  ASSERT_TRUE(touched);
  EXPECT_EQ(touched->status, 200) << touched->body;
  EXPECT_EQ(server_->keyboard().launches(), 2);
  EXPECT_TRUE(events.waitFor("\"launches\":2"));
}

// Another local account, as the test can become one: it reaches the port like any local process
// and must get nothing but the page, which holds nothing of the owner's, nor find the secret in
// the device's files.
TEST_F(DeviceServerTest, AnotherLocalUserGetsNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can become another user";
  constexpr uid_t kNobody = 65534;
  // Everything the child needs is made before it is forked: after the fork it makes system calls
  // only.
  const std::string host = "Host: 127.0.0.1:" + std::to_string(server_->port()) + "\r\n";
  const auto request = [&host](const char* path) {
    return std::string("GET ") + path + " HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n";
  };
  // The page first, which anyone may have and which holds nothing of the owner's.
  const std::string requests[] = {request("/"), request("/api/store"), request("/events")};
  const std::string index = (dir_.path() / "AppGroups").string();
  const std::string token = server_->token();
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(server_->port()));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  static char answer[1 << 16];

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
      ::_exit(10);
    }
    // The device's own files are closed to it.
    if (::access(index.c_str(), R_OK | X_OK) == 0) ::_exit(11);
    int code = 20;
    for (const std::string& text : requests) {
      const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      const auto* const to = reinterpret_cast<const sockaddr*>(&address);
      if (fd < 0 || ::connect(fd, to, sizeof address) != 0 ||
          ::send(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
        ::_exit(code);
      }
      std::size_t got = 0;
      ssize_t n = 0;
      while (got < sizeof answer && (n = ::recv(fd, answer + got, sizeof answer - got, 0)) > 0) {
        got += static_cast<std::size_t>(n);
      }
      ::close(fd);
      const std::string_view reply(answer, got);
      if (!reply.starts_with(code == 20 ? "HTTP/1.1 200 " : "HTTP/1.1 401 ")) ::_exit(code + 1);
      if (reply.find(token) != std::string_view::npos) ::_exit(code + 2);
      code += 10;
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  // 10: could not become nobody; 11: read the device's files; 2x, 3x, 4x: the page, the store,
  // the events: x = 0 unreachable, 1 not answered (the page) or not refused, 2 the secret given
  // away.
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// What the server answers on a raw connection to `request`: everything up to the end of the first
// answer's headers, or what came before the server closed or `limit` passed.
std::string firstAnswerTo(int port, const std::string& request) {
  // A raw socket, because an HTTP client library would deal with an interim "100 Continue" itself
  // and show only the final answer. Any failure to connect or send returns an empty string, which
  // matches none of the expected answers.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Applies to each recv separately. Without it, a server that never answered would hang the test.
  timeval limit{8, 0};
  std::string answer;
  if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0 ||
      ::send(fd, request.data(), request.size(), 0) != static_cast<ssize_t>(request.size())) {
    if (fd >= 0) ::close(fd);
    return answer;
  }
  char buffer[4096];
  ssize_t received = 0;
  // Stops at the blank line that ends the headers, since the server may keep the connection open
  // afterwards. An interim 100 ends with a blank line too, so it counts as the first answer.
  while (answer.find("\r\n\r\n") == std::string::npos &&
         (received = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
    answer.append(buffer, static_cast<std::size_t>(received));
  }
  ::close(fd);
  return answer;
}

// Ranges are not served: a request for parts of an answer gets the whole of it, once, so many
// ranges of one answer can never make a small request ask for gigabytes.
TEST_F(DeviceServerTest, RangesGetTheWholeAnswerAndNoContinueComesBeforeTheGate) {
  const std::string host = "Host: 127.0.0.1:" + std::to_string(server_->port()) + "\r\n";
  const std::string signedIn = host + "X-Tandrel-Token: " + server_->token() + "\r\n";
  const std::string byCookie = host + "Cookie: " + oldCookie() + "\r\n";
  const struct {
    const char* name;
    std::string request;
    const char* answer;
  } cases[] = {
      {"one range", "GET /page.js HTTP/1.1\r\n" + signedIn + "Range: bytes=0-9\r\n\r\n",
       "HTTP/1.1 200 "},
      {"many ranges", "GET /page.js HTTP/1.1\r\n" + signedIn + "Range: bytes=0-,0-,0-\r\n\r\n",
       "HTTP/1.1 200 "},
      {"a continue asked by a foreign host",
       "POST /api/field HTTP/1.1\r\nHost: evil.example:" + std::to_string(server_->port()) +
           "\r\nContent-Length: 12\r\nExpect: 100-continue\r\n\r\n",
       "HTTP/1.1 421 "},
      {"a continue asked without the token",
       "POST /api/field HTTP/1.1\r\n" + byCookie + "Origin: " + origin() +
           "\r\nContent-Length: 12\r\nExpect: 100-continue\r\n\r\n",
       "HTTP/1.1 403 "},
      {"a continue asked by the page",
       "POST /api/field HTTP/1.1\r\n" + host + "Origin: " + origin() +
           "\r\nX-Tandrel-Token: " + server_->token() +
           "\r\nContent-Length: 12\r\nExpect: 100-continue\r\n\r\n",
       "HTTP/1.1 100 "},
  };
  for (const auto& c : cases) {
    const std::string answer = firstAnswerTo(server_->port(), c.request);
    EXPECT_EQ(answer.rfind(c.answer, 0), 0u) << c.name << ": " << answer.substr(0, 200);
  }
}

// The same fixture with a read timeout of 0.2 s instead of 10 s, so that a stalled request is
// dropped well within the 8 s the test is ready to wait.
class DeviceServerSlowClientTest : public DeviceServerTest {
 protected:
  DeviceServerSlowClientTest() : DeviceServerTest(0.2) {}
};

// A client that starts a request and never finishes it is let go after the read timeout, and the
// server still answers others.
TEST_F(DeviceServerSlowClientTest, ARequestLeftHalfSentIsClosed) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(server_->port()));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  // Breaks off in the middle of the Host header, so the server has neither a full line nor the end
  // of the headers and must wait for more.
  const std::string start = "POST /api/field HTTP/1.1\r\nHost: 127.0.0.1:";
  ASSERT_EQ(::send(fd, start.data(), start.size(), 0), static_cast<ssize_t>(start.size()));
  // Everything the server sends until it closes; a server that waited forever would fail here
  // after the receive timeout instead.
  timeval limit{8, 0};
  ASSERT_EQ(::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit), 0);
  char buffer[512];
  ssize_t received = 0;
  // Whatever the server sends before closing is discarded. The loop ends with 0 when the server
  // closes the connection and with -1 when the 8 s pass, and the check below tells the two apart.
  while ((received = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
  }
  EXPECT_EQ(received, 0) << "the connection was not closed";
  ::close(fd);
  const auto page = client_->Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
}

}  // namespace
}  // namespace device

namespace device {
namespace {

// The whole answer's head to one upload on a connection of its own; the body goes out on a
// thread of its own, so an answer that comes before it is all sent is read at once.
std::string uploadAnswer(int port, const std::string& head, const std::string& body) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval limit{20, 0};
  if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0 ||
      ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) != 0) {
    if (fd >= 0) ::close(fd);
    return "";
  }
  std::thread sender([&] {
    for (const std::string* part : {&head, &body}) {
      std::size_t sent = 0;
      while (sent < part->size()) {
        const ssize_t n = ::send(fd, part->data() + sent, part->size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
      }
    }
  });
  std::string answer;
  char buffer[4096];
  ssize_t received = 0;
  while (answer.find("\r\n\r\n") == std::string::npos &&
         (received = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
    answer.append(buffer, static_cast<std::size_t>(received));
  }
  ::shutdown(fd, SHUT_RDWR);
  sender.join();
  ::close(fd);
  return answer;
}

// Room for three uploads of 6 MiB at once, and a wait for more shorter than a few take.
class DeviceServerUploadBurstTest : public DeviceServerTest {
 protected:
  DeviceServerUploadBurstTest() : DeviceServerTest(10, ServerRoutes::kImageBodyLimit, 0.1) {}
};

// More uploads at once than the bodies' budget holds, real pictures and bytes that are none: each
// is answered, as its body deserves or with 503 and when to come back, none is left hanging, the
// budget is whole again after, and the server goes on answering.
TEST_F(DeviceServerUploadBurstTest, MoreUploadsThanFitAreEachAnsweredOrToldToComeBack) {
  constexpr int kSide = 1280;
  std::mt19937 random(33);
  std::vector<std::uint8_t> pixels(std::size_t(kSide) * kSide * 4);
  for (auto& byte : pixels) byte = static_cast<std::uint8_t>(random());
  for (std::size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
  const auto picture = platform::Image::fromPixels(kSide, kSide, std::move(pixels));
  ASSERT_TRUE(picture);
  const auto png = picture->pngRepresentation();
  ASSERT_TRUE(png);
  ASSERT_GT(png->size(), 4u << 20);
  std::string noise(png->size(), '\0');
  for (char& c : noise) c = static_cast<char>(random());

  constexpr int kUploads = 24;
  const std::string host = "127.0.0.1:" + std::to_string(server_->port());
  std::vector<std::string> answers(kUploads);
  std::vector<std::thread> clients;
  for (int i = 0; i < kUploads; ++i) {
    clients.emplace_back([&, i] {
      const std::string& body = i % 2 == 0 ? *png : noise;
      const std::string head =
          "POST /api/pasteboard/image HTTP/1.1\r\nHost: " + host + "\r\nOrigin: " + origin() +
          "\r\nX-Tandrel-Token: " + server_->token() +
          "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
      answers[std::size_t(i)] = uploadAnswer(server_->port(), head, body);
    });
  }
  for (auto& client : clients) client.join();

  int copied = 0;
  for (int i = 0; i < kUploads; ++i) {
    const std::string& answer = answers[std::size_t(i)];
    const std::string deserved = i % 2 == 0 ? "HTTP/1.1 200 " : "HTTP/1.1 415 ";
    if (answer.starts_with("HTTP/1.1 503 ")) {
      EXPECT_NE(answer.find("\r\nRetry-After: "), std::string::npos) << answer;
    } else {
      EXPECT_TRUE(answer.starts_with(deserved)) << "upload " << i << ": " << answer.substr(0, 80);
      if (i % 2 == 0) ++copied;
    }
  }
  // The first three found room at once (three bodies fit the budget), so were never turned away.
  EXPECT_GE(std::count_if(answers.begin(), answers.end(),
                          [](const std::string& a) { return !a.starts_with("HTTP/1.1 503 "); }),
            3);
  // Every body's room is back once its answer is out.
  EXPECT_EQ(server_->http().bodies().reserved(), 0u);
  EXPECT_EQ(server_->http().bodies().waiting(), 0u);
  const auto shown = getJson("/api/pasteboard");
  if (copied > 0) {
    EXPECT_EQ(shown["items"][0][0]["type"], "public.png") << shown.dump();
  }
  const auto again = client_->Post("/api/pasteboard/image", pageHeaders(), *png, "image/png");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 200);
}

}  // namespace
}  // namespace device
