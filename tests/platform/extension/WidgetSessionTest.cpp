// The widget side of the channel, in-process: requests in, the bundle's widgets asked and drawn,
// replies out.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/extension/Channel.h"
#include "platform/extension/WidgetSession.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Environment.h"
#include "platform/ui/images/Image.h"
#include "tests/platform/extension/SocketPair.h"
#include "tests/support/TestWidgets.h"

namespace platform {
namespace {

using nlohmann::json;

// Fixture that plays both sides on one thread. The session answers through widgetEnd_, and the
// test reads the replies from deviceEnd_, the other end of the same socket pair. Requests skip the
// socket: they go straight to the session as Message objects, so only replies travel over the
// channel.
class WidgetSessionTest : public ::testing::Test {
 protected:
  // Where clock_ starts, so expected dates can be written as offsets from it.
  static constexpr double kStart = 800'000'000;

  // The order of the members matters here. pair_ must exist before the two channels that take its
  // ends, and the environment is installed before the session is built. Destruction runs the other
  // way, so the session goes while the environment is still installed.
  WidgetSessionTest()
      : widgetEnd_(pair_.releaseFirst(), testing_support::systemChannel()),
        deviceEnd_(pair_.releaseSecond(), testing_support::systemChannel()),
        installed_(environment()),
        session_(std::make_unique<testing_support::TestWidgetBundle>()) {}

  // Holds a pointer to clock_, not a copy, so a later clock_.advance() is seen by code that asks
  // the installed environment for the time.
  Environment environment() {
    Environment environment;
    environment.clock = &clock_;
    return environment;
  }

  // The one reply to `request`, sent with id 7.
  Message ask(std::string_view type, json fields = json::object()) {
    // fields is this method's own copy, so the id does not leak into a request that the caller
    // sends again.
    fields["id"] = 7;
    session_.receive(Message(type, fields), widgetEnd_);
    // No waiting is needed: the reply has to be in the socket by the time session_.receive()
    // returns. A second read that finds nothing then shows there was exactly one.
    ReceiveResult result = deviceEnd_.receive(0.0);
    EXPECT_TRUE(result.hasMessage()) << type;
    EXPECT_FALSE(deviceEnd_.receive(0.0).hasMessage()) << "more than one reply to " << type;
    EXPECT_EQ(result.message.replyTo(), 7);
    return result.message;
  }

  // Declared before installed_, whose environment points at it, so it is destroyed after the scope
  // has ended.
  ManualClock clock_{Date{kStart}};
  testing_support::SocketPair pair_;
  Channel widgetEnd_;
  Channel deviceEnd_;
  Environment::Scope installed_;
  WidgetSession session_;
};

TEST_F(WidgetSessionTest, GalleryIsReadFromTheBundlesConfigurations) {
  const Message reply = ask("gallery");
  EXPECT_EQ(reply.type(), "widgets");
  const json& widgets = reply.header()["widgets"];
  // Stops the test on a wrong count, since the lines below index elements 0 and 3.
  ASSERT_EQ(widgets.size(), 4u);
  EXPECT_EQ(widgets[0], json({{"kind", "Echo"},
                              {"displayName", "Echo widget"},
                              {"description", "Counts its timelines."},
                              {"families", {"systemSmall", "systemMedium"}}}));
  EXPECT_EQ(widgets[3]["kind"], "Crash");
}

TEST_F(WidgetSessionTest, PlaceholderSnapshotAndTimelineEachGiveAnEntry) {
  const json request = {{"kind", "Echo"}, {"family", "systemMedium"}};
  const Message placeholder = ask("placeholder", request);
  EXPECT_EQ(placeholder.type(), "entry");
  // Serial 0 marks the placeholder and -1 the snapshot, so neither can be mistaken for a timeline
  // entry, which carries a running count.
  EXPECT_EQ(placeholder.header()["entry"], json({{"date", kStart}, {"serial", 0}}));

  EXPECT_EQ(ask("snapshot", request).header()["entry"]["serial"], -1);

  // The count is static and other tests in this process may have raised it, so the test compares
  // with the value read here and not with a fixed number.
  const int before = testing_support::CountProvider::timelines();
  clock_.advance(5);
  const Message timeline = ask("timeline", request);
  EXPECT_EQ(timeline.type(), "timeline");
  // The date follows the clock after the advance, 800000005, and before + 1 shows that the
  // provider was asked for one timeline only.
  const json entry = {{"date", kStart + 5}, {"serial", before + 1}};
  EXPECT_EQ(timeline.header()["entry"], entry);
  EXPECT_EQ(timeline.header()["entries"], json::array({entry}));
  // The reload date is counted from the time of the request: kStart + 5 plus the provider's
  // kReloadSeconds.
  EXPECT_EQ(timeline.header()["policy"],
            json({{"kind", "after"},
                  {"date", kStart + 5 + testing_support::CountProvider::kReloadSeconds}}));
}

TEST_F(WidgetSessionTest, RenderDrawsTheEntryAtTheFamilysSizeAndScale) {
  struct Case {
    const char* family;
    double scale;
    json backdrop;
    int width;
    int height;
  };
  // Width and height are pixels, the family's size times the scale: 158 x 158 at scale 3 gives 474
  // x 474, and 338 x 158 at scale 2 gives 676 x 316. A null backdrop stands for a request without
  // one.
  const Case cases[] = {
      {"systemSmall", 3, nullptr, 474, 474},
      {"systemMedium", 2, json::array({1, 1, 1, 1}), 676, 316},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.family);
    json request = {{"kind", "Echo"},     {"entry", {{"date", kStart}, {"serial", 3}}},
                    {"family", c.family}, {"appearance", "dark"},
                    {"scale", c.scale},   {"now", kStart + 600}};
    // Leaves the key out altogether when the case has no backdrop, instead of sending a null.
    if (!c.backdrop.is_null()) request["backdrop"] = c.backdrop;
    const Message reply = ask("render", request);
    ASSERT_EQ(reply.type(), "rendered") << reply.header().dump();
    EXPECT_EQ(reply.header()["width"], c.width);
    EXPECT_EQ(reply.header()["height"], c.height);
    EXPECT_TRUE(reply.header()["tree"].is_object());
    // The entry was made at kStart; the host draws ten minutes later by its own clock.
    EXPECT_NE(reply.header()["tree"].dump().find("\"acum 10 min.\""), std::string::npos)
        << reply.header()["tree"].dump();
    const auto image = Image::fromData(reply.attachment());
    ASSERT_TRUE(image);
    // The decoded picture is measured as well as the header, so the two cannot disagree unnoticed.
    EXPECT_EQ(image->pixelWidth(), c.width);
    EXPECT_EQ(image->pixelHeight(), c.height);
    // An opaque backdrop leaves nothing of the picture see-through.
    if (!c.backdrop.is_null()) {
      EXPECT_TRUE(image->isOpaque());
    }
  }
}

// A host that wants only the layout gets the same tree, and nothing drawn.
TEST_F(WidgetSessionTest, RenderWithoutAPictureAnswersTheSameTreeUndrawn) {
  // Has no "picture" key at first; the render test above shows that such a request is answered
  // with a picture attached.
  json request = {{"kind", "Echo"},
                  {"entry", {{"date", kStart}, {"serial", 3}}},
                  {"family", "systemMedium"},
                  {"scale", 3},
                  {"now", kStart + 600}};
  const Message drawn = ask("render", request);
  request["picture"] = false;
  const Message undrawn = ask("render", request);
  ASSERT_EQ(undrawn.type(), "rendered") << undrawn.header().dump();
  EXPECT_TRUE(undrawn.attachment().empty());
  EXPECT_EQ(undrawn.header()["tree"], drawn.header()["tree"]);
  EXPECT_EQ(undrawn.header()["width"], drawn.header()["width"]);
  EXPECT_EQ(undrawn.header()["height"], drawn.header()["height"]);

  // A string is refused with a reason, not read as true or false.
  request["picture"] = "no";
  const Message refused = ask("render", request);
  EXPECT_EQ(refused.type(), "error");
  EXPECT_NE(refused.header().value("reason", "").find("picture must be true or false"),
            std::string::npos);
}

TEST_F(WidgetSessionTest, RequestsThatCannotBeServedGetAnErrorReplyAndTheSessionGoesOn) {
  const json entry = {{"date", kStart}, {"serial", 1}};
  // A complete request that renders, as the end of the test confirms. The render cases below
  // remove or change a single field of it, so the reason in the reply must come from that field.
  const json good = {
      {"kind", "Echo"}, {"entry", entry}, {"family", "systemSmall"}, {"scale", 2}, {"now", kStart}};
  // Works on a copy, so good stays whole for the next case.
  const auto without = [&](const char* key) {
    json request = good;
    request.erase(key);
    return request;
  };
  const auto with = [&](const char* key, json value) {
    json request = good;
    request[key] = std::move(value);
    return request;
  };
  struct Case {
    const char* type;
    json request;
    const char* reason;
  };
  // The widget Silent appears with two families on purpose: systemMedium is refused as
  // unsupported, while systemSmall gets as far as the provider, which does not complete. A scale
  // of 1e9 passes the check for a positive number and fails only at drawing, where 158 points
  // would become 158 billion pixels a side.
  const Case cases[] = {
      {"timeline", json::object(), "needs kind"},
      {"timeline", {{"kind", "Nope"}, {"family", "systemSmall"}}, "no widget of kind \"Nope\""},
      {"timeline", {{"kind", "Echo"}}, "needs family"},
      {"timeline", {{"kind", "Echo"}, {"family", "huge"}}, "unknown family \"huge\""},
      {"snapshot", {{"kind", "Silent"}, {"family", "systemMedium"}}, "does not support"},
      {"snapshot", {{"kind", "Silent"}, {"family", "systemSmall"}}, "never completed the snapshot"},
      {"timeline", {{"kind", "Silent"}, {"family", "systemSmall"}}, "never completed the timeline"},
      {"render", without("entry"), "needs entry"},
      {"render", with("entry", {{"serial", "x"}}), "not one the widget Echo wrote"},
      {"render", without("scale"), "needs scale"},
      {"render", with("scale", 0), "scale must be a positive number"},
      {"render", with("scale", "3"), "scale must be a positive number"},
      {"render", without("now"), "needs now"},
      {"render", with("appearance", "sepia"), "appearance must be light or dark"},
      {"render", with("backdrop", {1, 1}), "backdrop must be"},
      {"render", with("scale", 1e9), "could not be drawn"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.request.dump());
    // Because ask() checks the id and the number of replies, an error must also answer request 7
    // and come alone.
    const Message reply = ask(c.type, c.request);
    EXPECT_EQ(reply.type(), "error");
    // Looks for a fragment of the reason. A reply without a reason reads as empty text and fails,
    // since no fragment here is empty.
    EXPECT_NE(reply.header().value("reason", "").find(c.reason), std::string::npos)
        << reply.header().value("reason", "");
  }
  // After sixteen refusals the same session still serves a good request.
  EXPECT_EQ(ask("render", good).type(), "rendered");
  // Anything else is left unanswered.
  session_.receive(Message("hello", {{"id", 8}}), widgetEnd_);
  // Read directly, since ask() would fail without a reply.
  EXPECT_FALSE(deviceEnd_.receive(0.0).hasMessage());
}

}  // namespace
}  // namespace platform
