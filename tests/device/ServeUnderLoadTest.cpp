// `tandrel-device serve` as the owner runs it, under many clients at once: every request is
// answered, and SIGTERM ends it promptly whatever it is doing, even with its keyboard or its
// widget stopped.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/device/DeviceRun.h"
#include "tests/support/TempDir.h"

namespace device {
namespace {

using namespace std::chrono_literals;

constexpr int kClients = 8;
constexpr int kRequestsEach = 500;
// How long `serve` may take to end after SIGTERM: a hang took tens of seconds. A sanitized build,
// whose processes each check their heap for leaks as they end, on a loaded machine, may take
// longer than a plain one without anything being wrong.
#ifdef TANDREL_SANITIZED
constexpr double kEndSeconds = 10;
#else
constexpr double kEndSeconds = 2;
#endif
// A bound on waits that only a hang would reach.
constexpr auto kHang = 120s;

// One `serve` on a fresh device, on a port the system chose.
class Served {
 public:
  Served() {
    EXPECT_EQ(runDevice(dir_.path(), {"install"}).exit, 0);
    serve_.emplace(TANDREL_DEVICE_PATH, std::vector<std::string>{"--root", dir_.path().string(),
                                                                 "serve", "--port", "0"});
    std::string line;
    for (std::string c = serve_->read(1); !c.empty() && c != "\n"; c = serve_->read(1)) line += c;
    std::smatch printed;
    static const std::regex kSignIn(R"(^http://127\.0\.0\.1:(\d+)/signin#key=([0-9A-F-]{36})$)");
    if (std::regex_match(line, printed, kSignIn)) {
      port_ = std::stoi(printed[1]);
      token_ = printed[2];
    }
    EXPECT_GT(port_, 0) << "serve printed: " << line;
    // What serve and its extensions say is kept, never left to fill the pipe and hold them up.
    errorsRead_ = std::thread([this] {
      for (std::string more = serve_->readErrors(4096); !more.empty();
           more = serve_->readErrors(4096)) {
        const std::lock_guard lock(errorsMutex_);
        errors_ += more;
      }
    });
  }
  ~Served() {
    // A test that failed still leaves nothing behind: an extension stopped and left would stay,
    // and one outliving serve would hold serve's error output open, so the reader below would
    // never end. Those a test did not look for are found now, while serve is still their parent.
    if (!serve_->waitFor(0)) {
      if (!keyboard_) keyboardPid();
      if (!widget_) widgetPid();
    }
    if (keyboard_ && nameOf(*keyboard_) == "(TandrelKeyboard)") ::kill(*keyboard_, SIGKILL);
    if (widget_ && nameOf(*widget_) == "(TandrelWidget)") ::kill(*widget_, SIGKILL);
    if (!serve_->waitFor(0)) serve_->kill(SIGKILL);
    serve_->wait();
    errorsRead_.join();
  }

  int port() const { return port_; }
  const std::string& token() const { return token_; }
  // The keyboard `serve` runs: its child of that name.
  std::optional<int> keyboardPid() {
    keyboard_ = childNamed("(TandrelKeyboard)");
    return keyboard_;
  }
  // The widget `serve` runs, once a request started it.
  std::optional<int> widgetPid() {
    widget_ = childNamed("(TandrelWidget)");
    return widget_;
  }
  // A process's name as /proc shows it, in brackets; empty once it is gone.
  static std::string nameOf(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string id, name;
    stat >> id >> name;
    return name;
  }
  // Sends SIGTERM; whether `serve` ended within `seconds`, and then that it exited cleanly.
  bool endsWithin(double seconds) {
    serve_->kill(SIGTERM);
    const std::optional<int> status = serve_->waitFor(seconds);
    if (!status) return false;
    EXPECT_EQ(testing_support::exitCodeOf(*status), 0) << errors();
    return true;
  }
  std::string errors() {
    const std::lock_guard lock(errorsMutex_);
    return errors_;
  }

 private:
  std::optional<int> childNamed(const std::string& wanted) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      std::ifstream stat(entry.path() / "stat");
      std::string pid, name, state;
      int parent = 0;
      if (stat >> pid >> name >> state >> parent && parent == serve_->pid() && name == wanted) {
        return std::stoi(pid);
      }
    }
    return std::nullopt;
  }

  testing_support::TempDir dir_;
  std::optional<testing_support::ChildProcess> serve_;
  int port_ = 0;
  std::string token_;
  std::optional<int> keyboard_;
  std::optional<int> widget_;
  std::mutex errorsMutex_;
  std::string errors_;
  std::thread errorsRead_;
};

// Eight clients, each on its own kept-alive connection. Half of them keep the keyboard busy with
// touches and its tree, as a page being typed on does; the others send the rest of the page's
// requests in turn (the keyboard's and the widget's pictures, settings read and written, the store
// and the pasteboard) and a touch now and then. A client stops at its first request not answered.
class Load {
 public:
  explicit Load(const Served& served) {
    for (int c = 0; c < kClients; ++c) {
      clients_.emplace_back(
          [this, c, port = served.port(), token = served.token()] { run(c, port, token); });
    }
  }
  ~Load() {
    for (auto& client : clients_) client.join();
  }

  // Waits until `count` requests were answered or every client is done.
  bool waitForAnswered(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kHang, [&] { return answered_ >= count || done_ == kClients; });
  }
  // Waits until every client is in a request of the keyboard's, one of them begun after `since`
  // requests had been begun in all: with the keyboard stopped then, all are held up by it.
  bool waitUntilAllWaitOnTheKeyboard(int since) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kHang, [&] {
      // A client whose request failed (the widget too busy for it, under a slow build) has left
      // the load and waits on nothing; every other one must be waiting on the keyboard.
      int waiting = 0;
      bool after = false;
      for (int c = 0; c < kClients; ++c) {
        waiting += keyboardRequestBegun_[c] > 0 || ended_[c] ? 1 : 0;
        after = after || keyboardRequestBegun_[c] > since;
      }
      return waiting == kClients && after;
    });
  }
  int begun() {
    const std::lock_guard lock(mutex_);
    return begun_;
  }
  bool waitUntilDone() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kHang, [&] { return done_ == kClients; });
  }
  // Requests answered, and the first that was not (with what came instead).
  int answered() {
    const std::lock_guard lock(mutex_);
    return answered_;
  }
  std::string firstFailure() {
    const std::lock_guard lock(mutex_);
    return firstFailure_;
  }

 private:
  void run(int c, int port, const std::string& token) {
    httplib::Client client("127.0.0.1", port);
    // Longer than the keyboard is given to answer.
    client.set_read_timeout(30);
    const httplib::Headers headers = {{"X-Tandrel-Token", token},
                                      {"Origin", "http://127.0.0.1:" + std::to_string(port)}};
    for (int i = 0; i < kRequestsEach; ++i) {
      const int kind = c < kClients / 2 ? (c + i) % 3 : 3 + (c + i) % 7;
      // A settings write shows the keyboard again, so it waits on the keyboard too.
      const bool ofTheKeyboard = kind <= 2 || kind == 6 || kind == 9;
      {
        const std::lock_guard lock(mutex_);
        const int order = ++begun_;
        keyboardRequestBegun_[c] = ofTheKeyboard ? order : 0;
        changed_.notify_all();
      }
      // Touches go down and up over the keys' rows, typing as they go.
      const std::string touch = R"({"phase":")" + std::string(i % 2 == 0 ? "began" : "ended") +
                                R"(","x":)" + std::to_string(20 + (i * 37) % 340) + R"(,"y":)" +
                                std::to_string(15 + (i * 13) % 200) + "}";
      const httplib::Result result = [&] {
        switch (kind) {
          case 0:
          case 1:
            return client.Post("/api/touch", headers, touch, "application/json");
          case 2:
            return client.Get("/api/keyboard/tree", headers);
          case 3:
            return client.Get("/keyboard.png", headers);
          case 4:
            return client.Get("/widget/systemSmall.png", headers);
          case 5:
            return client.Get("/api/settings", headers);
          case 6:
            return client.Post("/api/settings", headers, "{}", "application/json");
          case 7:
            return client.Get("/api/store?limit=5", headers);
          case 8:
            return client.Get("/api/pasteboard", headers);
          default:
            return client.Post("/api/touch", headers, touch, "application/json");
        }
      }();
      const bool ok = result && result->status == 200;
      const std::lock_guard lock(mutex_);
      keyboardRequestBegun_[c] = 0;
      if (ok) {
        ++answered_;
      } else if (firstFailure_.empty()) {
        firstFailure_ = "client " + std::to_string(c) + ", request " + std::to_string(i) + ": " +
                        (result ? std::to_string(result->status) + " " + result->body
                                : httplib::to_string(result.error()));
      }
      changed_.notify_all();
      if (!ok) break;
    }
    const std::lock_guard lock(mutex_);
    ++done_;
    ended_[c] = true;
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  int begun_ = 0;
  int answered_ = 0;
  int done_ = 0;
  std::array<int, kClients> keyboardRequestBegun_{};
  std::array<bool, kClients> ended_{};
  std::string firstFailure_;
  std::vector<std::thread> clients_;
};

TEST(ServeUnderLoadTest, EightClientsHaveEveryRequestAnswered) {
  Served served;
  ASSERT_GT(served.port(), 0);
  {
    Load load(served);
    ASSERT_TRUE(load.waitUntilDone()) << load.answered() << " answered, then nothing more";
    EXPECT_EQ(load.answered(), kClients * kRequestsEach)
        << load.firstFailure() << "\nserve said: " << served.errors();
  }
  EXPECT_TRUE(served.endsWithin(kEndSeconds));
}

// SIGTERM at a few moments of a load, each on a serve of its own.
TEST(ServeUnderLoadTest, SigtermEndsServePromptlyWhateverItIsDoing) {
  struct Moment {
    const char* name;
    int answeredBefore;
    bool keyboardStopped;
  };
  for (const Moment& moment :
       {Moment{"as the load begins", 0, false}, Moment{"in the middle of the load", 1500, false},
        Moment{"with the keyboard stopped", 300, true}}) {
    SCOPED_TRACE(moment.name);
    Served served;
    ASSERT_GT(served.port(), 0);
    const std::optional<int> keyboard = served.keyboardPid();
    ASSERT_TRUE(keyboard);
    Load load(served);
    ASSERT_TRUE(load.waitForAnswered(moment.answeredBefore));
    if (moment.keyboardStopped) {
      ASSERT_EQ(::kill(*keyboard, SIGSTOP), 0);
      // Every client then ends up waiting on the keyboard, with its own request queued behind the
      // one the keyboard does not answer.
      ASSERT_TRUE(load.waitUntilAllWaitOnTheKeyboard(load.begun())) << load.firstFailure();
    }
    EXPECT_TRUE(served.endsWithin(kEndSeconds))
        << "serve still ran " << kEndSeconds << " s after SIGTERM";
    EXPECT_TRUE(load.waitUntilDone());
    // The keyboard went with it, stopped or not.
    EXPECT_EQ(Served::nameOf(*keyboard), "");
  }
}

// A widget stopped with SIGSTOP while pages ask for its picture: the keyboard's requests are still
// answered, the widget's own beyond the few that wait for it are told at once it is busy, and
// SIGTERM still ends serve promptly; those that waited end with it, none with a picture.
TEST(ServeUnderLoadTest, AStoppedWidgetHoldsUpNeitherTheKeyboardNorTheEnd) {
  // One held by the widget, four queued behind it, two turned away.
  constexpr int kWidgetClients = 7;
  constexpr int kTurnedAway = 2;
  constexpr int kKeyboardRequests = 60;
  Served served;
  ASSERT_GT(served.port(), 0);
  const httplib::Headers headers = {
      {"X-Tandrel-Token", served.token()},
      {"Origin", "http://127.0.0.1:" + std::to_string(served.port())}};
  httplib::Client first("127.0.0.1", served.port());
  first.set_read_timeout(30);
  const auto started = first.Get("/widget/systemSmall.png", headers);
  ASSERT_TRUE(started && started->status == 200);
  const std::optional<int> widget = served.widgetPid();
  ASSERT_TRUE(widget);
  ASSERT_EQ(::kill(*widget, SIGSTOP), 0);

  // Each asks afresh, so the one that gets the widget's turn waits on the stopped widget.
  std::mutex mutex;
  std::condition_variable changed;
  int finished = 0;
  std::vector<int> statuses;
  std::vector<std::thread> askers;
  for (int c = 0; c < kWidgetClients; ++c) {
    askers.emplace_back([&, c] {
      httplib::Client client("127.0.0.1", served.port());
      client.set_read_timeout(30);
      const auto result =
          client.Get(c == 0 ? "/widget/systemMedium.png" : "/widget/systemSmall.png", headers);
      const std::lock_guard lock(mutex);
      statuses.push_back(result ? result->status : -1);
      ++finished;
      changed.notify_all();
    });
  }
  // The rest are turned away without waiting for the widget.
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, kHang, [&] { return finished >= kTurnedAway; }));
    for (const int status : statuses) EXPECT_EQ(status, 503);
  }
  httplib::Client keyboard("127.0.0.1", served.port());
  keyboard.set_read_timeout(30);
  int answered = 0;
  for (int i = 0; i < kKeyboardRequests; ++i) {
    const std::string touch =
        R"({"phase":")" + std::string(i % 2 == 0 ? "began" : "ended") + R"(","x":40,"y":60})";
    const auto result = i % 3 == 2
                            ? keyboard.Get("/api/keyboard/tree", headers)
                            : keyboard.Post("/api/touch", headers, touch, "application/json");
    if (result && result->status == 200) ++answered;
  }
  EXPECT_EQ(answered, kKeyboardRequests) << served.errors();
  EXPECT_TRUE(served.endsWithin(kEndSeconds))
      << "serve still ran " << kEndSeconds << " s after SIGTERM";
  for (auto& asker : askers) asker.join();
  // The server's end closes the connections of those still waiting (as it does a keyboard's).
  ASSERT_EQ(statuses.size(), static_cast<std::size_t>(kWidgetClients));
  for (const int status : statuses) EXPECT_NE(status, 200);
  EXPECT_EQ(Served::nameOf(*widget), "");
}

}  // namespace
}  // namespace device
