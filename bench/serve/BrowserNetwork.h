#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// A browser's network thread: every tab's event stream is read by one thread waiting on all of
// their sockets, as a browser's network service does, rather than by a thread per page. With a
// thread each, fifty pages put fifty readers on the run queue at every event, and on a small
// machine the figures measured the pages' own scheduling more than the server's fan-out.
class BrowserNetwork {
 public:
  // The bytes of an event stream's body, its chunk framing taken off.
  using Receiver = std::function<void(const char* data, std::size_t size)>;

  BrowserNetwork();
  ~BrowserNetwork();
  BrowserNetwork(const BrowserNetwork&) = delete;
  BrowserNetwork& operator=(const BrowserNetwork&) = delete;

  // Asks 127.0.0.1:`port` for `target` with the extra `headers` ("Name: value\r\n" lines) and
  // hands the body to `receive` on the network thread as it comes. Returns the stream's id, or 0
  // when it could not be opened.
  std::uint64_t open(int port, const std::string& target, const std::string& headers,
                     Receiver receive);
  // Closes the stream; once this returns, its receiver is not called again.
  void close(std::uint64_t id);

 private:
  struct Stream;
  void run();
  // False once the stream has ended.
  static bool feed(Stream& stream, const char* data, std::size_t size);

  int epoll_ = -1;
  int wake_ = -1;
  std::mutex mutex_;
  std::map<std::uint64_t, std::unique_ptr<Stream>> streams_;
  std::uint64_t lastId_ = 0;
  std::thread thread_;
};
