// The server's gate on its own: every request the server takes is one of these.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "device/serve/RequestGate.h"

namespace device {
namespace {

constexpr const char* kToken = "0B6C6F43-5A8E-4C52-9D6B-2E8B7C1F0A11";
constexpr const char* kOrigin = "http://127.0.0.1:8390";

struct GateCase {
  const char* name;
  RequestGate::Request request;
  int status;
};

RequestGate::Request post(std::string_view path) {
  RequestGate::Request request;
  request.method = "POST";
  request.path = path;
  request.host = "127.0.0.1:8390";
  request.origin = kOrigin;
  request.tokenHeader = kToken;
  request.contentLength = "20";
  return request;
}

constexpr const char* kCookies = "theme=dark; tandrel-8390=0B6C6F43-5A8E-4C52-9D6B-2E8B7C1F0A11";

// A read by the signed-in page: the secret in its cookie.
RequestGate::Request get(std::string_view path) {
  RequestGate::Request request;
  request.method = "GET";
  request.path = path;
  request.host = "localhost:8390";
  request.cookies = kCookies;
  return request;
}

template <typename Change>
RequestGate::Request with(RequestGate::Request request, Change change) {
  change(request);
  return request;
}

TEST(RequestGateTest, RefusesEachRequestForTheOneThingWrongWithIt) {
  using R = RequestGate::Request;
  const GateCase cases[] = {
      {"a touch from the page", post("/api/touch"), 200},
      {"the page", get("/"), 200},
      {"a thumbnail", get("/thumbnails/0B6C6F43-5A8E-4C52-9D6B-2E8B7C1F0A11"), 200},
      {"a widget", get("/widget/systemSmall.png"), 200},
      {"the page's script", get("/page.js"), 200},
      {"the keyboard's tree", get("/api/keyboard/tree"), 200},
      {"a widget's entry", get("/api/widget/systemMedium"), 200},
      {"HEAD of the page", with(get("/"), [](R& r) { r.method = "HEAD"; }), 200},
      {"events with the token",
       with(get("/events"),
            [](R& r) {
              r.cookies.reset();
              r.tokenQuery = kToken;
            }),
       200},
      {"events by the cookie", get("/events"), 200},
      // Only the owner gets in: everything but the sign-in page needs the secret.
      {"the sign-in page, by anyone", with(get("/signin"), [](R& r) { r.cookies.reset(); }), 200},
      {"the page without the cookie", with(get("/"), [](R& r) { r.cookies.reset(); }), 401},
      {"the store without the cookie", with(get("/api/store"), [](R& r) { r.cookies.reset(); }),
       401},
      {"a thumbnail without the cookie",
       with(get("/thumbnails/0B6C6F43-5A8E-4C52-9D6B-2E8B7C1F0A11"),
            [](R& r) { r.cookies.reset(); }),
       401},
      {"the page's script without the cookie",
       with(get("/page.js"), [](R& r) { r.cookies.reset(); }), 401},
      {"a read with the token header",
       with(get("/api/store"),
            [](R& r) {
              r.cookies.reset();
              r.tokenHeader = kToken;
            }),
       200},
      {"a read with the token in the query",
       with(get("/api/store"),
            [](R& r) {
              r.cookies.reset();
              r.tokenQuery = kToken;
            }),
       401},
      {"a cookie with a wrong secret",
       with(get("/api/pasteboard"),
            [](R& r) { r.cookies = "tandrel-8390=0B6C6F43-5A8E-4C52-9D6B-2E8B7C1F0A12"; }),
       401},
      {"another server's cookie",
       with(get("/api/pasteboard"),
            [](R& r) { r.cookies = "tandrel-8391=0B6C6F43-5A8E-4C52-9D6B-2E8B7C1F0A11"; }),
       401},
      {"the secret under another name",
       with(get("/api/pasteboard"),
            [](R& r) { r.cookies = "xtandrel-8390=0B6C6F43-5A8E-4C52-9D6B-2E8B7C1F0A11"; }),
       401},
      {"events without anything", with(get("/events"), [](R& r) { r.cookies.reset(); }), 401},
      // DNS rebinding: the browser sends the name the page was loaded from.
      {"a foreign host", with(post("/api/touch"), [](R& r) { r.host = "evil.example:8390"; }), 421},
      {"no host", with(get("/"), [](R& r) { r.host.reset(); }), 421},
      {"the host on another port", with(get("/"), [](R& r) { r.host = "127.0.0.1:8391"; }), 421},
      {"the host without a port", with(get("/"), [](R& r) { r.host = "localhost"; }), 421},
      {"a host with a suffix", with(get("/"), [](R& r) { r.host = "127.0.0.1:83901"; }), 421},
      {"no token", with(post("/api/touch"), [](R& r) { r.tokenHeader.reset(); }), 403},
      {"a wrong token",
       with(post("/api/settings"),
            [](R& r) { r.tokenHeader = "0B6C6F43-5A8E-4C52-9D6B-2E8B7C1F0A12"; }),
       403},
      {"the token's prefix", with(post("/api/settings"), [](R& r) { r.tokenHeader = "0B6C6F43"; }),
       403},
      {"the token in the query only",
       with(post("/api/touch"),
            [](R& r) {
              r.tokenHeader.reset();
              r.tokenQuery = kToken;
            }),
       403},
      {"no origin", with(post("/api/touch"), [](R& r) { r.origin.reset(); }), 403},
      {"a foreign origin", with(post("/api/touch"), [](R& r) { r.origin = "http://evil.example"; }),
       403},
      {"an https origin",
       with(post("/api/touch"), [](R& r) { r.origin = "https://127.0.0.1:8390"; }), 403},
      {"a foreign origin reading", with(get("/api/store"), [](R& r) { r.origin = "null"; }), 403},
      {"events with a wrong token",
       with(get("/events"),
            [](R& r) {
              r.cookies.reset();
              r.tokenQuery = "";
            }),
       401},
      {"a POST with the cookie but no token header",
       with(post("/api/touch"),
            [](R& r) {
              r.tokenHeader.reset();
              r.cookies = kCookies;
            }),
       403},
      {"a JSON body over 64 KiB", with(post("/api/field"), [](R& r) { r.contentLength = "65537"; }),
       413},
      {"a JSON body of 64 KiB", with(post("/api/field"), [](R& r) { r.contentLength = "65536"; }),
       200},
      {"an image of 20 MiB",
       with(post("/api/pasteboard/image"), [](R& r) { r.contentLength = "20971520"; }), 200},
      {"an image over 20 MiB",
       with(post("/api/pasteboard/image"), [](R& r) { r.contentLength = "20971521"; }), 413},
      {"a body on a GET", with(get("/api/store"), [](R& r) { r.contentLength = "1"; }), 413},
      {"a length that is no number",
       with(post("/api/field"), [](R& r) { r.contentLength = "12abc"; }), 400},
      {"a negative length", with(post("/api/field"), [](R& r) { r.contentLength = "-1"; }), 400},
      {"a length past 64 bits",
       with(post("/api/field"), [](R& r) { r.contentLength = "99999999999999999999999"; }), 400},
      {"an unknown path", get("/etc/passwd"), 404},
      {"a path climbing out", get("/thumbnails/../../index.json"), 404},
      {"a thumbnail path with a folder", get("/thumbnails/a/b"), 404},
      {"an empty thumbnail name", get("/thumbnails/"), 404},
      {"a widget that is no picture", get("/widget/systemSmall"), 404},
      {"a page file under a folder", get("/page/page.js"), 404},
      {"the page by its file name", get("/index.html"), 404},
      {"a widget entry under a folder", get("/api/widget/systemSmall/x"), 404},
      {"POST of the keyboard's tree", post("/api/keyboard/tree"), 405},
      {"GET of a POST route", get("/api/touch"), 405},
      {"POST of a GET route", post("/api/store"), 405},
      {"PUT", with(post("/api/touch"), [](R& r) { r.method = "PUT"; }), 405},
  };
  const RequestGate gate(8390, kToken);
  for (const GateCase& c : cases) {
    EXPECT_EQ(gate.check(c.request).status, c.status) << c.name;
  }
}

TEST(RequestGateTest, FindsItsCookieAmongOthers) {
  const struct {
    const char* header;
    std::optional<std::string_view> value;
  } cases[] = {
      {"tandrel-8390=abc", "abc"},
      {"a=1; tandrel-8390=abc; b=2", "abc"},
      {"a=1;tandrel-8390=abc", "abc"},
      {"  tandrel-8390=abc  ", "abc"},
      {"tandrel-8390=", ""},
      {"tandrel-839=abc; tandrel-83900=abc", std::nullopt},
      {"a=tandrel-8390=abc", std::nullopt},
      {"tandrel-8390", std::nullopt},
      {"", std::nullopt},
      {";;;", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RequestGate::cookieValue(c.header, "tandrel-8390"), c.value) << c.header;
  }
  const RequestGate gate(8390, kToken);
  EXPECT_EQ(gate.sessionCookie(),
            std::string("tandrel-8390=") + kToken + "; HttpOnly; SameSite=Strict; Path=/");
}

TEST(RequestGateTest, AServerWithoutATokenLetsNoStateChangeThrough) {
  const RequestGate gate(8390, "");
  RequestGate::Request request = post("/api/touch");
  request.tokenHeader = "";
  EXPECT_EQ(gate.check(request).status, 403);
  RequestGate::Request read = get("/api/store");
  read.cookies = "tandrel-8390=";
  EXPECT_EQ(gate.check(read).status, 401);
}

TEST(RequestGateTest, BodyLimitsByRoute) {
  EXPECT_EQ(RequestGate::bodyLimit("POST", "/api/touch"), RequestGate::kJsonBodyLimit);
  EXPECT_EQ(RequestGate::bodyLimit("POST", "/api/pasteboard/image"), RequestGate::kImageBodyLimit);
  EXPECT_EQ(RequestGate::bodyLimit("GET", "/"), 0u);
  EXPECT_EQ(RequestGate::bodyLimit("POST", "/nowhere"), 0u);
}

}  // namespace
}  // namespace device
