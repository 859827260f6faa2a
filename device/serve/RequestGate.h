#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "device/serve/ServerRoutes.h"

namespace device {

// The checks every request to the device's server passes before anything acts on it, as a pure
// function of what the request says of itself, so they can be tested and fuzzed without a socket.
//
// - Host must name this server (127.0.0.1:PORT or localhost:PORT): a page served from another
//   name that resolves to the loopback address (DNS rebinding) gets 421.
// - Only the server's own routes (ServerRoutes) are known (404 otherwise, 405 for another method);
//   no route takes a file path, so a URL never reaches the file system.
// - Only the device's owner gets in: every route that reads or changes the phone needs the run's
//   secret, which reaches no one but through the address `serve` prints on its owner's terminal.
//   It comes as X-Tandrel-Token, or for the event stream alone as the `token` query parameter (an
//   EventSource cannot send headers). Without it: 401. The page and its own files are open, as
//   they hold nothing of the owner's: the page keeps the secret in its origin's storage, which
//   no other port can read.
// - Cookies open nothing and are never read: browsers tell them apart by host, not port, so the
//   owner's browser sends them to any server on 127.0.0.1 it is led to, and any page on any
//   127.0.0.1 port can set them.
// - Every POST also carries the secret in X-Tandrel-Token and an Origin naming this server; a
//   browser names the page a request comes from, and one naming another page is refused even on
//   reads. Otherwise 403.
// - A body may not be longer than its route allows (413): 64 KiB of JSON, or an image of
//   20 MiB. A body sent in chunks is held to the same limit as it is read (HttpServer).
class RequestGate {
 public:
  static constexpr std::uint64_t kJsonBodyLimit = ServerRoutes::kJsonBodyLimit;
  static constexpr std::uint64_t kImageBodyLimit = ServerRoutes::kImageBodyLimit;

  struct Request {
    std::string_view method;
    // Without the query.
    std::string_view path;
    std::optional<std::string_view> host;
    std::optional<std::string_view> origin;
    // The X-Tandrel-Token header, and the `token` query parameter.
    std::optional<std::string_view> tokenHeader;
    std::optional<std::string_view> tokenQuery;
    // Content-Length as sent (not yet checked to be a number).
    std::optional<std::string_view> contentLength;
  };

  struct Verdict {
    int status = 200;  // 200: let it through
    std::string reason;
    bool allowed() const { return status == 200; }
  };

  RequestGate(int port, std::string token);

  Verdict check(const Request& request) const;
  // Whether `given` is the run's secret (never for a server without one).
  bool isSecret(std::optional<std::string_view> given) const;
  // The most bytes a body of this method and path may hold (0 for requests without one).
  static std::uint64_t bodyLimit(std::string_view method, std::string_view path);

  int port() const { return port_; }
  const std::string& token() const { return token_; }

 private:
  bool isOwnHost(std::string_view host) const;
  bool isOwnOrigin(std::string_view origin) const;

  int port_;
  std::string token_;
};

}  // namespace device
