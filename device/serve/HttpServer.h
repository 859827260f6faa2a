#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "device/serve/BodyBudget.h"

namespace device {

// One request as the server read it: the head is complete before anything looks at it, the body
// only once the head was let through.
struct HttpRequest {
  std::string method;
  // As sent; `path` is the part before '?', not decoded (no route has anything to decode).
  std::string target;
  std::string path;
  std::string query;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The first header of that name (names compare without case).
  std::optional<std::string_view> header(std::string_view name) const;
  // The first query parameter of that name, decoded (%XX and '+').
  std::optional<std::string> param(std::string_view name) const;
};

// A response that goes on as server-sent events once its head is out: the source says when it has
// something, and the server takes it from the loop.
class HttpEventSource {
 public:
  virtual ~HttpEventSource() = default;
  // `wake` may be called from any thread, any number of times, whenever `take` may have more.
  virtual void listen(std::function<void()> wake) = 0;
  // What is waiting as stream text ("" for nothing yet); none when the stream should end.
  virtual std::optional<std::string> take() = 0;
};

struct HttpResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // The connection is closed once this is sent.
  bool close = false;
  // When set, the body is this stream of events, which lasts until it ends or the client leaves.
  std::shared_ptr<HttpEventSource> events;

  void setHeader(std::string name, std::string value);
  void setContent(std::string content, std::string contentType);
};

// An HTTP/1.1 server on 127.0.0.1 with one event loop for every connection, so a connection that
// sends slowly, sits idle or listens to events costs a socket and a few hundred bytes, never a
// thread. Requests that passed the gate are handled on a few worker threads (handlers may wait on
// the keyboard or the disk); their answers go out from the loop, in the order asked on each
// connection.
//
// Everything a client sends is bounded while it is read: the head (request line and headers
// together, and how many headers), the target, and the body to what the route allows, whether
// sent with a length or in chunks. Compressed bodies are refused. A request refused before its
// body was read closes its connection, since what follows on it is not a request.
class HttpServer {
 public:
  struct Limits {
    // A browser's requests here are under 1 KiB; every connection left half-sent may hold this
    // much, and one process can open thousands.
    std::uint32_t headBytes = 8 * 1024;
    std::size_t headerCount = 64;
    std::size_t targetBytes = 4 * 1024;
    // The largest body any route takes; each route's own limit is applied once its head is read.
    std::uint64_t largestBody = 0;
    // The bytes every body being read or handled may hold together, across all connections
    // (never less than `largestBody`, so every body can be taken alone). Three pictures at the
    // image route's 20 MiB: a person dropping a few screenshots at once has them read together,
    // while fifty clients posting at once cost the server this much, not a gigabyte. A body that
    // does not fit waits for room without being read, for at most `bodyWaitSeconds`, then gets
    // 503 with Retry-After.
    std::uint64_t bodyBudget = 64 * 1024 * 1024;
    double bodyWaitSeconds = 10;
    // How long a client may take to send a whole request (head and body), to take an answer, or
    // to send the next request on a kept-alive connection.
    double readSeconds = 10;
    double writeSeconds = 10;
    double idleSeconds = 5;
    // A connection closed after its answer first reads and drops what the client still sends, for
    // at most this long, so a client that sends all of a refused body before it reads gets the
    // answer rather than a reset. It reads no more than the rest of the body the request declared
    // (at most the largest any route takes) and a little over, or 1 MiB when that is not known.
    double lingerSeconds = 2;
    // How long an event stream stays silent before it sends a comment.
    double eventKeepAliveSeconds = 15;
    std::size_t workers = 8;
    int backlog = 512;
  };

  struct Handlers {
    // On the loop, with the head only: an answer that refuses the request, or none to read its
    // body and handle it. It must not wait.
    std::function<std::optional<HttpResponse>(const HttpRequest&)> admit;
    // The most bytes the body of an admitted request may hold.
    std::function<std::uint64_t(const HttpRequest&)> bodyLimit;
    // On a worker thread, with the whole request.
    std::function<void(const HttpRequest&, HttpResponse&)> handle;
    // The answer to a request the server itself refuses (too large, malformed).
    std::function<HttpResponse(int status, const std::string& reason)> refusal;
  };

  HttpServer(Limits limits, Handlers handlers);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds 127.0.0.1:`port` (0: any free port); false, with `*error` saying why.
  bool listen(int port, std::string* error);
  int port() const;
  // Serves on the calling thread until `stop`; returns at once if `stop` came first.
  void run();
  // Safe from any thread.
  void stop();
  // What the bodies being read or handled hold of their budget now, and who waits for room.
  const BodyBudget& bodies() const;
  // The connections answered and closing that still read what their clients send.
  std::size_t lingering() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace device
