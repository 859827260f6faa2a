#pragma once

#include <sys/uio.h>

#include <cstddef>

namespace platform {

// Every socket touch of the host <-> extension channel goes through here, so a test can make one
// chosen call fail, come back short or be interrupted. Each call answers what the system call
// answers, except that a failure is the negated errno value instead of -1. Thread-safe.
class SocketCalls {
 public:
  virtual ~SocketCalls() = default;

  // recv(2): bytes read, 0 at the end of the stream.
  virtual long receive(int fd, void* buffer, std::size_t size) = 0;
  // sendmsg(2) of the gathered parts, never raising SIGPIPE: bytes written, possibly fewer than
  // asked.
  virtual long send(int fd, const iovec* parts, int count) = 0;
  // poll(2) on one descriptor: above 0 when it is ready (or hung up), 0 when the time ran out.
  // A negative timeout waits for as long as it takes.
  virtual int poll(int fd, short events, int timeoutMilliseconds) = 0;
  // poll(2) on `fd` and, beside it, `wakeFd` for input: 1 when `fd` is ready (or hung up), 2 when
  // only `wakeFd` has input, 0 when the time ran out.
  virtual int pollOrWake(int fd, short events, int wakeFd, int timeoutMilliseconds) = 0;
  // Ends both directions; a receive blocked on the socket in another thread returns.
  virtual int shutdown(int fd) = 0;
  virtual int close(int fd) = 0;
  // A connected pair of stream sockets, both closed on exec.
  virtual int socketPair(int fds[2]) = 0;

  // The system's calls. Lives for the whole process.
  static SocketCalls& real();
};

// Forwards every call, so a test can override only the one it wants to fail or watch.
class SocketCallsWrapper : public SocketCalls {
 public:
  explicit SocketCallsWrapper(SocketCalls& target) : target_(target) {}

  long receive(int fd, void* buffer, std::size_t size) override {
    return target_.receive(fd, buffer, size);
  }
  long send(int fd, const iovec* parts, int count) override {
    return target_.send(fd, parts, count);
  }
  int poll(int fd, short events, int timeoutMilliseconds) override {
    return target_.poll(fd, events, timeoutMilliseconds);
  }
  int pollOrWake(int fd, short events, int wakeFd, int timeoutMilliseconds) override {
    return target_.pollOrWake(fd, events, wakeFd, timeoutMilliseconds);
  }
  int shutdown(int fd) override { return target_.shutdown(fd); }
  int close(int fd) override { return target_.close(fd); }
  int socketPair(int fds[2]) override { return target_.socketPair(fds); }

 protected:
  SocketCalls& target() { return target_; }

 private:
  SocketCalls& target_;
};

}  // namespace platform
