#include "bench/serve/BrowserNetwork.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>

struct BrowserNetwork::Stream {
  enum class State { head, size, data, dataEnd, ended };

  int fd = -1;
  Receiver receive;
  State state = State::head;
  // A head or a chunk-size line not yet whole.
  std::string line;
  std::size_t left = 0;
};

BrowserNetwork::BrowserNetwork()
    : epoll_(::epoll_create1(EPOLL_CLOEXEC)), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.u64 = 0;
  ::epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &event);
  thread_ = std::thread([this] { run(); });
}

BrowserNetwork::~BrowserNetwork() {
  const std::uint64_t one = 1;
  (void)!::write(wake_, &one, sizeof one);
  thread_.join();
  for (const auto& [id, stream] : streams_) ::close(stream->fd);
  ::close(wake_);
  ::close(epoll_);
}

std::uint64_t BrowserNetwork::open(int port, const std::string& target,
                                   const std::string& headers, Receiver receive) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                              std::to_string(port) + "\r\n" + headers + "\r\n";
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
          static_cast<ssize_t>(request.size())) {
    ::close(fd);
    return 0;
  }
  auto stream = std::make_unique<Stream>();
  stream->fd = fd;
  stream->receive = std::move(receive);
  const std::lock_guard lock(mutex_);
  const std::uint64_t id = ++lastId_;
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.u64 = id;
  if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event) != 0) {
    ::close(fd);
    return 0;
  }
  streams_.emplace(id, std::move(stream));
  return id;
}

void BrowserNetwork::close(std::uint64_t id) {
  const std::lock_guard lock(mutex_);
  const auto it = streams_.find(id);
  if (it == streams_.end()) return;
  ::epoll_ctl(epoll_, EPOLL_CTL_DEL, it->second->fd, nullptr);
  ::close(it->second->fd);
  streams_.erase(it);
}

void BrowserNetwork::run() {
  epoll_event events[64];
  char buffer[64 * 1024];
  for (;;) {
    const int ready = ::epoll_wait(epoll_, events, 64, -1);
    if (ready < 0) continue;
    // Held while receivers run, so a stream closed meanwhile is looked up, not called.
    const std::lock_guard lock(mutex_);
    for (int i = 0; i < ready; ++i) {
      if (events[i].data.u64 == 0) return;
      const auto it = streams_.find(events[i].data.u64);
      if (it == streams_.end()) continue;
      Stream& stream = *it->second;
      const ssize_t got = ::recv(stream.fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (got > 0 && feed(stream, buffer, static_cast<std::size_t>(got))) continue;
      if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      // Ended or failed: nothing more comes, and the page notices by hearing nothing.
      ::epoll_ctl(epoll_, EPOLL_CTL_DEL, stream.fd, nullptr);
    }
  }
}

bool BrowserNetwork::feed(Stream& stream, const char* data, std::size_t size) {
  using State = Stream::State;
  std::string_view rest(data, size);
  while (!rest.empty() && stream.state != State::ended) {
    switch (stream.state) {
      case State::head:
      case State::size: {
        const std::string_view end = stream.state == State::head ? "\r\n\r\n" : "\r\n";
        const std::size_t before = stream.line.size();
        stream.line.append(rest);
        const std::size_t found = stream.line.find(end);
        if (found == std::string::npos) return true;
        rest.remove_prefix(found + end.size() - before);
        if (stream.state == State::head) {
          // Anything but a stream that opened is a page left hearing nothing.
          if (!stream.line.starts_with("HTTP/1.1 200")) stream.state = State::ended;
          else stream.state = State::size;
        } else {
          stream.left = std::strtoul(stream.line.c_str(), nullptr, 16);
          stream.state = stream.left == 0 ? State::ended : State::data;
        }
        stream.line.clear();
        break;
      }
      case State::data: {
        const std::size_t taken = std::min(stream.left, rest.size());
        stream.receive(rest.data(), taken);
        rest.remove_prefix(taken);
        stream.left -= taken;
        if (stream.left == 0) {
          stream.state = State::dataEnd;
          stream.left = 2;
        }
        break;
      }
      case State::dataEnd: {
        const std::size_t taken = std::min(stream.left, rest.size());
        rest.remove_prefix(taken);
        stream.left -= taken;
        if (stream.left == 0) stream.state = State::size;
        break;
      }
      case State::ended:
        break;
    }
  }
  return stream.state != State::ended;
}
