#include <gtest/gtest.h>

#include <future>
#include <string>

#include "device/serve/PageEvents.h"

namespace device {
namespace {

TEST(PageEventsTest, EverySubscriberHearsEveryEventInOrderAsOneBlock) {
  PageEvents channel;
  const auto first = channel.subscribe();
  const auto second = channel.subscribe();
  channel.publish("field", {{"text", "a"}});
  channel.publish("keyboard", {{"version", 2}});

  const std::string expected =
      "event: field\ndata: {\"text\":\"a\"}\n\n"
      "event: keyboard\ndata: {\"version\":2}\n\n";
  EXPECT_EQ(channel.next(*first, 0), expected);
  EXPECT_EQ(channel.next(*second, 0), expected);
  // Nothing new: the wait times out with an empty block, the stream still open.
  EXPECT_EQ(channel.next(*first, 0), "");
}

TEST(PageEventsTest, ASubscriberThatStopsReadingIsDroppedAndTheOthersGoOn) {
  PageEvents channel;
  const auto reader = channel.subscribe();
  const auto stalled = channel.subscribe();
  for (std::size_t i = 0; i <= PageEvents::kMostQueued; ++i) {
    channel.publish("tick", {{"n", i}});
    ASSERT_TRUE(channel.next(*reader, 0).has_value());
  }
  EXPECT_TRUE(stalled->dropped());
  EXPECT_EQ(channel.next(*stalled, 0), std::nullopt);
  EXPECT_EQ(channel.subscriberCount(), 1u);

  channel.publish("tick", {{"n", "after"}});
  EXPECT_EQ(channel.next(*reader, 0), "event: tick\ndata: {\"n\":\"after\"}\n\n");
}

TEST(PageEventsTest, ClosingEndsAWaitingStreamAndRefusesLaterOnes) {
  PageEvents channel;
  const auto subscriber = channel.subscribe();
  // A day-long wait: only the close can end it in the test's time.
  auto waiting = std::async(std::launch::async, [&] { return channel.next(*subscriber, 86400); });
  channel.close();
  EXPECT_EQ(waiting.get(), std::nullopt);

  const auto late = channel.subscribe();
  EXPECT_EQ(channel.next(*late, 0), std::nullopt);
  EXPECT_EQ(channel.subscriberCount(), 0u);
}

// What waits for the pages (the keyboard's drawing) goes on once every subscriber has taken its
// events, however they take them, and without them only after its timeout.
TEST(PageEventsTest, AWaitForThePagesEndsWhenEverySubscriberHasTakenItsEvents) {
  PageEvents channel;
  EXPECT_TRUE(channel.waitUntilTaken(0)) << "nothing published, nothing to wait for";
  const auto streamed = channel.subscribe();
  const auto polled = channel.subscribe();
  channel.listen(*streamed, [] {});
  channel.publish("field", {{"text", "a"}});
  channel.publish("haptic", nlohmann::json::object());
  EXPECT_FALSE(channel.waitUntilTaken(0));
  ASSERT_TRUE(channel.take(*streamed).has_value());
  EXPECT_FALSE(channel.waitUntilTaken(0)) << "one page has not taken its events yet";

  // A day-long wait: only the last take can end it in the test's time.
  auto waiting = std::async(std::launch::async, [&] { return channel.waitUntilTaken(86400); });
  ASSERT_TRUE(channel.next(*polled, 0).has_value());
  EXPECT_TRUE(waiting.get());

  // A page that goes away, or a channel that closes, leaves nothing to wait for.
  channel.publish("field", {{"text", "ab"}});
  channel.unsubscribe(polled);
  EXPECT_FALSE(channel.waitUntilTaken(0));
  channel.close();
  EXPECT_TRUE(channel.waitUntilTaken(0));
}

// A page that stopped reading is dropped, and what it had queued is waited for no more.
TEST(PageEventsTest, ADroppedSubscriberIsNotWaitedFor) {
  PageEvents channel;
  const auto stalled = channel.subscribe();
  for (std::size_t i = 0; i <= PageEvents::kMostQueued; ++i) channel.publish("tick", {{"n", i}});
  ASSERT_TRUE(stalled->dropped());
  EXPECT_TRUE(channel.waitUntilTaken(0));
}

}  // namespace
}  // namespace device
