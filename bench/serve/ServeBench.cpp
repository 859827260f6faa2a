// A letter tap on the served phone as a browser page feels it: the touch posted to the device's
// server until the page holds what changed, the keyboard's new picture (its event, then its bytes)
// and the field's new text. The server runs in this process on a scratch device root, with the real
// keyboard process behind it and real loopback sockets in front; the run is made once with one
// page listening and once with a crowd of them, each fetching every picture as a page would, so
// the crowd's figures are read against the lone page's from the same run.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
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
#include "device/cli/DeviceCommandLine.h"
#include "device/host/KeyboardProcess.h"
#include "device/serve/DeviceServer.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/FileSystem.h"
#include "platform/widgets/WidgetFamily.h"
#include "store/AppGroup.h"
#include "store/ClipItemCoding.h"
#include "tests/support/TempDir.h"

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

constexpr int kTaps = 500;
// The first taps pay for pages faulting in and caches filling on both sides.
constexpr int kWarmUpTaps = 20;
constexpr int kCrowd = 50;
// The history a phone gathers in years, for the taps and the page's first load.
constexpr int kLargeHistory = 100000;
constexpr double kPictureGoalMilliseconds = 50;
constexpr double kFieldGoalMilliseconds = 10;
constexpr double kCrowdGoalRatio = 2;
// Between taps: a quick typist's pace, and time for every page to fetch the last picture.
constexpr auto kGap = std::chrono::milliseconds(20);
// How long a tap may wait for what it expects before the run is called broken.
constexpr auto kPatience = std::chrono::seconds(5);
// Keys tapped in turn, so no two taps in a row press the same key.
constexpr const char* kLetters[] = {"q", "w", "e", "r"};

double millisecondsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// One browser page: its event stream read by the browser's network thread, and the keyboard's
// picture fetched on a thread of its own whenever an event names a newer one, as an image whose
// source is replaced would be.
// Everything it receives is stamped with the time it arrived.
class Page {
 public:
  // How far the page had got at one moment, to wait for what comes after it.
  struct Mark {
    std::size_t keyboardEvents = 0;
    std::size_t fieldEvents = 0;
  };

  Page(BrowserNetwork& network, int port, const std::string& token, bool fetchPictures)
      : network_(network), pictures_("127.0.0.1", port) {
    // Pictures on one connection kept alive, as a browser fetches them.
    pictures_.set_keep_alive(true);
    pictures_.set_tcp_nodelay(true);
    // Signed in, as the owner's page is.
    pictures_.set_default_headers({{"X-Tandrel-Token", token}});
    stream_ = network_.open(port, "/events?token=" + token, "",
                            [this](const char* data, std::size_t size) { receive(data, size); });
    if (fetchPictures) fetcher_ = std::thread([this] { fetch(); });
  }

  ~Page() {
    network_.close(stream_);
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    announced_.notify_all();
    if (fetcher_.joinable()) fetcher_.join();
  }

  // Whether the stream opened (the server greets each page with the field's text).
  bool waitUntilListening() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kPatience, [&] { return !fieldTimes_.empty(); });
  }

  Mark mark() const {
    const std::lock_guard lock(mutex_);
    return {keyboardEvents_.size(), fieldTimes_.size()};
  }

  // When the first `keyboard` event after `mark` arrived.
  std::optional<Clock::time_point> pictureAnnounced(const Mark& mark) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, kPatience,
                           [&] { return keyboardEvents_.size() > mark.keyboardEvents; })) {
      return std::nullopt;
    }
    return keyboardEvents_[mark.keyboardEvents].arrived;
  }

  // When the picture the first `keyboard` event after `mark` named (or a newer one) had been
  // fetched whole.
  std::optional<Clock::time_point> pictureFetched(const Mark& mark) {
    std::unique_lock lock(mutex_);
    const auto fetched = [&]() -> const Fetch* {
      if (keyboardEvents_.size() <= mark.keyboardEvents) return nullptr;
      const std::uint64_t wanted = keyboardEvents_[mark.keyboardEvents].version;
      const auto it = std::find_if(fetches_.begin(), fetches_.end(),
                                   [&](const Fetch& f) { return f.version >= wanted; });
      return it == fetches_.end() ? nullptr : &*it;
    };
    if (!changed_.wait_for(lock, kPatience, [&] { return fetched() != nullptr; })) {
      return std::nullopt;
    }
    return fetched()->arrived;
  }

  // When the first `field` event after `mark` arrived.
  std::optional<Clock::time_point> fieldPushed(const Mark& mark) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, kPatience,
                           [&] { return fieldTimes_.size() > mark.fieldEvents; })) {
      return std::nullopt;
    }
    return fieldTimes_[mark.fieldEvents];
  }

  std::size_t failedFetches() const {
    const std::lock_guard lock(mutex_);
    return failedFetches_;
  }

 private:
  struct Announced {
    std::uint64_t version = 0;
    std::string url;
    Clock::time_point arrived;
  };
  struct Fetch {
    std::uint64_t version = 0;
    Clock::time_point arrived;
  };

  void receive(const char* data, std::size_t size) {
    const Clock::time_point arrived = Clock::now();
    const std::lock_guard lock(mutex_);
    pending_.append(data, size);
    bool announced = false;
    std::size_t start = 0;
    for (std::size_t end; (end = pending_.find("\n\n", start)) != std::string::npos;) {
      announced = take(std::string_view(pending_).substr(start, end - start), arrived) || announced;
      start = end + 2;
    }
    pending_.erase(0, start);
    changed_.notify_all();
    // A browser's image loader hears only of new pictures, not of every event on the stream.
    if (announced) announced_.notify_one();
  }

  // One event's text ("event: NAME\ndata: JSON"); comments are passed over. True when it named a
  // new picture. Read in place: a browser's network thread only hands the bytes on, so the
  // model's own parsing must not hold up the pages read after this one.
  bool take(std::string_view text, Clock::time_point arrived) {
    std::string_view name;
    std::string_view data;
    while (!text.empty()) {
      const std::size_t end = std::min(text.find('\n'), text.size());
      const std::string_view line = text.substr(0, end);
      if (line.starts_with("event: ")) name = line.substr(7);
      if (line.starts_with("data: ")) data = line.substr(6);
      text.remove_prefix(std::min(end + 1, text.size()));
    }
    if (name == "field") {
      fieldTimes_.push_back(arrived);
    } else if (name == "keyboard") {
      const json body = json::parse(data, nullptr, false);
      if (body.is_discarded()) return false;
      keyboardEvents_.push_back(
          {body.value("version", std::uint64_t{0}), body.value("url", std::string()), arrived});
      return true;
    }
    return false;
  }

  void fetch() {
    std::uint64_t requested = 0;
    for (;;) {
      std::string url;
      std::uint64_t version = 0;
      {
        std::unique_lock lock(mutex_);
        announced_.wait(lock, [&] {
          return stopping_ ||
                 (!keyboardEvents_.empty() && keyboardEvents_.back().version > requested);
        });
        if (stopping_) return;
        version = keyboardEvents_.back().version;
        url = keyboardEvents_.back().url;
      }
      const auto result = pictures_.Get(url);
      const Clock::time_point arrived = Clock::now();
      {
        const std::lock_guard lock(mutex_);
        // A failed fetch is tried again, as a page would reload a broken image.
        if (result && result->status == 200 && !result->body.empty()) {
          fetches_.push_back({version, arrived});
          requested = version;
        } else {
          ++failedFetches_;
        }
      }
      changed_.notify_all();
    }
  }

  BrowserNetwork& network_;
  std::uint64_t stream_ = 0;
  httplib::Client pictures_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::condition_variable announced_;
  std::string pending_;
  std::vector<Clock::time_point> fieldTimes_;
  std::vector<Announced> keyboardEvents_;
  std::vector<Fetch> fetches_;
  std::size_t failedFetches_ = 0;
  bool stopping_ = false;
  std::thread fetcher_;
};

// The served phone on a temporary root, installed as `tandrel-device install` would, its server on
// a free loopback port and serving on its own thread.
class ServedDevice {
 public:
  // `historyClips`: a history of that many clips as people make them, in the store before the
  // server starts.
  bool start(std::string* error, std::size_t historyClips = 0) {
    platform::Environment environment = platform::Environment::live();
    environment.deviceRoot = dir_.path();
    scope_.emplace(environment);
    std::ostringstream out;
    std::ostringstream err;
    if (device::DeviceCommandLine(scope_->environment(), out, err).run({"install"}) != 0) {
      *error = err.str();
      return false;
    }
    if (historyClips > 0) {
      const auto bytes = store::encodeClipItems(bench_store::realisticHistory(historyClips));
      const platform::Path index =
          dir_.path() / "AppGroups" / store::appGroupIdentifier() / "index.json";
      if (!bytes || !platform::writeFileAtomically(platform::FileSystem::real(), index, *bytes)) {
        *error = "the history could not be written";
        return false;
      }
    }
    device::DeviceServer::Options options;
    options.port = 0;
    server_ = std::make_unique<device::DeviceServer>(scope_->environment(), options);
    if (!server_->start(error)) return false;
    serving_ = std::thread([this] { server_->run(); });
    return true;
  }

  ~ServedDevice() {
    if (!server_) return;
    server_->stop();
    if (serving_.joinable()) serving_.join();
    server_.reset();
  }

  device::DeviceServer& server() { return *server_; }

 private:
  testing_support::TempDir dir_;
  std::optional<platform::Environment::Scope> scope_;
  std::unique_ptr<device::DeviceServer> server_;
  std::thread serving_;
};

// One tap's figures, in milliseconds from the touch down posted.
struct TapTimes {
  double pictureAnnounced = 0;
  double picture = 0;
  double field = 0;
};

// Taps letters through the server as the page would post them, watching one page for the answer.
class Typist {
 public:
  // `crowd`: every page listening, the watcher among them.
  Typist(device::DeviceServer& server, Page& watcher, std::vector<Page*> crowd)
      : server_(server),
        watcher_(watcher),
        crowd_(std::move(crowd)),
        touches_("127.0.0.1", server.port()) {
    touches_.set_keep_alive(true);
    touches_.set_tcp_nodelay(true);
  }

  bool findKeys(std::string* error) {
    const auto tree = server_.keyboard().tree(error);
    if (!tree) return false;
    for (const char* letter : kLetters) {
      const json* key = device::KeyboardProcess::findKey((*tree)["tree"], letter);
      std::string upper(letter);
      for (char& c : upper) c = static_cast<char>(c - 'a' + 'A');
      if (key == nullptr) key = device::KeyboardProcess::findKey((*tree)["tree"], upper);
      if (key == nullptr) {
        *error = std::string("no '") + letter + "' key on the " +
                 device::KeyboardProcess::pageOf((*tree)["tree"]) + " page";
        return false;
      }
      keys_.push_back(device::KeyboardProcess::centreOf(*key));
    }
    return true;
  }

  // A touch down and up on the next key. The clock starts as the touch down is posted: that is
  // when a person sees the key light up and its letter typed; the lift only puts the key back.
  std::optional<TapTimes> tap(std::string* error) {
    const platform::Point key = keys_[next_++ % keys_.size()];
    const Page::Mark before = watcher_.mark();
    const Clock::time_point sent = Clock::now();
    if (!post("began", key, error)) return std::nullopt;
    const auto announced = watcher_.pictureAnnounced(before);
    const auto fetched = watcher_.pictureFetched(before);
    const auto typed = watcher_.fieldPushed(before);
    if (!announced || !fetched || !typed) {
      *error = !typed ? "the field's text was not pushed after a touch down"
                      : "no new picture of the keyboard after a touch down";
      return std::nullopt;
    }
    // The lift's own picture is waited for on every page, so its fetches are not timed with the
    // next tap: fifty pages fetching it on two cores would otherwise run into the next touch.
    std::vector<Page::Mark> down;
    for (Page* page : crowd_) down.push_back(page->mark());
    if (!post("ended", key, error)) return std::nullopt;
    for (std::size_t i = 0; i < crowd_.size(); ++i) {
      if (!crowd_[i]->pictureFetched(down[i])) {
        *error = "no new picture of the keyboard after a lift";
        return std::nullopt;
      }
    }
    std::this_thread::sleep_for(kGap);
    return TapTimes{millisecondsBetween(sent, *announced), millisecondsBetween(sent, *fetched),
                    millisecondsBetween(sent, *typed)};
  }

 private:
  bool post(const char* phase, platform::Point at, std::string* error) {
    const std::string origin = "http://127.0.0.1:" + std::to_string(server_.port());
    const auto result =
        touches_.Post("/api/touch", {{"Origin", origin}, {"X-Tandrel-Token", server_.token()}},
                      json{{"phase", phase}, {"x", at.x}, {"y", at.y}}.dump(), "application/json");
    if (!result || result->status != 200) {
      *error =
          std::string("the touch ") + phase + " was refused" + (result ? ": " + result->body : "");
      return false;
    }
    return true;
  }

  device::DeviceServer& server_;
  Page& watcher_;
  std::vector<Page*> crowd_;
  httplib::Client touches_;
  std::vector<platform::Point> keys_;
  std::size_t next_ = 0;
};

// Raw loopback connections one local process holds open: requests sent up to the middle of a
// header and never finished, and event streams asked for with the secret (the worst case: without
// it they are refused at once) and never read.
class HeldConnections {
 public:
  HeldConnections(int port, const std::string& token, int slow, int streams) {
    const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    for (int i = 0; i < slow + streams; ++i) {
      const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(static_cast<std::uint16_t>(port));
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address)) {
        if (fd >= 0) ::close(fd);
        continue;
      }
      const std::string text = i < slow ? "GET / HTTP/1.1\r\n" + host + "X-Slow: "
                                        : "GET /events?token=" + token + " HTTP/1.1\r\n" +
                                              host + "\r\n";
      if (::send(fd, text.data(), text.size(), MSG_NOSIGNAL) > 0) fds_.push_back(fd);
    }
  }
  ~HeldConnections() {
    for (const int fd : fds_) ::close(fd);
  }
  std::size_t size() const { return fds_.size(); }

 private:
  std::vector<int> fds_;
};

// CPU seconds this process (the server's threads) and its children (the keyboard) have used.
double cpuSecondsWithChildren() {
  const auto ticksOf = [](const std::string& statPath, long* parent) -> double {
    std::ifstream in(statPath);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string state;
    long ppid = 0;
    fields >> state >> ppid;
    if (parent) *parent = ppid;
    std::string skip;
    for (int i = 0; i < 9; ++i) fields >> skip;
    double utime = 0;
    double stime = 0;
    fields >> utime >> stime;
    return utime + stime;
  };
  double ticks = ticksOf("/proc/self/stat", nullptr);
  if (DIR* proc = ::opendir("/proc")) {
    while (const dirent* entry = ::readdir(proc)) {
      if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
      long parent = 0;
      const double child = ticksOf(std::string("/proc/") + entry->d_name + "/stat", &parent);
      if (parent == ::getpid()) ticks += child;
    }
    ::closedir(proc);
  }
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// What the owner's page waits for while another local process holds hundreds of connections:
// the page and its files, the keyboard's picture, and a touch down and up.
struct CrowdedFigures {
  std::size_t held = 0;
  std::vector<double> pageLoad;
  std::vector<double> touch;
  double idleCpuPercent = 0;
  double idleSeconds = 0;
  std::size_t idleConnections = 0;
  std::string error;
};
std::optional<CrowdedFigures> gCrowded;

constexpr int kHeldSlow = 300;
constexpr int kHeldStreams = 300;
constexpr int kOwnerRounds = 20;
constexpr double kOwnerGoalMilliseconds = 1000;
constexpr int kIdleConnections = 250;
constexpr auto kIdleWindow = std::chrono::seconds(3);

void BM_OwnerAmongHeldConnections(benchmark::State& state) {
  ServedDevice device;
  CrowdedFigures figures;
  if (!device.start(&figures.error)) {
    state.SkipWithError(figures.error.c_str());
    return;
  }
  device::DeviceServer& server = device.server();
  const std::string origin = "http://127.0.0.1:" + std::to_string(server.port());
  HeldConnections held(server.port(), server.token(), kHeldSlow, kHeldStreams);
  figures.held = held.size();
  httplib::Client owner("127.0.0.1", server.port());
  owner.set_keep_alive(true);
  owner.set_default_headers({{"X-Tandrel-Token", server.token()}});
  for (auto _ : state) {
    for (int round = 0; round < kOwnerRounds; ++round) {
      const auto start = Clock::now();
      for (const char* path : {"/", "/page.css", "/page.js", "/keyboard.png"}) {
        const auto result = owner.Get(path);
        if (!result || result->status != 200) {
          state.SkipWithError((std::string("the owner's ") + path + " failed").c_str());
          return;
        }
      }
      const auto loaded = Clock::now();
      for (const char* phase : {"began", "ended"}) {
        const auto result = owner.Post(
            "/api/touch", {{"Origin", origin}, {"X-Tandrel-Token", server.token()}},
            json{{"phase", phase}, {"x", 20}, {"y", 120}}.dump(), "application/json");
        if (!result || result->status != 200) {
          state.SkipWithError("the owner's touch failed");
          return;
        }
      }
      figures.pageLoad.push_back(millisecondsBetween(start, loaded));
      figures.touch.push_back(millisecondsBetween(loaded, Clock::now()));
    }
  }
  // Idle: one page listening and fetching, connections kept alive after a request each, nothing
  // happening.
  BrowserNetwork network;
  Page page(network, server.port(), server.token(), true);
  if (!page.waitUntilListening()) {
    state.SkipWithError("the page's event stream did not open");
    return;
  }
  std::vector<std::unique_ptr<httplib::Client>> idle;
  for (int i = 0; i < kIdleConnections; ++i) {
    auto client = std::make_unique<httplib::Client>("127.0.0.1", server.port());
    client->set_keep_alive(true);
    client->set_default_headers({{"X-Tandrel-Token", server.token()}});
    if (const auto result = client->Get("/page.css"); result && result->status == 200) {
      idle.push_back(std::move(client));
    }
  }
  figures.idleConnections = idle.size();
  // The picture drawn after the last touch is out before the window opens.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const double cpuBefore = cpuSecondsWithChildren();
  const auto windowStart = Clock::now();
  std::this_thread::sleep_for(kIdleWindow);
  figures.idleSeconds = millisecondsBetween(windowStart, Clock::now()) / 1000;
  figures.idleCpuPercent = 100 * (cpuSecondsWithChildren() - cpuBefore) / figures.idleSeconds;
  gCrowded = std::move(figures);
}

// Each run's taps, by how many pages were listening, for main to read after the run.
struct Figures {
  std::vector<double> pictureAnnounced;
  std::vector<double> picture;
  std::vector<double> field;
  std::size_t failedFetches = 0;
};
// By pages listening and clips in the store.
std::map<std::pair<int, int>, Figures> gFigures;

double percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto rank = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
  return values[rank];
}

void BM_ServedLetterTap(benchmark::State& state) {
  const int pages = static_cast<int>(state.range(0));
  const int clips = static_cast<int>(state.range(1));
  ServedDevice device;
  std::string error;
  if (!device.start(&error, static_cast<std::size_t>(clips))) {
    state.SkipWithError(error.c_str());
    return;
  }
  device::DeviceServer& server = device.server();
  // The last page to connect is the one watched: the channel hands an event to its streams in the
  // order they connected, so it hears last. Every page fetches every picture.
  BrowserNetwork network;
  std::vector<std::unique_ptr<Page>> crowd;
  for (int i = 0; i < pages; ++i) {
    crowd.push_back(std::make_unique<Page>(network, server.port(), server.token(), true));
  }
  for (const auto& page : crowd) {
    if (!page->waitUntilListening()) {
      state.SkipWithError("a page's event stream did not open");
      return;
    }
  }
  std::vector<Page*> listening;
  for (const auto& page : crowd) listening.push_back(page.get());
  Typist typist(server, *crowd.back(), listening);
  if (!typist.findKeys(&error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  for (int i = 0; i < kWarmUpTaps; ++i) {
    if (!typist.tap(&error)) {
      state.SkipWithError(error.c_str());
      return;
    }
  }
  Figures figures;
  for (auto _ : state) {
    const auto times = typist.tap(&error);
    if (!times) {
      state.SkipWithError(error.c_str());
      return;
    }
    state.SetIterationTime(times->picture / 1000);
    figures.pictureAnnounced.push_back(times->pictureAnnounced);
    figures.picture.push_back(times->picture);
    figures.field.push_back(times->field);
  }
  for (const auto& page : crowd) figures.failedFetches += page->failedFetches();
  state.counters["picture_p50_ms"] = percentile(figures.picture, 0.50);
  state.counters["picture_p99_ms"] = percentile(figures.picture, 0.99);
  state.counters["field_p50_ms"] = percentile(figures.field, 0.50);
  state.counters["field_p99_ms"] = percentile(figures.field, 0.99);
  gFigures[{pages, clips}] = std::move(figures);
}

BENCHMARK(BM_ServedLetterTap)
    ->ArgNames({"pages", "clips"})
    ->Args({1, 0})
    ->Args({kCrowd, 0})
    ->Args({1, kLargeHistory})
    ->Iterations(kTaps)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
// A page's first load as a browser makes it on a phone with a long history: the page and its files,
// the keyboard's picture, the panels' data, the widget's entry and its four pictures, one after
// another on one connection (a browser fetches several at once, so this is the longer way). The
// first round is the real first load: the widget's process starts for it.
constexpr double kFirstLoadGoalMilliseconds = 1000;
constexpr int kLoadRounds = 5;
std::vector<double> gFirstLoads;

void BM_FirstPageLoad(benchmark::State& state) {
  ServedDevice device;
  std::string error;
  if (!device.start(&error, kLargeHistory)) {
    state.SkipWithError(error.c_str());
    return;
  }
  device::DeviceServer& server = device.server();
  std::vector<std::string> paths = {"/",
                                    "/page.css",
                                    "/page.js",
                                    "/icon.svg",
                                    "/keyboard.png",
                                    "/api/pasteboard",
                                    "/api/store?limit=50",
                                    "/api/settings",
                                    "/api/widget/systemSmall"};
  for (const auto family : platform::kAllWidgetFamilies) {
    paths.push_back("/widget/" + std::string(platform::rawValue(family)) + ".png");
  }
  for (auto _ : state) {
    httplib::Client page("127.0.0.1", server.port());
    page.set_keep_alive(true);
    page.set_default_headers({{"X-Tandrel-Token", server.token()}});
    const auto start = Clock::now();
    for (const std::string& path : paths) {
      const auto result = page.Get(path);
      if (!result || result->status != 200) {
        state.SkipWithError(("the page's " + path + " failed").c_str());
        return;
      }
    }
    const double took = millisecondsBetween(start, Clock::now());
    state.SetIterationTime(took / 1000);
    gFirstLoads.push_back(took);
  }
}
BENCHMARK(BM_FirstPageLoad)->Iterations(kLoadRounds)->UseManualTime()->Unit(benchmark::kMillisecond);

// After the taps, so the hundreds of sockets it opens and closes leave their figures alone.
BENCHMARK(BM_OwnerAmongHeldConnections)->Iterations(1)->Unit(benchmark::kMillisecond);

void printFigure(const char* label, const std::vector<double>& values, double goal) {
  const double p99 = percentile(values, 0.99);
  std::printf("%-52s min %8.3f  p50 %8.3f  p99 %8.3f  max %8.3f", label,
              *std::min_element(values.begin(), values.end()), percentile(values, 0.50), p99,
              *std::max_element(values.begin(), values.end()));
  if (goal > 0) std::printf("  (goal p99 < %.0f ms: %s)", goal, p99 < goal ? "met" : "NOT met");
  std::printf("\n");
}

void printRatio(const char* label, double crowd, double alone) {
  const double ratio = alone > 0 ? crowd / alone : 0;
  std::printf("%-52s %d pages %8.3f  1 page %8.3f  ratio = %5.2f  (goal <= %.0f: %s)\n", label,
              kCrowd, crowd, alone, ratio, kCrowdGoalRatio,
              ratio <= kCrowdGoalRatio ? "met" : "NOT met");
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Plain text, so the lines can be pasted into notes as they are.
  benchmark::ConsoleReporter reporter(benchmark::ConsoleReporter::OO_Tabular);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const auto& [run, figures] : gFigures) {
    if (figures.picture.empty()) continue;
    const auto [pages, clips] = run;
    std::printf(
        "\nLetter taps posted to the served phone, %d page%s listening, %d clips in the store "
        "(%zu taps, ms from the touch down posted; %zu picture fetches failed):\n",
        pages, pages == 1 ? "" : "s", clips, figures.picture.size(), figures.failedFetches);
    printFigure("keyboard event arrived", figures.pictureAnnounced, 0);
    printFigure("keyboard event arrived and picture fetched", figures.picture,
                kPictureGoalMilliseconds);
    printFigure("field event arrived", figures.field, kFieldGoalMilliseconds);
  }
  const auto alone = gFigures.find({1, 0});
  const auto crowd = gFigures.find({kCrowd, 0});
  if (alone != gFigures.end() && crowd != gFigures.end() && !alone->second.picture.empty() &&
      !crowd->second.picture.empty()) {
    std::printf("\n%d pages against 1 page, in the same run:\n", kCrowd);
    const struct {
      const char* label;
      std::vector<double> Figures::*values;
      double fraction;
    } rows[] = {
        {"picture fetched p50", &Figures::picture, 0.50},
        {"picture fetched p99", &Figures::picture, 0.99},
        {"field event p50", &Figures::field, 0.50},
        {"field event p99", &Figures::field, 0.99},
    };
    for (const auto& row : rows) {
      printRatio(row.label, percentile(crowd->second.*row.values, row.fraction),
                 percentile(alone->second.*row.values, row.fraction));
    }
  }
  if (!gFirstLoads.empty()) {
    std::printf("\nThe page's first load with %d clips in the store (its files, the keyboard's "
                "picture, the panels' data, the widget's entry and four pictures), ms:\n",
                kLargeHistory);
    std::printf("%-52s %8.3f  (goal < %.0f ms: %s)\n", "first load (the widget's process starts)",
                gFirstLoads.front(), kFirstLoadGoalMilliseconds,
                gFirstLoads.front() < kFirstLoadGoalMilliseconds ? "met" : "NOT met");
    if (gFirstLoads.size() > 1) {
      printFigure("later loads",
                  std::vector<double>(gFirstLoads.begin() + 1, gFirstLoads.end()),
                  kFirstLoadGoalMilliseconds);
    }
  }
  if (gCrowded && !gCrowded->pageLoad.empty()) {
    std::printf(
        "\nThe owner while one local process holds %zu connections (%d half-sent requests, %d "
        "event streams), %zu rounds, ms:\n",
        gCrowded->held, kHeldSlow, kHeldStreams, gCrowded->pageLoad.size());
    printFigure("page, its files and the keyboard's picture", gCrowded->pageLoad,
                kOwnerGoalMilliseconds);
    printFigure("a touch down and up", gCrowded->touch, kOwnerGoalMilliseconds);
    std::printf(
        "\nIdle, one page listening and %zu connections kept alive: %.1f%% of one core over "
        "%.1f s (server and keyboard)\n",
        gCrowded->idleConnections, gCrowded->idleCpuPercent, gCrowded->idleSeconds);
  }
  benchmark::Shutdown();
  return 0;
}
