// The device's HTTP transport on its own, behind handlers the test writes, spoken to over raw
// loopback sockets: what it bounds before its gate sees a request, how it keeps each connection's
// answers in order, and how it serves many idle or listening clients at once.
#include "device/serve/HttpServer.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace device {
namespace {

using Clock = std::chrono::steady_clock;

// How long a raw client waits for the server before the test calls it hung; never a pace.
constexpr int kPatienceSeconds = 8;

// Event sources the test feeds by hand: every stream the server opens gets what is published.
class TestEvents final : public HttpEventSource {
 public:
  struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<TestEvents*> open;
    bool ended = false;
    int gone = 0;  // sources the server let go of

    void publish(const std::string& text) {
      const std::lock_guard lock(mutex);
      for (TestEvents* events : open) {
        events->queued_ += text;
        if (events->wake_) events->wake_();
      }
    }
    void end() {
      const std::lock_guard lock(mutex);
      ended = true;
      for (TestEvents* events : open) {
        if (events->wake_) events->wake_();
      }
    }
  };

  explicit TestEvents(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {
    const std::lock_guard lock(shared_->mutex);
    shared_->open.push_back(this);
  }
  ~TestEvents() override {
    const std::lock_guard lock(shared_->mutex);
    std::erase(shared_->open, this);
    ++shared_->gone;
    shared_->changed.notify_all();
  }
  void listen(std::function<void()> wake) override {
    const std::lock_guard lock(shared_->mutex);
    wake_ = std::move(wake);
    wake_();
  }
  std::optional<std::string> take() override {
    const std::lock_guard lock(shared_->mutex);
    if (shared_->ended) return std::nullopt;
    return std::exchange(queued_, std::string());
  }

 private:
  std::shared_ptr<Shared> shared_;
  std::function<void()> wake_;
  std::string queued_;
};

class RawConnection {
 public:
  explicit RawConnection(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval limit{kPatienceSeconds, 0};
    connected_ = fd_ >= 0 &&
                 ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                 ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) == 0;
  }
  ~RawConnection() {
    if (fd_ >= 0) ::close(fd_);
  }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return connected_; }
  // Sends what the server takes; a server that closed early has answered, not failed. False
  // when it did not take it all.
  bool send(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }
  // Little is held on this side in flight, so a large body gets through only as fast as the
  // server reads it.
  void keepSendBufferSmall() {
    const int bytes = 64 * 1024;
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
  }
  // The connection's state here: TCP_CLOSE_WAIT once the server ended its side, TCP_CLOSE once
  // it reset the connection.
  int state() const {
    tcp_info info{};
    socklen_t size = sizeof info;
    if (::getsockopt(fd_, IPPROTO_TCP, TCP_INFO, &info, &size) != 0) return -1;
    return info.tcpi_state;
  }
  // Everything until the server closes (true) or goes quiet for the patience (false).
  bool receiveToEnd() {
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n == 0) return true;
      if (n < 0) return errno == ECONNRESET;
      received_.append(buffer, static_cast<std::size_t>(n));
    }
  }
  // Reads until `wanted` has arrived; false if the server closed or went quiet first.
  bool receiveUntil(const std::string& wanted) {
    char buffer[4096];
    while (received_.find(wanted) == std::string::npos) {
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) return false;
      received_.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
  }
  const std::string& received() const { return received_; }
  // Whether anything has arrived that was not read yet, without waiting.
  bool hasPending() {
    char byte;
    return ::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
  }
  void close() {
    ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
  bool connected_ = false;
  std::string received_;
};

// `bytes` of body as one chunk.
std::string chunkOf(std::size_t bytes) {
  char size[20];
  std::snprintf(size, sizeof size, "%zx\r\n", bytes);
  return size + std::string(bytes, 'c') + "\r\n";
}

std::size_t countOf(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

class HttpServerTest : public ::testing::Test {
 protected:
  explicit HttpServerTest(double streamSeconds = 15,
                          std::uint64_t bodyBudget = HttpServer::Limits{}.bodyBudget,
                          double bodyWaitSeconds = 10, std::uint64_t largestBody = 64 * 1024,
                          double lingerSeconds = HttpServer::Limits{}.lingerSeconds) {
    HttpServer::Limits limits;
    limits.largestBody = largestBody;
    limits.lingerSeconds = lingerSeconds;
    limits.bodyBudget = bodyBudget;
    limits.bodyWaitSeconds = bodyWaitSeconds;
    limits.eventKeepAliveSeconds = streamSeconds;
    limits.writeSeconds = std::min(streamSeconds, 10.0);
    HttpServer::Handlers handlers;
    handlers.admit = [this](const HttpRequest& request) -> std::optional<HttpResponse> {
      ++admitted_;
      if (request.path == "/block") {
        // Holds up the loop itself until the test lets it go, so that what clients send meanwhile
        // is taken up in one turn of the loop.
        std::unique_lock lock(holdMutex_);
        blocking_ = true;
        holdChanged_.notify_all();
        holdChanged_.wait_for(lock, std::chrono::seconds(kPatienceSeconds),
                              [&] { return unblocked_; });
      }
      if (request.path != "/refused") return std::nullopt;
      HttpResponse response;
      response.status = 403;
      response.setContent("refused", "text/plain");
      return response;
    };
    handlers.bodyLimit = [largestBody](const HttpRequest& request) -> std::uint64_t {
      if (request.method != "POST") return 0;
      if (request.path == "/small") return 16;
      return request.path == "/large" || request.path == "/hold" ? largestBody : 64 * 1024;
    };
    handlers.handle = [this](const HttpRequest& request, HttpResponse& response) {
      {
        const std::lock_guard lock(mutex_);
        handled_.push_back(request.method + " " + request.target);
      }
      if (request.path == "/hold") {
        // Holds its body, and its room in the budget, until the test lets it go.
        std::unique_lock lock(holdMutex_);
        ++holding_;
        holdChanged_.notify_all();
        holdChanged_.wait_for(lock, std::chrono::seconds(kPatienceSeconds), [&] { return letGo_; });
      }
      if (request.path == "/events") {
        response.events = std::make_shared<TestEvents>(events_);
        response.setHeader("Content-Type", "text/event-stream");
        response.body = "hello\n\n";
        return;
      }
      response.setContent("[" + request.path + " " + std::to_string(request.body.size()) +
                              " bytes q=" + request.param("q").value_or("-") + "]",
                          "text/plain");
    };
    handlers.refusal = [](int status, const std::string& reason) {
      HttpResponse response;
      response.status = status;
      response.setContent(reason, "text/plain");
      return response;
    };
    server_ = std::make_unique<HttpServer>(limits, std::move(handlers));
    std::string error;
    EXPECT_TRUE(server_->listen(0, &error)) << error;
    serving_ = std::thread([this] { server_->run(); });
  }
  ~HttpServerTest() override {
    letGo();
    unblock();
    server_->stop();
    serving_.join();
  }

  std::vector<std::string> handled() {
    const std::lock_guard lock(mutex_);
    return handled_;
  }
  void publish(const std::string& text) { events_->publish(text); }
  // Waits until the server let go of an event source.
  bool waitUntilSourceGone() {
    std::unique_lock lock(events_->mutex);
    return events_->changed.wait_until(lock, Clock::now() + std::chrono::seconds(kPatienceSeconds),
                                       [&] { return events_->gone > 0; });
  }
  int port() const { return server_->port(); }
  // Waits until `count` requests to /hold are being handled.
  bool waitUntilHolding(int count) {
    std::unique_lock lock(holdMutex_);
    return holdChanged_.wait_for(lock, std::chrono::seconds(kPatienceSeconds),
                                 [&] { return holding_ >= count; });
  }
  void letGo() {
    const std::lock_guard lock(holdMutex_);
    letGo_ = true;
    holdChanged_.notify_all();
  }
  // Waits until a request to /block holds up the loop.
  bool waitUntilBlocking() {
    std::unique_lock lock(holdMutex_);
    return holdChanged_.wait_for(lock, std::chrono::seconds(kPatienceSeconds),
                                 [&] { return blocking_; });
  }
  void unblock() {
    const std::lock_guard lock(holdMutex_);
    unblocked_ = true;
    holdChanged_.notify_all();
  }
  // Waits, for at most the patience, until the server's bodies' budget is in the state wanted; it
  // changes as its threads move on, with nothing to wait on from outside.
  bool budgetBecomes(std::uint64_t reserved, std::size_t waiting) {
    const auto until = Clock::now() + std::chrono::seconds(kPatienceSeconds);
    while (server_->bodies().reserved() != reserved || server_->bodies().waiting() != waiting) {
      if (Clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  // Waits, for at most the patience, until `count` connections linger after their answers.
  bool lingeringBecomes(std::size_t count) {
    const auto until = Clock::now() + std::chrono::seconds(kPatienceSeconds);
    while (server_->lingering() != count) {
      if (Clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  std::atomic<int> admitted_{0};
  std::mutex holdMutex_;
  std::condition_variable holdChanged_;
  int holding_ = 0;
  bool letGo_ = false;
  bool blocking_ = false;
  bool unblocked_ = false;
  std::mutex mutex_;
  std::vector<std::string> handled_;
  std::shared_ptr<TestEvents::Shared> events_ = std::make_shared<TestEvents::Shared>();
  std::unique_ptr<HttpServer> server_;
  std::thread serving_;
};

const std::string kHost = "Host: 127.0.0.1\r\n";

std::string get(const std::string& target, const std::string& more = "") {
  return "GET " + target + " HTTP/1.1\r\n" + kHost + more + "\r\n";
}

// What the client may send is bounded while it is read: the answer comes, and the connection
// closes, before the gate has seen the request (or, for a body, before the handler has).
TEST_F(HttpServerTest, WhatAClientSendsIsBoundedWhileItIsRead) {
  std::string manyHeaders;
  for (int i = 0; i < 65; ++i) manyHeaders += "X-Filler-" + std::to_string(i) + ": 1\r\n";
  std::string chunkedBody;
  for (int i = 0; i < 9; ++i) chunkedBody += "2000\r\n" + std::string(0x2000, 'a') + "\r\n";
  chunkedBody += "0\r\n\r\n";
  const struct {
    const char* name;
    std::string request;
    const char* status;
    bool reachesGate;
  } cases[] = {
      // Half a megabyte of one header line: answered once the head limit is passed.
      {"a head over the limit", "GET / HTTP/1.1\r\n" + kHost + "X-Flood: " +
                                 std::string(512 << 10, 'x') + "\r\n\r\n",
       "431", false},
      {"more headers than allowed", get("/", manyHeaders), "431", false},
      {"a URL over 4 KiB", get("/" + std::string(5000, 'u')), "414", false},
      {"a declared length over every route's",
       "POST /big HTTP/1.1\r\n" + kHost + "Content-Length: 70000\r\n\r\n", "413", false},
      {"a declared length over the route's",
       "POST /small HTTP/1.1\r\n" + kHost + "Content-Length: 17\r\n\r\n" + std::string(17, 'b'),
       "413", true},
      {"chunks adding up past the route's limit",
       "POST /big HTTP/1.1\r\n" + kHost + "Transfer-Encoding: chunked\r\n\r\n" + chunkedBody,
       "413", true},
      {"a compressed body", "POST /big HTTP/1.1\r\n" + kHost +
                                "Content-Encoding: gzip\r\nContent-Length: 4\r\n\r\nabcd",
       "415", false},
      {"another transfer coding", "POST /big HTTP/1.1\r\n" + kHost +
                                      "Transfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n",
       "501", false},
      {"not HTTP", "HELLO THERE\r\n\r\n", "400", false},
  };
  for (const auto& c : cases) {
    const int admittedBefore = admitted_;
    RawConnection connection(port());
    ASSERT_TRUE(connection.connected());
    connection.send(c.request);
    EXPECT_TRUE(connection.receiveToEnd()) << c.name << ": the connection stayed open";
    EXPECT_TRUE(connection.received().starts_with(std::string("HTTP/1.1 ") + c.status))
        << c.name << ": " << connection.received().substr(0, 80);
    EXPECT_EQ(admitted_ - admittedBefore, c.reachesGate ? 1 : 0) << c.name;
  }
  EXPECT_TRUE(handled().empty());
}

// A refused request's body is never read, so whatever it holds is not taken for a request.
TEST_F(HttpServerTest, ARefusedRequestsBodyIsNeverReadAsTheNextRequest) {
  const std::string smuggled = get("/smuggled");
  RawConnection connection(port());
  connection.send("POST /refused HTTP/1.1\r\n" + kHost +
                  "Content-Length: " + std::to_string(smuggled.size()) + "\r\n\r\n" + smuggled);
  ASSERT_TRUE(connection.receiveToEnd());
  EXPECT_TRUE(connection.received().starts_with("HTTP/1.1 403 "));
  EXPECT_EQ(countOf(connection.received(), "HTTP/1.1 "), 1u);
  EXPECT_TRUE(handled().empty());
}

TEST_F(HttpServerTest, PipelinedRequestsAreAnsweredInOrder) {
  RawConnection connection(port());
  connection.send(get("/one?q=a+b") +
                  "POST /big HTTP/1.1\r\n" + kHost + "Content-Length: 5\r\n\r\nhello" +
                  "POST /big HTTP/1.1\r\n" + kHost +
                  "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n" +
                  get("/four?q=%2Fx", "Connection: close\r\n"));
  ASSERT_TRUE(connection.receiveToEnd());
  const std::string& text = connection.received();
  const std::size_t one = text.find("[/one 0 bytes q=a b]");
  const std::size_t two = text.find("[/big 5 bytes q=-]");
  const std::size_t three = text.find("[/big 3 bytes q=-]");
  const std::size_t four = text.find("[/four 0 bytes q=/x]");
  ASSERT_NE(four, std::string::npos) << text;
  EXPECT_TRUE(one < two && two < three && three < four) << text;
  EXPECT_EQ(countOf(text, "HTTP/1.1 200 "), 4u);
}

// Connections that send slowly or only listen hold a socket each, never a thread: with hundreds
// of each open, another client is still answered.
TEST_F(HttpServerTest, ManySlowConnectionsAndStreamsLeaveRoomForAnother) {
  constexpr int kHeld = 300;
  std::vector<std::unique_ptr<RawConnection>> held;
  for (int i = 0; i < kHeld; ++i) {
    auto slow = std::make_unique<RawConnection>(port());
    ASSERT_TRUE(slow->connected());
    slow->send("GET / HTTP/1.1\r\n" + kHost + "X-Slow: ");
    held.push_back(std::move(slow));
    auto stream = std::make_unique<RawConnection>(port());
    ASSERT_TRUE(stream->connected());
    stream->send(get("/events"));
    held.push_back(std::move(stream));
  }
  RawConnection owner(port());
  owner.send(get("/page", "Connection: close\r\n"));
  ASSERT_TRUE(owner.receiveToEnd());
  EXPECT_TRUE(owner.received().starts_with("HTTP/1.1 200 ")) << owner.received();
  // Every stream is open (its opening arrived, so its source is listening) and hears what is
  // published.
  for (std::size_t i = 1; i < held.size(); i += 2) {
    ASSERT_TRUE(held[i]->receiveUntil("hello\n\n")) << "stream " << i / 2;
  }
  publish("event: ping\n\n");
  for (std::size_t i = 1; i < held.size(); i += 2) {
    ASSERT_TRUE(held[i]->receiveUntil("event: ping")) << "stream " << i / 2;
  }
}

// The process as out of descriptors as a server holding thousands of connections can be, while
// it lives: every one free but a few is taken.
class DescriptorsUsedUp {
 public:
  DescriptorsUsedUp() {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    int highest = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
      highest = std::max(highest, std::stoi(entry.path().filename().string()));
    }
    // Low enough that taking the rest is quick.
    rlimit lowered = saved_;
    lowered.rlim_cur = static_cast<rlim_t>(highest + 16);
    ::setrlimit(RLIMIT_NOFILE, &lowered);
    for (int fd = ::dup(0); fd >= 0; fd = ::dup(0)) taken_.push_back(fd);
    exhausted_ = errno == EMFILE;
  }
  ~DescriptorsUsedUp() { release(); }
  bool exhausted() const { return exhausted_; }
  // Gives back one, for the test's own next socket.
  void spareOne() {
    ::close(taken_.back());
    taken_.pop_back();
  }
  void release() {
    for (const int fd : taken_) ::close(fd);
    taken_.clear();
    ::setrlimit(RLIMIT_NOFILE, &saved_);
  }

 private:
  rlimit saved_{};
  std::vector<int> taken_;
  bool exhausted_ = false;
};

// An accept that fails for want of descriptors is tried again once some are free: the client that
// came meanwhile is answered, and so is the next one.
TEST_F(HttpServerTest, AClientThatCameWhileDescriptorsRanOutIsAnsweredOnceSomeAreFree) {
#ifdef TANDREL_SANITIZED
  // UBSan probes memory through a pipe before it trusts a vtable: with no descriptor left, that
  // probe fails and a sound object is reported as corrupt, now here and now there in Beast.
  GTEST_SKIP() << "the sanitizers' runtime needs descriptors this test takes away";
#endif
  RawConnection owner(port());
  owner.send(get("/before"));
  ASSERT_TRUE(owner.receiveUntil("[/before 0 bytes q=-]"));

  DescriptorsUsedUp used;
  ASSERT_TRUE(used.exhausted());
  // The client takes the last one; the server cannot accept it now.
  used.spareOne();
  RawConnection waiting(port());
  ASSERT_TRUE(waiting.connected());
  waiting.send(get("/waiting", "Connection: close\r\n"));
  // The loop goes on serving the connections it has, past its try at accepting that one, which
  // came first...
  owner.send(get("/meanwhile"));
  ASSERT_TRUE(owner.receiveUntil("[/meanwhile 0 bytes q=-]"));
  // ...and which it could not take.
  EXPECT_FALSE(waiting.hasPending());

  used.release();
  ASSERT_TRUE(waiting.receiveToEnd());
  EXPECT_TRUE(waiting.received().starts_with("HTTP/1.1 200 ")) << waiting.received();
  EXPECT_NE(waiting.received().find("[/waiting 0 bytes q=-]"), std::string::npos);
  RawConnection next(port());
  next.send(get("/next", "Connection: close\r\n"));
  ASSERT_TRUE(next.receiveToEnd());
  EXPECT_NE(next.received().find("[/next 0 bytes q=-]"), std::string::npos);
}

TEST_F(HttpServerTest, AnEventStreamCarriesWhatIsPublishedUntilItsClientLeaves) {
  RawConnection page(port());
  page.send(get("/events"));
  ASSERT_TRUE(page.receiveUntil("hello\n\n"));
  EXPECT_NE(page.received().find("Transfer-Encoding: chunked"), std::string::npos);
  publish("event: field\ndata: {}\n\n");
  ASSERT_TRUE(page.receiveUntil("event: field\ndata: {}\n\n"));
  // A page that goes away is noticed without waiting for the next event to fail.
  page.close();
  EXPECT_TRUE(waitUntilSourceGone());
}

TEST_F(HttpServerTest, AnEventStreamWhoseSourceEndsIsClosed) {
  RawConnection page(port());
  page.send(get("/events"));
  ASSERT_TRUE(page.receiveUntil("hello\n\n"));
  events_->end();
  ASSERT_TRUE(page.receiveToEnd());
  EXPECT_TRUE(page.received().ends_with("0\r\n\r\n"));
  EXPECT_TRUE(waitUntilSourceGone());
}

}  // namespace
}  // namespace device

namespace device {
namespace {

class HttpServerQuickStreamTest : public HttpServerTest {
 protected:
  HttpServerQuickStreamTest() : HttpServerTest(0.2) {}
};

// A quiet stream is kept warm with comments; one whose client stopped reading is let go once a
// write has waited past the write timeout, rather than holding its events without end.
TEST_F(HttpServerQuickStreamTest, QuietStreamsGetCommentsAndStalledOnesAreLetGo) {
  RawConnection quiet(port());
  quiet.send(get("/events"));
  ASSERT_TRUE(quiet.receiveUntil(": keep-alive\n\n"));

  RawConnection stalled(port());
  stalled.send(get("/events"));
  const std::string event = "data: " + std::string(64 * 1024, 'x') + "\n\n";
  // More than loopback buffers hold, so writes to the stalled client wait.
  for (int i = 0; i < 200; ++i) publish(event);
  EXPECT_TRUE(waitUntilSourceGone());
  // The quiet page, which reads, is still served.
  EXPECT_TRUE(quiet.receiveUntil(std::string(64 * 1024, 'x')));
}

}  // namespace
}  // namespace device

namespace device {
namespace {

constexpr std::uint64_t kBudget = 64 * 1024;

std::string post(const std::string& path, std::size_t bytes, const std::string& more = "") {
  return "POST " + path + " HTTP/1.1\r\n" + kHost + more +
         "Content-Length: " + std::to_string(bytes) + "\r\n\r\n" + std::string(bytes, 'b');
}

std::string postChunked(const std::string& path, std::size_t bytes) {
  return "POST " + path + " HTTP/1.1\r\n" + kHost + "Transfer-Encoding: chunked\r\n\r\n" +
         chunkOf(bytes) + "0\r\n\r\n";
}

// Bodies share a budget of 64 KiB, as large as the largest body a route takes.
class HttpServerBudgetTest : public HttpServerTest {
 protected:
  explicit HttpServerBudgetTest(double waitSeconds = 10)
      : HttpServerTest(15, kBudget, waitSeconds) {}
};

// A body that fits what is left of the budget is read at once, to the last byte; one byte more
// waits, unread, until a body ahead is done with; and every byte comes back after.
TEST_F(HttpServerBudgetTest, BodiesShareOneBudgetToTheLastByte) {
  RawConnection holder(port());
  holder.send(post("/hold", 40000));
  ASSERT_TRUE(waitUntilHolding(1));
  EXPECT_EQ(server_->bodies().reserved(), 40000u);

  RawConnection lastByte(port());
  lastByte.send(post("/big", kBudget - 40000));
  ASSERT_TRUE(lastByte.receiveUntil("[/big 25536 bytes")) << lastByte.received();

  RawConnection oneOver(port());
  oneOver.send(post("/big", kBudget - 40000 + 1));
  ASSERT_TRUE(budgetBecomes(40000, 1));
  EXPECT_TRUE(oneOver.received().empty());

  letGo();
  ASSERT_TRUE(holder.receiveUntil("[/hold 40000 bytes"));
  ASSERT_TRUE(oneOver.receiveUntil("[/big 25537 bytes")) << oneOver.received();
  EXPECT_TRUE(budgetBecomes(0, 0));
}

// A body sent in chunks holds what its route allows, since its end is not known until it comes:
// a route's 16 bytes fit in the 16 left, another route's 64 KiB wait.
TEST_F(HttpServerBudgetTest, AChunkedBodyHoldsWhatItsRouteAllows) {
  RawConnection holder(port());
  holder.send(post("/hold", kBudget - 16));
  ASSERT_TRUE(waitUntilHolding(1));

  RawConnection small(port());
  small.send(postChunked("/small", 3));
  ASSERT_TRUE(small.receiveUntil("[/small 3 bytes")) << small.received();

  RawConnection large(port());
  large.send(postChunked("/big", 3));
  ASSERT_TRUE(budgetBecomes(kBudget - 16, 1));
  letGo();
  ASSERT_TRUE(large.receiveUntil("[/big 3 bytes")) << large.received();
  EXPECT_TRUE(budgetBecomes(0, 0));
}

// A client that leaves mid-body, or while its body waits for room, gives its room back, and a
// body as large as the whole budget is read after.
TEST_F(HttpServerBudgetTest, AClientThatLeavesGivesItsRoomBack) {
  {
    RawConnection leaving(port());
    leaving.send(post("/big", 60000).substr(0, 1000));
    ASSERT_TRUE(budgetBecomes(60000, 0));
  }
  EXPECT_TRUE(budgetBecomes(0, 0));

  RawConnection holder(port());
  holder.send(post("/hold", kBudget));
  ASSERT_TRUE(waitUntilHolding(1));
  {
    RawConnection waiting(port());
    waiting.send("POST /big HTTP/1.1\r\n" + kHost + "Content-Length: 1000\r\n\r\n");
    ASSERT_TRUE(budgetBecomes(kBudget, 1));
  }
  letGo();
  ASSERT_TRUE(holder.receiveUntil("[/hold 65536 bytes"));
  // The one that left was let in, found its client gone and gave the room back.
  EXPECT_TRUE(budgetBecomes(0, 0));

  RawConnection whole(port());
  whole.send(post("/big", kBudget, "Connection: close\r\n"));
  ASSERT_TRUE(whole.receiveToEnd());
  EXPECT_TRUE(whole.received().starts_with("HTTP/1.1 200 ")) << whole.received().substr(0, 80);
}

class HttpServerShortWaitTest : public HttpServerBudgetTest {
 protected:
  HttpServerShortWaitTest() : HttpServerBudgetTest(0.2) {}
};

// A body that finds no room within its wait is told to come back, and gets the answer whole,
// though it sent its body along without waiting; the server goes on answering.
TEST_F(HttpServerShortWaitTest, ABodyWithNoRoomInTimeIsToldToComeBack) {
  RawConnection holder(port());
  holder.send(post("/hold", kBudget));
  ASSERT_TRUE(waitUntilHolding(1));
  for (const std::size_t bytes : {std::size_t(1), std::size_t(60000)}) {
    RawConnection turnedAway(port());
    turnedAway.send(post("/big", bytes));
    ASSERT_TRUE(turnedAway.receiveToEnd()) << bytes;
    EXPECT_TRUE(turnedAway.received().starts_with("HTTP/1.1 503 "))
        << bytes << ": " << turnedAway.received().substr(0, 80);
    EXPECT_NE(turnedAway.received().find("\r\nRetry-After: 1\r\n"), std::string::npos);
  }
  EXPECT_TRUE(budgetBecomes(kBudget, 0));
  letGo();
  ASSERT_TRUE(holder.receiveUntil("[/hold 65536 bytes"));
  RawConnection after(port());
  after.send(post("/big", 5, "Connection: close\r\n"));
  ASSERT_TRUE(after.receiveToEnd());
  EXPECT_TRUE(after.received().starts_with("HTTP/1.1 200 ")) << after.received().substr(0, 80);
  const auto handled = this->handled();
  EXPECT_EQ(std::count(handled.begin(), handled.end(), "POST /big"), 1)
      << "a body turned away is never handled";
}

// Bodies that find no room are told to come back at once.
class HttpServerNoWaitTest : public HttpServerBudgetTest {
 protected:
  HttpServerNoWaitTest() : HttpServerBudgetTest(0) {}
};

// Two bodies wait in line and both waits end in one turn of the loop: the first leaves with 503,
// which lets the second in just as its own wait ends. It is read and answered, not dropped.
TEST_F(HttpServerNoWaitTest, ABodyLetInAsItsOwnWaitEndsIsAnswered) {
  RawConnection holder(port());
  holder.send(post("/hold", 40000));
  ASSERT_TRUE(waitUntilHolding(1));
  // Connected first, so the server is reading their heads when the loop is held up.
  RawConnection ahead(port());
  RawConnection behind(port());
  RawConnection blocker(port());
  blocker.send(get("/block"));
  ASSERT_TRUE(waitUntilBlocking());
  // Does not fit in what is left; the one behind would, but waits its turn.
  ahead.send(post("/big", kBudget - 40000 + 1));
  behind.send(post("/big", 1000, "Connection: close\r\n"));
  unblock();
  ASSERT_TRUE(ahead.receiveToEnd());
  EXPECT_TRUE(ahead.received().starts_with("HTTP/1.1 503 ")) << ahead.received().substr(0, 80);
  EXPECT_TRUE(behind.receiveToEnd());
  EXPECT_TRUE(behind.received().starts_with("HTTP/1.1 200 ")) << behind.received().substr(0, 80);
  EXPECT_NE(behind.received().find("[/big 1000 bytes"), std::string::npos);
  letGo();
  ASSERT_TRUE(holder.receiveUntil("[/hold 40000 bytes"));
  EXPECT_TRUE(budgetBecomes(0, 0));
}

// Whether `answer` is one whole response: its head and as much body as it declared.
bool isWhole(const std::string& answer) {
  const std::size_t headEnd = answer.find("\r\n\r\n");
  const std::size_t length = answer.find("\r\nContent-Length: ");
  if (headEnd == std::string::npos || length == std::string::npos || length > headEnd) {
    return false;
  }
  return answer.size() == headEnd + 4 + std::stoul(answer.substr(length + 18));
}

// A server that takes bodies of up to 16 MiB on "/large" and "/hold", with as much for all of
// them together, and a short wait for room. Bodies of many MiB are more than loopback holds in
// flight to a client with a small send buffer: they get through only as the server reads them.
constexpr std::uint64_t kLargest = 16 << 20;

class HttpServerLingerTest : public HttpServerTest {
 protected:
  explicit HttpServerLingerTest(double lingerSeconds = 30)
      : HttpServerTest(15, kLargest, 0.05, kLargest, lingerSeconds) {}
};

// A client that sends all of a body the server refuses before it reads anything gets its answer
// whole, whatever refused it: the server reads on after answering, until the body is over.
TEST_F(HttpServerLingerTest, ARefusedBodySentWholeBeforeTheAnswerIsReadGetsTheWholeAnswer) {
  // Holds every byte of the budget, so a body that needs room waits, then is told to come back.
  RawConnection holder(port());
  ASSERT_TRUE(holder.send(post("/hold", kLargest)));
  ASSERT_TRUE(waitUntilHolding(1));
  constexpr std::size_t kBody = 12 << 20;
  const struct {
    const char* name;
    std::string request;
    const char* status;
  } cases[] = {
      {"a declared length over the route's", post("/big", kBody), "413"},
      {"a declared length over every route's", post("/big", kLargest + 1), "413"},
      {"a request its gate refused", post("/refused", kBody), "403"},
      {"a body with no room in time", post("/large", kBody), "503"},
  };
  for (const auto& c : cases) {
    RawConnection client(port());
    ASSERT_TRUE(client.connected());
    client.keepSendBufferSmall();
    EXPECT_TRUE(client.send(c.request)) << c.name << ": cut off before the body was all sent";
    EXPECT_TRUE(client.receiveToEnd()) << c.name;
    EXPECT_TRUE(client.received().starts_with(std::string("HTTP/1.1 ") + c.status))
        << c.name << ": " << client.received().substr(0, 80);
    EXPECT_TRUE(isWhole(client.received())) << c.name << ": " << client.received();
  }
  letGo();
  ASSERT_TRUE(holder.receiveUntil("[/hold 16777216 bytes"));
  EXPECT_TRUE(budgetBecomes(0, 0));
  EXPECT_TRUE(lingeringBecomes(0));
}

// After its answer the server reads what the request still owes of its body and 64 KiB more (a
// request sent after it), and not a byte past: a client that stops there is let go cleanly at
// once, one that sends a byte more is reset, with its answer already in.
TEST_F(HttpServerLingerTest, AfterItsAnswerTheServerReadsWhatTheRequestOwesAndNoMore) {
  RawConnection holder(port());
  ASSERT_TRUE(holder.send(post("/hold", kLargest)));
  ASSERT_TRUE(waitUntilHolding(1));
  // Over the 1 MiB read when nothing tells how much is coming, so the declared length decides.
  constexpr std::size_t kBody = 2 << 20;
  constexpr std::size_t kAfter = 64 * 1024;
  for (const auto& [route, status] : {std::pair{"/big", "413"}, std::pair{"/large", "503"}}) {
    for (const std::size_t extra : {kAfter, kAfter + 1}) {
      const std::string name = std::string(route) + " and " + std::to_string(extra) + " more";
      RawConnection client(port());
      ASSERT_TRUE(client.connected());
      ASSERT_TRUE(client.send(post(route, kBody) + std::string(extra, 'x'))) << name;
      EXPECT_TRUE(client.receiveToEnd()) << name;
      EXPECT_TRUE(client.received().starts_with(std::string("HTTP/1.1 ") + status))
          << name << ": " << client.received().substr(0, 80);
      EXPECT_TRUE(isWhole(client.received())) << name;
      // With 30 s to linger, only the bound ends it this soon.
      ASSERT_TRUE(lingeringBecomes(0)) << name;
      if (extra == kAfter) {
        EXPECT_EQ(client.state(), TCP_CLOSE_WAIT) << name << ": reset with nothing left unread";
      } else {
        const auto until = Clock::now() + std::chrono::seconds(kPatienceSeconds);
        while (client.state() != TCP_CLOSE && Clock::now() < until) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(client.state(), TCP_CLOSE) << name << ": the byte past the bound was read";
      }
    }
  }
  letGo();
  EXPECT_TRUE(holder.receiveUntil("[/hold 16777216 bytes"));
}

class HttpServerShortLingerTest : public HttpServerLingerTest {
 protected:
  HttpServerShortLingerTest() : HttpServerLingerTest(0.2) {}
};

// A client that stops sending its refused body and never leaves is let go after the linger time,
// and one that goes on sending past what it owes is cut off: neither holds the server.
TEST_F(HttpServerShortLingerTest, AClientThatStallsOrNeverStopsIsLetGo) {
  RawConnection stalled(port());
  ASSERT_TRUE(stalled.send(post("/big", 2 << 20).substr(0, 100000)));
  EXPECT_TRUE(stalled.receiveToEnd());
  EXPECT_TRUE(stalled.received().starts_with("HTTP/1.1 413 ")) << stalled.received();
  EXPECT_TRUE(lingeringBecomes(0));

  RawConnection endless(port());
  endless.keepSendBufferSmall();
  const std::string head = "POST /big HTTP/1.1\r\n" + kHost + "Content-Length: 100000\r\n\r\n";
  ASSERT_TRUE(endless.send(head));
  // Far more than it owes and than loopback holds in flight: its sends fail before it is done.
  const std::string piece(1 << 20, 'e');
  int pieces = 0;
  while (pieces < 64 && endless.send(piece)) ++pieces;
  EXPECT_LT(pieces, 64);
  EXPECT_TRUE(endless.receiveToEnd());
  EXPECT_TRUE(endless.received().starts_with("HTTP/1.1 413 ")) << endless.received();
  EXPECT_TRUE(lingeringBecomes(0));
}

}  // namespace
}  // namespace device
