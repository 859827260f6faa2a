#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "device/host/RecentEvents.h"

namespace device {
namespace {

using Log = RecentEvents<int>;

// Events are numbered from 0 and the event numbered n is n, so what a reader gets names itself.
Log filled(std::size_t capacity, int count) {
  Log log(capacity);
  for (int i = 0; i < count; ++i) log.push(i);
  return log;
}

std::vector<int> kept(const Log& log) {
  return {log.begin(), log.end()};
}

std::vector<int> range(int from, int to) {
  std::vector<int> values(static_cast<std::size_t>(to - from));
  std::iota(values.begin(), values.end(), from);
  return values;
}

// Both sides of the bound: at capacity nothing is let go; one more and only the oldest goes, the
// last one in being the newest kept.
TEST(RecentEventsTest, KeepsTheLastCapacityEventsAndLetsTheOldestGoFirst) {
  struct Case {
    std::size_t capacity;
    int pushed;
    std::vector<int> kept;
  };
  const Case cases[] = {
      {4, 3, {0, 1, 2}}, {4, 4, {0, 1, 2, 3}}, {4, 5, {1, 2, 3, 4}}, {4, 11, {7, 8, 9, 10}},
      {1, 1, {0}},       {1, 2, {1}},          {0, 3, {}},
  };
  for (const Case& c : cases) {
    const Log log = filled(c.capacity, c.pushed);
    const std::string label = std::to_string(c.pushed) + " into " + std::to_string(c.capacity);
    EXPECT_EQ(kept(log), c.kept) << label;
    EXPECT_EQ(log.count(), static_cast<std::uint64_t>(c.pushed)) << label;
    EXPECT_EQ(log.dropped(), c.pushed - c.kept.size()) << label;
    EXPECT_EQ(log.oldest(), c.kept.empty() ? log.count() : static_cast<std::uint64_t>(c.kept[0]))
        << label;
  }
}

// A reader that fell behind is told by how much and still gets all that is kept; one that kept
// up gets exactly what it had not read.
TEST(RecentEventsTest, AReaderSinceKIsToldWhatItMissedAndGetsTheRest) {
  const Log log = filled(4, 10);  // keeps 6..9
  struct Case {
    std::uint64_t from;
    std::vector<int> events;
    std::uint64_t missed;
  };
  const Case cases[] = {
      {0, {6, 7, 8, 9}, 6}, {5, {6, 7, 8, 9}, 1}, {6, {6, 7, 8, 9}, 0}, {7, {7, 8, 9}, 0},
      {9, {9}, 0},          {10, {}, 0},          {25, {}, 0},  // a number not given out yet
  };
  for (const Case& c : cases) {
    const Log::Since since = log.since(c.from);
    EXPECT_EQ(since.events, c.events) << "since " << c.from;
    EXPECT_EQ(since.missed, c.missed) << "since " << c.from;
    EXPECT_EQ(since.next, 10u) << "since " << c.from;
  }
}

// Reading as events come: a reader that keeps up sees each once; one that reads only now and
// then accounts for every event, read or missed, and never sees one twice.
TEST(RecentEventsTest, AReaderFollowingTheStreamAccountsForEveryEventOnce) {
  for (const int every : {1, 3, 4, 5, 9}) {
    Log log(4);
    std::vector<int> seen;
    std::uint64_t missed = 0;
    std::uint64_t next = 0;
    for (int i = 0; i < 100; ++i) {
      log.push(i);
      if ((i + 1) % every != 0 && i != 99) continue;
      Log::Since since = log.since(next);
      missed += since.missed;
      seen.insert(seen.end(), since.events.begin(), since.events.end());
      next = since.next;
    }
    EXPECT_EQ(seen.size() + missed, 100u) << "every " << every;
    EXPECT_EQ(missed == 0, every <= 4) << "every " << every;
    EXPECT_EQ(seen.back(), 99) << "every " << every;
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()) &&
                std::adjacent_find(seen.begin(), seen.end()) == seen.end())
        << "every " << every;
  }
}

TEST(RecentEventsTest, KeepingEverythingLetsNothingGo) {
  const Log log = filled(Log::kEverything, 5000);
  EXPECT_EQ(kept(log), range(0, 5000));
  EXPECT_EQ(log.dropped(), 0u);
  EXPECT_EQ(log.since(0).missed, 0u);
}

}  // namespace
}  // namespace device
