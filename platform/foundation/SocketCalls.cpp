/*
 * Passes socket work straight to the system and folds errno into the result, so callers need not
 * read it separately. Interrupted calls are not retried here: EINTR comes back as a negative value
 * like other failures. The one shared instance holds no state.
 */
#include "platform/foundation/SocketCalls.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

long orError(long result) {
  return result < 0 ? -errno : result;
}

class PosixSocketCalls final : public SocketCalls {
 public:
  long receive(int fd, void* buffer, std::size_t size) override {
    return orError(::recv(fd, buffer, size, 0));
  }

  long send(int fd, const iovec* parts, int count) override {
    msghdr header{};
    // The cast is needed because msghdr has no const form; sendmsg only reads the parts.
    header.msg_iov = const_cast<iovec*>(parts);
    header.msg_iovlen = static_cast<std::size_t>(count);
    // A peer that went away must show up as a failed send, not as a signal that ends the process.
    return orError(::sendmsg(fd, &header, MSG_NOSIGNAL));
  }

  int poll(int fd, short events, int timeoutMilliseconds) override {
    pollfd entry{fd, events, 0};
    return static_cast<int>(orError(::poll(&entry, 1, timeoutMilliseconds)));
  }

  int pollOrWake(int fd, short events, int wakeFd, int timeoutMilliseconds) override {
    pollfd entries[2] = {{fd, events, 0}, {wakeFd, POLLIN, 0}};
    const long ready = orError(::poll(entries, 2, timeoutMilliseconds));
    if (ready <= 0) return static_cast<int>(ready);
    // When both descriptors are ready, `fd` wins and the answer is 1, though poll counted 2. The
    // wake input is left unread, so a later call still reports it.
    return entries[0].revents != 0 ? 1 : 2;
  }

  int shutdown(int fd) override { return static_cast<int>(orError(::shutdown(fd, SHUT_RDWR))); }

  int close(int fd) override { return static_cast<int>(orError(::close(fd))); }

  int socketPair(int fds[2]) override {
    return static_cast<int>(orError(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds)));
  }
};

}  // namespace

SocketCalls& SocketCalls::real() {
  static PosixSocketCalls calls;
  return calls;
}

}  // namespace platform
