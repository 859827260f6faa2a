/*
 * Judges a request by what it says of itself, the first failed check deciding the status and
 * reason. `check` goes through Host, route, Origin, the secret that the route's access asks for,
 * and the declared body length, in that order. The route found early on supplies both the access
 * and the limit used later.
 */
#include "device/serve/RequestGate.h"

#include <charconv>

namespace device {
namespace {

// Compares every byte whatever the first difference, so the time taken tells nothing of the token.
bool sameSecret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Gathers the differing bits of each pair, so `difference` stays 0 only when all bytes agree.
    difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return difference == 0;
}

constexpr const char* kSignInFirst =
    "sign in first: open the address tandrel-device serve printed where it was started";

}  // namespace

RequestGate::RequestGate(int port, std::string token) : port_(port), token_(std::move(token)) {}

// An exact match with the port included: for port 8080, `localhost:8080` passes and `localhost`
// does not.
bool RequestGate::isOwnHost(std::string_view host) const {
  const std::string port = ":" + std::to_string(port_);
  return host == "127.0.0.1" + port || host == "localhost" + port;
}

bool RequestGate::isOwnOrigin(std::string_view origin) const {
  constexpr std::string_view kScheme = "http://";
  return origin.starts_with(kScheme) && isOwnHost(origin.substr(kScheme.size()));
}

bool RequestGate::isSecret(std::optional<std::string_view> given) const {
  // Without the emptiness test, an empty header would match an empty token.
  return given && !token_.empty() && sameSecret(*given, token_);
}

std::uint64_t RequestGate::bodyLimit(std::string_view method, std::string_view path) {
  const ServerRoute* route = ServerRoutes::find(method, path);
  // Null also covers a known path asked for with the wrong method.
  return route ? route->bodyLimit : 0;
}

RequestGate::Verdict RequestGate::check(const Request& request) const {
  if (!request.host || !isOwnHost(*request.host)) {
    return {421, "this server answers only to 127.0.0.1:" + std::to_string(port_) +
                     " and localhost:" + std::to_string(port_)};
  }
  bool pathKnown = false;
  const ServerRoute* route = ServerRoutes::find(request.method, request.path, &pathKnown);
  if (!route) return pathKnown ? Verdict{405, "method not allowed"} : Verdict{404, "not found"};

  // A browser names the page a request comes from; one that names another page is refused even on
  // reads, as is any POST that names none.
  if (request.origin && !isOwnOrigin(*request.origin)) return {403, "foreign origin"};
  switch (route->access) {
    case RouteAccess::open:
      break;
    case RouteAccess::owner:
      if (!isSecret(request.tokenHeader)) return {401, kSignInFirst};
      break;
    case RouteAccess::events:
      if (!isSecret(request.tokenHeader) && !isSecret(request.tokenQuery)) {
        return {401, kSignInFirst};
      }
      break;
    case RouteAccess::changesState:
      // A foreign Origin was refused above, so only a missing one is left to catch.
      if (!request.origin) return {403, "missing origin"};
      if (!isSecret(request.tokenHeader)) return {403, "missing or wrong token"};
      break;
  }

  if (request.contentLength) {
    std::uint64_t length = 0;
    const std::string_view text = *request.contentLength;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), length);
    // `12x` stops short of the end, `-1` does not parse as unsigned, and a number beyond 64 bits
    // is out of range; each gets 400.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
      return {400, "bad Content-Length"};
    }
    if (length > route->bodyLimit) return {413, "body too large"};
  }
  return {};
}

}  // namespace device
