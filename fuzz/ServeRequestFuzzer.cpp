// The device server fed raw bytes on a real connection, as a browser or anything else on the
// machine could send them: whatever comes, the server must still answer the page to the next
// client. A crash, a sanitizer report, or a server that stops answering is a finding.
//
// One server runs for the whole fuzzing process, on a device root made for it. Its port is the
// system's choice, so the inputs name it as 8390 (the default) and each one is sent with that
// rewritten to the port in use; its token is the fixed one below, which the seeds carry.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

#include "device/cli/DeviceCommandLine.h"
#include "device/serve/DeviceServer.h"
#include "fuzz/support/FuzzCheck.h"
#include "platform/foundation/Environment.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr const char* kToken = "0B6C6F43-5A8E-4C52-9D6B-2E8B7C1F0A11";
constexpr const char* kSeedPort = ":8390";
// How long one input's answer is read before its connection is dropped: long enough for the
// routes that draw or decode, short enough that a stream the server holds open costs little.
constexpr milliseconds kAnswerDeadline{300};
// A client that shuts its side before the answer is taken as gone, so the input's end is shown to
// the server only when no answer has begun by then: a request still waiting for its rest.
constexpr milliseconds kFirstByteWait{40};
// An answer that has begun and then pauses this long is taken as complete (a kept-alive
// connection or an event stream would otherwise be read to the deadline).
constexpr milliseconds kQuietGap{20};
// A server that cannot answer the page in this long is taken as hung.
constexpr milliseconds kHealthDeadline{10000};

// The server's token first (asked for once, at start), then the system's random identifiers.
class FixedFirstUUIDs final : public platform::UUIDSource {
 public:
  platform::UUID next() override {
    if (!handedOut_.exchange(true)) return *platform::UUID::fromString(kToken);
    return platform::UUIDSource::system().next();
  }

 private:
  std::atomic<bool> handedOut_{false};
};

struct Served {
  std::filesystem::path root;
  FixedFirstUUIDs uuids;
  platform::Environment environment;
  // Never destroyed: the server's threads run until the process exits.
  platform::Environment::Scope* scope = nullptr;
  device::DeviceServer* server = nullptr;
  std::string port;
};

Served* served = nullptr;

void removeRoot() {
  std::error_code ignored;
  if (served) std::filesystem::remove_all(served->root, ignored);
}

// poll(2) on one descriptor, taken up again when a signal interrupts it: libFuzzer's own timer
// (SIGALRM, every half of -timeout) lands on this thread now and then, and an interrupted wait
// once read as a server that answered nothing.
int pollFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now()).count();
    pollfd entry{fd, events, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(std::max<long long>(left, 0)));
    if (ready >= 0 || errno != EINTR) return ready;
  }
}

int connectToServer() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  FUZZ_CHECK(fd >= 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(std::stoi(served->port)));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // An interrupted connect goes on by itself; it is done once the socket is writable.
    FUZZ_CHECK(errno == EINTR);
    FUZZ_CHECK(pollFor(fd, POLLOUT, Clock::now() + kHealthDeadline) == 1);
    int failure = 0;
    socklen_t size = sizeof failure;
    FUZZ_CHECK(::getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &size) == 0 && failure == 0);
  }
  return fd;
}

// recv(2), taken up again when a signal interrupts it.
ssize_t receiveSome(int fd, char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, size, 0);
    if (n >= 0 || errno != EINTR) return n;
  }
}

// Writes what the server takes of `bytes`; a server that closes early (refusing the request) is
// an answer, not a failure. Answers the errno of a failed send, 0 when all went.
int sendAll(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : 0;
    sent += static_cast<std::size_t>(n);
  }
  return 0;
}

// Reads one input's answer: until the server closes, the answer pauses, or the deadline passes.
void receiveAnswer(int fd) {
  const auto start = Clock::now();
  const auto deadline = start + kAnswerDeadline;
  bool answered = false;
  bool endShown = false;
  char buffer[16384];
  for (;;) {
    const auto now = Clock::now();
    if (now >= deadline) return;
    if (!answered && !endShown && now >= start + kFirstByteWait) {
      ::shutdown(fd, SHUT_WR);
      endShown = true;
    }
    auto until = deadline;
    if (answered) {
      until = std::min(until, now + kQuietGap);
    } else if (!endShown) {
      until = std::min(until, start + kFirstByteWait);
    }
    const int ready = pollFor(fd, POLLIN, until);
    if (ready < 0) return;
    if (ready == 0) {
      if (answered) return;
      continue;
    }
    if (receiveSome(fd, buffer, sizeof buffer) <= 0) return;
    answered = true;
  }
}

// Reads until the server closes or `deadline` passes; `*ended` says how it stopped.
std::string receiveUntil(int fd, Clock::time_point deadline, std::string* ended) {
  std::string answer;
  char buffer[16384];
  for (;;) {
    const int ready = pollFor(fd, POLLIN, deadline);
    if (ready < 0) {
      *ended = std::string("poll failed: ") + std::strerror(errno);
      break;
    }
    if (ready == 0) {
      *ended = "nothing came in time";
      break;
    }
    const ssize_t n = receiveSome(fd, buffer, sizeof buffer);
    if (n < 0) {
      *ended = std::string("recv failed: ") + std::strerror(errno);
      break;
    }
    if (n == 0) {
      *ended = "the server closed";
      break;
    }
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  return answer;
}

std::string withServedPort(std::string text) {
  // The port in hosts and origins (":8390").
  for (const auto& [seed, replacement] :
       {std::pair<std::string, std::string>{kSeedPort, ":" + served->port}}) {
    for (std::size_t at = text.find(seed); at != std::string::npos;
         at = text.find(seed, at + replacement.size())) {
      text.replace(at, seed.size(), replacement);
    }
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  served = new Served;
  char pattern[] = "/tmp/tandrel-serve-fuzz-XXXXXX";
  FUZZ_CHECK(::mkdtemp(pattern) != nullptr);
  served->root = pattern;
  std::atexit(removeRoot);
  served->environment = {
      &platform::FileSystem::real(),   &platform::Clock::system(),     &served->uuids,
      &platform::ProcessCalls::real(), &platform::SocketCalls::real(), served->root};
  served->scope = new platform::Environment::Scope(served->environment);

  std::ostringstream out, err;
  const int installed =
      device::DeviceCommandLine(served->scope->environment(), out, err).run({"install"});
  if (installed != 0) std::fprintf(stderr, "install failed: %s\n", err.str().c_str());
  FUZZ_CHECK(installed == 0);

  device::DeviceServer::Options options;
  options.port = 0;
  // A request cut off mid-way is held open until this runs out; at this pace of connections,
  // the default would keep thousands of sockets open at once.
  options.readTimeoutSeconds = 1;
  options.writeTimeoutSeconds = 1;
  options.keepAliveSeconds = 0.2;
  served->server = new device::DeviceServer(served->scope->environment(), options);
  std::string error;
  if (!served->server->start(&error)) std::fprintf(stderr, "serve failed: %s\n", error.c_str());
  FUZZ_CHECK(served->server->token() == kToken);
  served->port = std::to_string(served->server->port());
  std::thread([] { served->server->run(); }).detach();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    const int fd = connectToServer();
    sendAll(fd, withServedPort(std::string(reinterpret_cast<const char*>(data), size)));
    receiveAnswer(fd);
    ::close(fd);
  }

  const int fd = connectToServer();
  const auto asked = Clock::now();
  const int unsent =
      sendAll(fd, "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + served->port +
                      "\r\nX-Tandrel-Token: " + kToken + "\r\nConnection: close\r\n\r\n");
  std::string ended;
  const std::string answer = receiveUntil(fd, asked + kHealthDeadline, &ended);
  sockaddr_in local{};
  socklen_t localSize = sizeof local;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize);
  ::close(fd);
  if (answer.rfind("HTTP/1.1 200 ", 0) != 0) {
    const auto waited = std::chrono::duration_cast<milliseconds>(Clock::now() - asked).count();
    std::fprintf(stderr,
                 "the server no longer answers the page; after %lld ms (%s; sending: %s; from "
                 "port %d) it said: %.200s\n",
                 static_cast<long long>(waited), ended.c_str(),
                 unsent ? std::strerror(unsent) : "all sent", ntohs(local.sin_port),
                 answer.c_str());
    std::abort();
  }
  return 0;
}
