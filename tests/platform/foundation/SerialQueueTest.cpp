/*
 * Checks that a SerialQueue runs its blocks in order and one at a time, whichever thread hands
 * them in. async() queues a block and sync() also waits for it, so data touched only in blocks
 * needs no lock and can be read once a sync() has returned.
 */
#include "platform/foundation/SerialQueue.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace platform {
namespace {

TEST(SerialQueueTest, RunsBlocksOneAtATimeInOrderAndSyncWaits) {
  SerialQueue queue("test.queue");
  std::vector<int> order;
  // i is captured by value because the block may run after the loop has moved on.
  for (int i = 0; i < 100; ++i) queue.async([&order, i] { order.push_back(i); });
  bool ranOnQueue = false;
  queue.sync([&] {
    order.push_back(100);
    ranOnQueue = queue.isCurrent();
  });
  // sync returned, so everything queued before it has run.
  ASSERT_EQ(order.size(), 101u);
  for (int i = 0; i <= 100; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
  EXPECT_TRUE(ranOnQueue);
  EXPECT_FALSE(queue.isCurrent());
}

TEST(SerialQueueTest, BlocksFromManyThreadsNeverOverlap) {
  SerialQueue queue("test.queue");
  int inside = 0;
  int maxInside = 0;
  int total = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        queue.sync([&] {
          // Raises inside before comparing, so two overlapping blocks could record 2.
          maxInside = std::max(maxInside, ++inside);
          ++total;
          --inside;
        });
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // 4 threads times 500 blocks.
  EXPECT_EQ(total, 2000);
  EXPECT_EQ(maxInside, 1);
}

TEST(SerialQueueDeathTest, SyncFromItsOwnBlockStopsInsteadOfHanging) {
  EXPECT_DEATH(
      {
        SerialQueue queue("app.test.store");
        queue.sync([&] { queue.sync([] {}); });
      },
      "Fatal error: sync on queue 'app.test.store' from a block already running on it");
}

}  // namespace
}  // namespace platform
