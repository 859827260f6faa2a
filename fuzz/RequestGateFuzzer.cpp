// The device server's gate fed requests whose every part the fuzz bytes choose, and the JSON body
// reader fed the rest. Whatever comes, the gate answers one of its statuses, and nothing it lets
// through lacks what it demands: this server's Host, and for a POST the token and this server's
// Origin. A body the reader accepts is an object of the known fields, each of its kind.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "device/serve/JsonBody.h"
#include "device/serve/RequestGate.h"
#include "fuzz/support/FuzzCheck.h"

namespace {

constexpr int kPort = 8390;
constexpr const char* kToken = "0B6C6F43-5A8E-4C52-9D6B-2E8B7C1F0A11";

// Often a value that passes, so the checks behind the first one are reached too.
std::optional<std::string> part(FuzzedDataProvider& fuzz, const char* usual) {
  switch (fuzz.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
      return std::nullopt;
    case 1:
      return std::string(usual);
    default:
      return fuzz.ConsumeRandomLengthString(64);
  }
}

bool isOwnHost(const std::string& host) {
  return host == "127.0.0.1:8390" || host == "localhost:8390";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider fuzz(data, size);
  const std::string method =
      part(fuzz, fuzz.PickValueInArray({"GET", "POST", "HEAD"})).value_or("GET");
  const std::string path =
      part(fuzz, fuzz.PickValueInArray({"/", "/signin", "/api/touch", "/events", "/thumbnails/x",
                                        "/widget/a.png", "/api/pasteboard/image"}))
          .value_or("/");
  const auto host = part(fuzz, "127.0.0.1:8390");
  const auto origin = part(fuzz, "http://localhost:8390");
  const auto tokenHeader = part(fuzz, kToken);
  const auto tokenQuery = part(fuzz, kToken);
  const auto contentLength = part(fuzz, "64");

  device::RequestGate::Request request;
  request.method = method;
  request.path = path;
  if (host) request.host = *host;
  if (origin) request.origin = *origin;
  if (tokenHeader) request.tokenHeader = *tokenHeader;
  if (tokenQuery) request.tokenQuery = *tokenQuery;
  if (contentLength) request.contentLength = *contentLength;

  const device::RequestGate gate(kPort, kToken);
  const device::RequestGate::Verdict verdict = gate.check(request);
  const int status = verdict.status;
  FUZZ_CHECK(status == 200 || status == 400 || status == 401 || status == 403 || status == 404 ||
             status == 405 || status == 413 || status == 421);
  if (status != 421) FUZZ_CHECK(host && isOwnHost(*host));
  if (verdict.allowed()) {
    FUZZ_CHECK(!origin || *origin == "http://127.0.0.1:8390" || *origin == "http://localhost:8390");
    if (method == "POST") FUZZ_CHECK(origin && tokenHeader && *tokenHeader == kToken);
    // Nothing but the open pages without the secret, in one of the places it may come.
    const bool secret = (tokenHeader && *tokenHeader == kToken) ||
                        (path == "/events" && tokenQuery && *tokenQuery == kToken);
    // The pages a browser needs before it holds the key, which carry nothing of the owner's.
    const bool openPage = path == "/" || path == "/signin" || path == "/signin.js" ||
                          path == "/page.js" || path == "/page.css" || path == "/icon.svg";
    FUZZ_CHECK(secret || (openPage && method != "POST"));
    if (contentLength) {
      FUZZ_CHECK(std::stoull(*contentLength) <= device::RequestGate::bodyLimit(method, path));
    }
  }

  using Kind = device::JsonBody::Kind;
  const std::string body = fuzz.ConsumeRemainingBytesAsString();
  std::string error;
  const auto parsed = device::JsonBody::parse(
      body, {{"phase", Kind::string, true}, {"x", Kind::number}, {"shown", Kind::boolean}}, &error);
  if (parsed) {
    FUZZ_CHECK(parsed->is_object() && parsed->contains("phase"));
    for (const auto& [name, value] : parsed->items()) {
      FUZZ_CHECK(name == "phase" || name == "x" || name == "shown");
      FUZZ_CHECK(name != "phase" || value.is_string());
      FUZZ_CHECK(name != "x" || device::JsonBody::hasKind(value, Kind::number));
      FUZZ_CHECK(name != "shown" || value.is_boolean());
    }
  } else {
    FUZZ_CHECK(!error.empty());
  }
  return 0;
}
