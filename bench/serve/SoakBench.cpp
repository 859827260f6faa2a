// A day of typing on the served phone: one `tandrel-device serve` process (with its keyboard and
// widget processes) on a scratch device root whose store already holds a history, one page
// listening to its events and fetching each picture they name, and a person tapping letters
// through the page's touch route. Every 100 taps the person copies what they wrote (a clip for the
// keyboard to capture), starts a new message and the page reads its store panel; every 1,000 the
// widgets are refreshed and the page reads one.
//
// Prints the server's and the keyboard's resident memory after 1k, 10k, 50k and 100k taps against
// where they were after the first 1,000, and the touch's p99 over the first and the last 1,000
// taps. `soak_bench [TAPS] [--no-copies]` runs fewer taps for a quick look (at least 2,000), and
// without the copies, so the store stays as it was: what is left growing is the taps' own.
#include <dirent.h>
#include <httplib.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/serve/BrowserNetwork.h"
#include "bench/store/RealisticHistory.h"
#include "device/host/KeyboardProcess.h"
#include "platform/foundation/FileSystem.h"
#include "store/AppGroup.h"
#include "store/ClipItemCoding.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

constexpr int kDefaultTaps = 100000;
constexpr int kFirstCheckpoint = 1000;
constexpr int kCheckpoints[] = {1000, 10000, 50000, 100000};
constexpr int kCopyEvery = 100;
constexpr int kWidgetEvery = 1000;
// Weeks of copying: the keyboard's strip is full from the first tap, so the start is not timed
// with a shorter strip to draw than the end.
constexpr std::size_t kHistoryClips = 1000;
// The taps over which a p99 is taken, at the start and at the end; the first few are left out of
// the start's, as they pay for caches filling on both sides.
constexpr int kWindow = 1000;
constexpr int kWarmUp = 50;
constexpr double kGrowthGoalMiB = 2;
// p99s of two windows of a thousand taps on a shared machine differ by some percent run to run;
// "no slower" is read with that much room.
constexpr double kSlowerTolerance = 1.10;
constexpr const char* kLetters[] = {"q", "w", "e", "r"};
constexpr auto kPatience = std::chrono::seconds(20);

double millisecondsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// A field of /proc/PID/status in KiB (VmRSS, VmHWM), or 0 when the process is gone.
long statusKiB(int pid, std::string_view field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (!line.starts_with(field) || line.size() <= field.size() || line[field.size()] != ':') {
      continue;
    }
    std::istringstream value(line.substr(field.size() + 1));
    long kib = 0;
    value >> kib;
    return kib;
  }
  return 0;
}

// The first child of `parent` whose command name is `name`.
std::optional<int> childNamed(int parent, std::string_view name) {
  DIR* proc = ::opendir("/proc");
  if (!proc) return std::nullopt;
  std::optional<int> found;
  while (const dirent* entry = ::readdir(proc)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    std::ifstream in(std::string("/proc/") + entry->d_name + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t open = text.find('(');
    const std::size_t close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream fields(text.substr(close + 2));
    std::string state;
    int ppid = 0;
    fields >> state >> ppid;
    if (ppid == parent && text.substr(open + 1, close - open - 1) == name) {
      found = std::atoi(entry->d_name);
      break;
    }
  }
  ::closedir(proc);
  return found;
}

// `tandrel-device serve` on a device root, its address read from its output, its errors kept in
// a file so a full pipe never holds it up.
class ServeProcess {
 public:
  bool start(const std::string& root, std::string* error) {
    const std::string device = TANDREL_DEVICE_EXECUTABLE;
    const std::vector<std::string> env = {"TANDREL_DEVICE_ROOT=" + root};
    if (testing_support::ChildProcess::run(device, {"install"}, nullptr, nullptr, env) != 0) {
      *error = "tandrel-device install failed";
      return false;
    }
    const auto bytes = store::encodeClipItems(bench_store::realisticHistory(kHistoryClips));
    const platform::Path index =
        platform::Path(root) / "AppGroups" / store::appGroupIdentifier() / "index.json";
    if (!bytes || !platform::writeFileAtomically(platform::FileSystem::real(), index, *bytes)) {
      *error = "the history could not be written";
      return false;
    }
    const std::string errors = root + "/serve-errors.txt";
    try {
      serve_.emplace(device, std::vector<std::string>{"serve", "--port", "0"}, env, errors);
    } catch (const std::exception& e) {
      *error = e.what();
      return false;
    }
    // http://127.0.0.1:PORT/signin#key=SECRET
    const std::string line = serve_->readLine();
    const std::size_t colon = line.rfind(':');
    const std::size_t key = line.find("key=");
    if (colon == std::string::npos || key == std::string::npos) {
      *error = "serve did not print its address (see " + errors + ")";
      return false;
    }
    std::from_chars(line.data() + colon + 1, line.data() + line.size(), port_);
    token_ = line.substr(key + 4);
    return port_ > 0;
  }

  ~ServeProcess() {
    if (!serve_) return;
    serve_->kill(SIGTERM);
    serve_->wait();
  }

  int pid() const { return serve_ ? serve_->pid() : -1; }
  int port() const { return port_; }
  const std::string& token() const { return token_; }

 private:
  std::optional<testing_support::ChildProcess> serve_;
  int port_ = 0;
  std::string token_;
};

// The owner's page: its event stream read on the browser's network thread, the keyboard's latest
// picture fetched whenever an event names a newer one, and its requests on one connection kept
// alive. It keeps counts, not records, so the bench itself stays flat.
class Page {
 public:
  Page(BrowserNetwork& network, const ServeProcess& serve)
      : network_(network), pictures_("127.0.0.1", serve.port()) {
    pictures_.set_keep_alive(true);
    pictures_.set_tcp_nodelay(true);
    pictures_.set_default_headers({{"X-Tandrel-Token", serve.token()}});
    stream_ = network_.open(serve.port(), "/events?token=" + serve.token(), "",
                            [this](const char* data, std::size_t size) { receive(data, size); });
    fetcher_ = std::thread([this] { fetch(); });
  }

  ~Page() {
    network_.close(stream_);
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    announced_.notify_all();
    fetcher_.join();
  }

  bool waitUntilListening() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kPatience, [&] { return fieldEvents_ > 0; });
  }

  std::size_t fieldEvents() const {
    const std::lock_guard lock(mutex_);
    return fieldEvents_;
  }
  // How many times the page heard the keyboard (re)started since it connected.
  std::size_t keyboardStarts() const {
    const std::lock_guard lock(mutex_);
    return keyboardStarts_;
  }
  std::size_t fetches() const {
    const std::lock_guard lock(mutex_);
    return fetches_;
  }
  std::size_t failedFetches() const {
    const std::lock_guard lock(mutex_);
    return failedFetches_;
  }

 private:
  void receive(const char* data, std::size_t size) {
    const std::lock_guard lock(mutex_);
    pending_.append(data, size);
    std::size_t start = 0;
    for (std::size_t end; (end = pending_.find("\n\n", start)) != std::string::npos;) {
      take(std::string_view(pending_).substr(start, end - start));
      start = end + 2;
    }
    pending_.erase(0, start);
    changed_.notify_all();
  }

  void take(std::string_view text) {
    if (text.starts_with("event: field\n")) ++fieldEvents_;
    if (text.starts_with("event: process\n") &&
        text.find("\"state\":\"started\"") != std::string_view::npos) {
      ++keyboardStarts_;
    }
    if (!text.starts_with("event: keyboard\n")) return;
    const std::size_t data = text.find("data: ");
    if (data == std::string_view::npos) return;
    const json body = json::parse(text.substr(data + 6), nullptr, false);
    if (body.is_discarded()) return;
    latestVersion_ = body.value("version", std::uint64_t{0});
    latestUrl_ = body.value("url", std::string());
    announced_.notify_one();
  }

  void fetch() {
    std::uint64_t fetched = 0;
    for (;;) {
      std::string url;
      std::uint64_t version = 0;
      {
        std::unique_lock lock(mutex_);
        announced_.wait(lock, [&] { return stopping_ || latestVersion_ > fetched; });
        if (stopping_) return;
        version = latestVersion_;
        url = latestUrl_;
      }
      const auto result = pictures_.Get(url);
      const std::lock_guard lock(mutex_);
      if (result && result->status == 200 && !result->body.empty()) {
        fetched = version;
        ++fetches_;
      } else {
        ++failedFetches_;
      }
    }
  }

  BrowserNetwork& network_;
  std::uint64_t stream_ = 0;
  httplib::Client pictures_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::condition_variable announced_;
  std::string pending_;
  std::size_t fieldEvents_ = 0;
  std::size_t keyboardStarts_ = 0;
  std::uint64_t latestVersion_ = 0;
  std::string latestUrl_;
  std::size_t fetches_ = 0;
  std::size_t failedFetches_ = 0;
  bool stopping_ = false;
  std::thread fetcher_;
};

// The person at the page: touches, copies, a new message, the store panel and the widget.
class Person {
 public:
  explicit Person(const ServeProcess& serve)
      : serve_(serve),
        client_("127.0.0.1", serve.port()),
        origin_("http://127.0.0.1:" + std::to_string(serve.port())) {
    client_.set_keep_alive(true);
    client_.set_tcp_nodelay(true);
    client_.set_read_timeout(std::chrono::seconds(30));
    client_.set_default_headers({{"X-Tandrel-Token", serve.token()}});
  }

  bool findKeys(std::string* error) {
    const auto result = client_.Get("/api/keyboard/tree");
    if (!result || result->status != 200) {
      *error = "no keyboard tree";
      return false;
    }
    const json tree = json::parse(result->body, nullptr, false);
    if (tree.is_discarded() || !tree.contains("tree")) {
      *error = "the keyboard tree is not JSON";
      return false;
    }
    for (const char* letter : kLetters) {
      const json* key = device::KeyboardProcess::findKey(tree["tree"], letter);
      std::string upper(letter);
      for (char& c : upper) c = static_cast<char>(c - 'a' + 'A');
      if (key == nullptr) key = device::KeyboardProcess::findKey(tree["tree"], upper);
      if (key == nullptr) {
        *error = std::string("no '") + letter + "' key";
        return false;
      }
      keys_.push_back(device::KeyboardProcess::centreOf(*key));
    }
    return true;
  }

  // A touch down and up on the next key; the milliseconds until the touch down was answered
  // (the server answers once what it set off, the letter typed, is out to the pages). Taps follow
  // each other as fast as they are answered, so a touch down may wait for the picture the lift
  // before it owes.
  std::optional<double> tap(std::string* error) {
    const platform::Point key = keys_[next_++ % keys_.size()];
    const Clock::time_point sent = Clock::now();
    if (!post("/api/touch", {{"phase", "began"}, {"x", key.x}, {"y", key.y}}, error)) {
      return std::nullopt;
    }
    const double down = millisecondsBetween(sent, Clock::now());
    if (!post("/api/touch", {{"phase", "ended"}, {"x", key.x}, {"y", key.y}}, error)) {
      return std::nullopt;
    }
    return down;
  }

  // What was written is copied (unless not `copy`) and the field emptied for the next message;
  // the page's store panel shows the newest clips.
  bool startAgain(bool copy, int n, std::string* error) {
    if (!copy) return post("/api/field", {{"text", ""}}, error);
    return post("/api/pasteboard/text", {{"text", "soak message " + std::to_string(n)}}, error) &&
           post("/api/field", {{"text", ""}}, error) && get("/api/store?limit=20", error) &&
           get("/api/pasteboard", error);
  }

  bool refreshWidget(std::string* error) {
    return post("/api/widget/refresh", json::object(), error) &&
           get("/api/widget/systemSmall", error) && get("/widget/systemSmall.png", error);
  }

 private:
  bool post(const char* path, const json& body, std::string* error) {
    const auto result =
        client_.Post(path, {{"Origin", origin_}, {"X-Tandrel-Token", serve_.token()}}, body.dump(),
                     "application/json");
    if (!result || result->status != 200) {
      *error = std::string("POST ") + path + " failed" + (result ? ": " + result->body : "");
      return false;
    }
    return true;
  }
  bool get(const char* path, std::string* error) {
    const auto result = client_.Get(path);
    if (!result || result->status != 200) {
      *error = std::string("GET ") + path + " failed";
      return false;
    }
    return true;
  }

  const ServeProcess& serve_;
  httplib::Client client_;
  const std::string origin_;
  std::vector<platform::Point> keys_;
  std::size_t next_ = 0;
};

double percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto rank = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
  return values[rank];
}

double mib(long kib) {
  return static_cast<double>(kib) / 1024;
}

}  // namespace

int main(int argc, char** argv) {
  int taps = kDefaultTaps;
  bool copies = true;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--no-copies") {
      copies = false;
    } else {
      taps = std::atoi(argv[i]);
    }
  }
  if (taps < 2 * kFirstCheckpoint) {
    std::fprintf(stderr,
                 "usage: soak_bench [TAPS] [--no-copies]  (TAPS at least %d; %d when not given)\n",
                 2 * kFirstCheckpoint, kDefaultTaps);
    return 2;
  }
  testing_support::TempDir root;
  ServeProcess serve;
  std::string error;
  if (!serve.start(root.path().string(), &error)) {
    std::fprintf(stderr, "soak_bench: %s\n", error.c_str());
    return 1;
  }
  BrowserNetwork network;
  Page page(network, serve);
  Person person(serve);
  if (!page.waitUntilListening() || !person.findKeys(&error)) {
    std::fprintf(stderr, "soak_bench: %s\n",
                 error.empty() ? "the page did not open" : error.c_str());
    return 1;
  }
  std::vector<int> checkpoints;
  for (const int at : kCheckpoints) {
    if (at < taps) checkpoints.push_back(at);
  }
  checkpoints.push_back(taps);

  std::printf(
      "soak: %d letter taps posted to one `serve` over a history of %zu clips, one page "
      "listening and fetching every picture it is told of, %s every %d taps, a widget "
      "refresh every %d\n",
      taps, kHistoryClips,
      copies ? "a copy, a new message and a store panel read" : "a new message", kCopyEvery,
      kWidgetEvery);
  std::vector<double> first;
  std::vector<double> last;
  // The taps since the last checkpoint, for how they went there.
  std::vector<double> recent;
  long serverAtFirst = 0;
  long keyboardAtFirst = 0;
  long widgetAtFirst = 0;
  bool grewTooMuch = false;
  const Clock::time_point started = Clock::now();
  std::size_t nextCheckpoint = 0;
  for (int n = 1; n <= taps; ++n) {
    const auto down = person.tap(&error);
    if (!down) {
      std::fprintf(stderr, "soak_bench: tap %d: %s\n", n, error.c_str());
      return 1;
    }
    if (n > kWarmUp && n <= kWarmUp + kWindow) first.push_back(*down);
    if (n > taps - kWindow) last.push_back(*down);
    recent.push_back(*down);
    if (n % kCopyEvery == 0 && !person.startAgain(copies, n, &error)) {
      std::fprintf(stderr, "soak_bench: after tap %d: %s\n", n, error.c_str());
      return 1;
    }
    if (n % kWidgetEvery == 0 && !person.refreshWidget(&error)) {
      std::fprintf(stderr, "soak_bench: after tap %d: %s\n", n, error.c_str());
      return 1;
    }
    if (n != checkpoints[nextCheckpoint]) continue;
    ++nextCheckpoint;
    // The picture the last tap owes is drawn and fetched before memory is read.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto keyboardPid = childNamed(serve.pid(), "TandrelKeyboard");
    const long server = statusKiB(serve.pid(), "VmRSS");
    const long keyboard = keyboardPid ? statusKiB(*keyboardPid, "VmRSS") : 0;
    // The widget's process is started for a refresh and may have ended by itself since.
    const auto widgetPid = childNamed(serve.pid(), "TandrelWidget");
    const long widget = widgetPid ? statusKiB(*widgetPid, "VmRSS") : 0;
    if (n == kFirstCheckpoint) {
      serverAtFirst = server;
      keyboardAtFirst = keyboard;
      widgetAtFirst = widget;
    }
    const double serverGrowth = mib(server - serverAtFirst);
    const double keyboardGrowth = mib(keyboard - keyboardAtFirst);
    if (serverGrowth > kGrowthGoalMiB || keyboardGrowth > kGrowthGoalMiB) grewTooMuch = true;
    std::printf(
        "after %6d taps (%6.0f s): server RSS %7.2f MiB (%+6.2f)  keyboard RSS %7.2f MiB "
        "(%+6.2f)  widget RSS %6.2f MiB (%+6.2f)  touch down p50 %.2f p99 %.2f ms since the "
        "last line; page: %zu field events, %zu pictures fetched, %zu failed, %zu keyboard "
        "restarts\n",
        n, millisecondsBetween(started, Clock::now()) / 1000, mib(server), serverGrowth,
        mib(keyboard), keyboardGrowth, mib(widget), mib(widget - widgetAtFirst),
        percentile(recent, 0.5), percentile(recent, 0.99), page.fieldEvents(), page.fetches(),
        page.failedFetches(), page.keyboardStarts());
    recent.clear();
    std::fflush(stdout);
  }
  std::printf(
      "growth after the first %d taps: goal within %.0f MiB for the server and the "
      "keyboard: %s\n",
      kFirstCheckpoint, kGrowthGoalMiB, grewTooMuch ? "NOT met" : "met");
  const double startP99 = percentile(first, 0.99);
  const double endP99 = percentile(last, 0.99);
  std::printf(
      "touch down answered, ms: taps %d-%d p50 %.3f p99 %.3f; last %d taps p50 %.3f "
      "p99 %.3f; end/start p99 %.2f (goal no slower at the end, within %.0f%%: %s)\n",
      kWarmUp + 1, kWarmUp + kWindow, percentile(first, 0.5), startP99, kWindow,
      percentile(last, 0.5), endP99, startP99 > 0 ? endP99 / startP99 : 0,
      (kSlowerTolerance - 1) * 100, endP99 <= startP99 * kSlowerTolerance ? "met" : "NOT met");
  return 0;
}
