/*
 * Supplies connected sockets and raw byte helpers for channel tests. A pair owns both descriptors
 * until one is released to a channel or closed, and -1 marks an end it no longer owns. The raw
 * helpers bypass the channel, so a test can send bytes of its own making.
 */
#include "tests/platform/extension/SocketPair.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace testing_support {

platform::ChannelOptions systemChannel() {
  platform::ChannelOptions options;
  options.sockets = &platform::SocketCalls::real();
  options.clock = &platform::Clock::system();
  return options;
}

SocketPair::SocketPair() {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds_) != 0) {
    throw std::runtime_error("socketpair failed");
  }
}

SocketPair::~SocketPair() {
  for (int fd : fds_) {
    if (fd >= 0) ::close(fd);
  }
}

void SocketPair::closeSecond() {
  if (fds_[1] >= 0) ::close(fds_[1]);
  // Keeps the destructor from closing the number again, when it may already belong to another
  // descriptor.
  fds_[1] = -1;
}

int SocketPair::release(int index) {
  const int fd = fds_[index];
  fds_[index] = -1;
  return fd;
}

void writeRaw(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // Without this flag, writing to a closed peer would raise SIGPIPE and end the test process.
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("raw write failed");
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

bool reachesEnd(int fd, double timeoutSeconds) {
  for (;;) {
    pollfd entry{fd, POLLIN, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(timeoutSeconds * 1000));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char buffer[4096];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n == 0) return true;
    // A reset also counts as the end; other errors do not.
    if (n < 0 && errno != EINTR) return errno == ECONNRESET;
  }
}

std::string bigEndian32(std::uint32_t value) {
  // For example, 258 becomes the bytes 0, 0, 1, 2.
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
          static_cast<char>(value >> 8), static_cast<char>(value)};
}

std::string rawFrame(std::string_view header, std::string_view attachment) {
  return bigEndian32(static_cast<std::uint32_t>(header.size())) + std::string(header) +
         bigEndian32(static_cast<std::uint32_t>(attachment.size())) + std::string(attachment);
}

}  // namespace testing_support
