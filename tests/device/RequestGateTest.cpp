// The server's gate on its own: every request the server takes is one of these.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "device/serve/RequestGate.h"

namespace device {
namespace {

// The near misses in the table are made from this value: its last digit changed, one character
// dropped, a space added. Each is refused, so the whole string has to match. The thumbnail rows
// also carry it in their path, and without the header that still gets 401, so a token in the path
// counts for nothing.
constexpr const char* kToken = "0B6C6F43-5A8E-4C52-9D6B-2E8B7C1F0A11";
// Scheme, host and port are compared together: the rows that change only the scheme to https, or
// only the port to 18650, both expect 403. The port has to stay the one the gate is built with
// below.
constexpr const char* kOrigin = "http://127.0.0.1:8390";

// One row of the table. The name is printed when the row fails, which is the only way to tell
// which request it was.
struct GateCase {
  const char* name;
  RequestGate::Request request;
  // 200 means the gate lets the request on; no route is run and nothing is served here.
  int status;
};

// For a POST route this gives a request the gate accepts, so a case can change one field and put
// the resulting status down to that change alone.
RequestGate::Request post(std::string_view path) {
  RequestGate::Request request;
  request.method = "POST";
  request.path = path;
  // The numeric host here and localhost in the read below mean that both accepted names are
  // exercised, each with its port.
  request.host = "127.0.0.1:8390";
  request.origin = kOrigin;
  request.tokenHeader = kToken;
  // Well under the 65536 bytes allowed to a JSON body, so the length decides nothing unless a case
  // sets its own.
  request.contentLength = "20";
  return request;
}

// A read by the signed-in page: the secret in its header.
RequestGate::Request get(std::string_view path) {
  // Origin and length are left unset on purpose. A read passes without an origin, though one that
  // is present must match ("null" gets 403), and a GET with a length of even 1 gets 413.
  RequestGate::Request request;
  request.method = "GET";
  request.path = path;
  request.host = "localhost:8390";
  request.tokenHeader = kToken;
  return request;
}

// Takes the request by value and hands back the changed copy, so cases can be nested inside the
// table's initializer, as in with(bare(get(...)), ...).
template <typename Change>
RequestGate::Request with(RequestGate::Request request, Change change) {
  change(request);
  return request;
}

// Without anything that could carry the secret.
RequestGate::Request bare(RequestGate::Request request) {
  // Reset makes the field absent, which is a different input from a header that is present but
  // empty; the table has a row for each, and both expect 401.
  request.tokenHeader.reset();
  request.tokenQuery.reset();
  return request;
}

// The same missing secret gives two statuses: 401 on a read, 403 on a POST. The host is checked
// even for pages open to anyone, so the sign-in page on a foreign host is 421 and not 200.
TEST(RequestGateTest, RefusesEachRequestForTheOneThingWrongWithIt) {
  using R = RequestGate::Request;
  // Limits are tested on both sides of the edge: 65536 passes and 65537 is 413; 20 * 1024 * 1024 =
  // 20971520 passes for an image and one byte more is 413. The host ending in 83901 begins with
  // the whole right host, so a prefix comparison would wrongly accept it.
  const GateCase cases[] = {
      {"a touch from the page", post("/api/touch"), 200},
      {"the page", get("/"), 200},
      {"a thumbnail", get("/thumbnails/0B6C6F43-5A8E-4C52-9D6B-2E8B7C1F0A11"), 200},
      {"a widget", get("/widget/systemSmall.png"), 200},
      {"the page's script", get("/page.js"), 200},
      {"the keyboard's tree", get("/api/keyboard/tree"), 200},
      {"a widget's entry", get("/api/widget/systemMedium"), 200},
      {"HEAD of the page", with(get("/"), [](R& r) { r.method = "HEAD"; }), 200},
      {"events with the token in the query",
       with(bare(get("/events")), [](R& r) { r.tokenQuery = kToken; }), 200},
      {"events by the header", get("/events"), 200},
      // The sign-in page, the page and its files hold nothing of the owner's: anyone may have
      // them, and the page asks for everything else with the key it keeps.
      {"the sign-in page, by anyone", bare(get("/signin")), 200},
      {"the sign-in page's script, by anyone", bare(get("/signin.js")), 200},
      {"the page, by anyone", bare(get("/")), 200},
      {"the page's script, by anyone", bare(get("/page.js")), 200},
      {"the page's style, by anyone", bare(get("/page.css")), 200},
      {"the page's icon, by anyone", bare(get("/icon.svg")), 200},
      // Everything of the owner's needs the secret.
      {"the store without the secret", bare(get("/api/store")), 401},
      {"a thumbnail without the secret",
       bare(get("/thumbnails/0B6C6F43-5A8E-4C52-9D6B-2E8B7C1F0A11")), 401},
      {"the keyboard's picture without the secret", bare(get("/keyboard.png")), 401},
      {"a widget without the secret", bare(get("/widget/systemSmall.png")), 401},
      {"the keyboard's tree without the secret", bare(get("/api/keyboard/tree")), 401},
      {"events without anything", bare(get("/events")), 401},
      {"a read with the token in the query",
       with(bare(get("/api/store")), [](R& r) { r.tokenQuery = kToken; }), 401},
      {"a picture with the token in the query",
       with(bare(get("/keyboard.png")), [](R& r) { r.tokenQuery = kToken; }), 401},
      {"a read with a wrong secret",
       with(get("/api/pasteboard"),
            [](R& r) { r.tokenHeader = "0B6C6F43-5A8E-4C52-9D6B-2E8B7C1F0A12"; }),
       401},
      {"a read with the secret and a byte more",
       with(get("/api/pasteboard"),
            [](R& r) { r.tokenHeader = "0B6C6F43-5A8E-4C52-9D6B-2E8B7C1F0A11 "; }),
       401},
      {"a read with the secret's prefix",
       with(get("/api/pasteboard"),
            [](R& r) { r.tokenHeader = "0B6C6F43-5A8E-4C52-9D6B-2E8B7C1F0A1"; }),
       401},
      {"a read with an empty header",
       with(get("/api/pasteboard"), [](R& r) { r.tokenHeader = ""; }), 401},
      {"events with a wrong token", with(bare(get("/events")), [](R& r) { r.tokenQuery = ""; }),
       401},
      {"events with a wrong header and the right query",
       with(get("/events"),
            [](R& r) {
              // A wrong header does not veto a right query on the events path: either one is
              // enough there.
              r.tokenHeader = "junk";
              r.tokenQuery = kToken;
            }),
       200},
      // DNS rebinding: the browser sends the name the page was loaded from.
      {"a foreign host", with(post("/api/touch"), [](R& r) { r.host = "evil.example:8390"; }), 421},
      {"no host", with(get("/"), [](R& r) { r.host.reset(); }), 421},
      {"the sign-in page on a foreign host",
       with(bare(get("/signin")), [](R& r) { r.host = "evil.example:8390"; }), 421},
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
              // The query is a way in for the events path only, so with the header gone this POST
              // counts as having no token.
              r.tokenHeader.reset();
              r.tokenQuery = kToken;
            }),
       403},
      {"no origin", with(post("/api/touch"), [](R& r) { r.origin.reset(); }), 403},
      {"a foreign origin", with(post("/api/touch"), [](R& r) { r.origin = "http://evil.example"; }),
       403},
      {"an https origin",
       with(post("/api/touch"), [](R& r) { r.origin = "https://127.0.0.1:8390"; }), 403},
      {"another port's origin",
       with(post("/api/touch"), [](R& r) { r.origin = "http://127.0.0.1:18650"; }), 403},
      {"a foreign origin reading", with(get("/api/store"), [](R& r) { r.origin = "null"; }), 403},
      {"another port's origin reading with the secret",
       with(get("/api/store"), [](R& r) { r.origin = "http://127.0.0.1:18650"; }), 403},
      {"a JSON body over 64 KiB", with(post("/api/field"), [](R& r) { r.contentLength = "65537"; }),
       413},
      {"a JSON body of 64 KiB", with(post("/api/field"), [](R& r) { r.contentLength = "65536"; }),
       200},
      {"an image of 20 MiB",
       with(post("/api/pasteboard/image"), [](R& r) { r.contentLength = "20971520"; }), 200},
      {"an image over 20 MiB",
       with(post("/api/pasteboard/image"), [](R& r) { r.contentLength = "20971521"; }), 413},
      {"a body on a GET", with(get("/api/store"), [](R& r) { r.contentLength = "1"; }), 413},
      {"a body on the open page", with(bare(get("/")), [](R& r) { r.contentLength = "1"; }), 413},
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
      {"POST of the sign-in page", post("/signin"), 405},
      {"GET of a POST route", get("/api/touch"), 405},
      {"POST of a GET route", post("/api/store"), 405},
      {"PUT", with(post("/api/touch"), [](R& r) { r.method = "PUT"; }), 405},
  };
  // The port must agree with the hosts and the origin written into the builders, or the rows meant
  // to pass would be refused.
  const RequestGate gate(8390, kToken);
  for (const GateCase& c : cases) {
    // EXPECT and not ASSERT, so one failing row does not hide the rows after it.
    EXPECT_EQ(gate.check(c.request).status, c.status) << c.name;
  }
}

// Each request presents exactly the token the gate holds, so a bare comparison would let it
// through. The refusals pin that a gate without a token accepts no match at all.
TEST(RequestGateTest, AServerWithoutATokenLetsNoStateChangeThrough) {
  const RequestGate gate(8390, "");
  RequestGate::Request request = post("/api/touch");
  request.tokenHeader = "";
  EXPECT_EQ(gate.check(request).status, 403);
  RequestGate::Request read = get("/api/store");
  read.tokenHeader = "";
  EXPECT_EQ(gate.check(read).status, 401);
  // The header is removed first, which leaves the query as the only carrier, on the one path where
  // a query is accepted.
  RequestGate::Request events = bare(get("/events"));
  events.tokenQuery = "";
  EXPECT_EQ(gate.check(events).status, 401);
}

// The limit is asked of the class without a gate, since it depends only on method and path.
TEST(RequestGateTest, BodyLimitsByRoute) {
  EXPECT_EQ(RequestGate::bodyLimit("POST", "/api/touch"), RequestGate::kJsonBodyLimit);
  EXPECT_EQ(RequestGate::bodyLimit("POST", "/api/pasteboard/image"), RequestGate::kImageBodyLimit);
  // A limit of zero is what makes a one-byte body on a GET too long in the table above.
  EXPECT_EQ(RequestGate::bodyLimit("GET", "/"), 0u);
  // A path with no route gets zero as well, not an error value, so a caller cannot tell it from a
  // route that takes no body.
  EXPECT_EQ(RequestGate::bodyLimit("POST", "/nowhere"), 0u);
}

}  // namespace
}  // namespace device
