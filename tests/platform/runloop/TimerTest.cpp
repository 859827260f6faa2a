/*
 * Checks when timers on a run loop fire, how they catch up after a delay, and when they let go of
 * what they hold. Advancing the loop fires the timers that fall due on a manual clock, and the
 * loop's next due date tells whether a timer still has an entry there. Most tests share one loop
 * between several cases, so each case ends its timers before the next begins. The last tests
 * combine a one-shot and a repeating timer into a key repeat and drop its owner midway.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"

namespace platform {
namespace {

// Neighbouring doubles at this size lie about 0.12 microseconds apart, which is why fractional
// times are compared with a tolerance of 1e-6.
constexpr double kStart = 788'000'000.0;

class TimerTest : public ::testing::Test {
 protected:
  double elapsed() const { return clock.now().sinceReferenceDate - kStart; }

  ManualClock clock{Date{kStart}};
  RunLoop loop{clock};
};

// An interval that ends exactly at the target counts: 0.53 s holds six ticks of 0.08 s, and so
// does 0.48 s. The zero interval yields 100 firings in 0.01 s, a spacing of 0.0001 s; with no
// spacing at all, the loop could stay at one instant for ever.
TEST_F(TimerTest, FiresAsOftenAsItsIntervalFitsInTheTimeAdvanced) {
  struct Case {
    std::string name;
    double interval;
    bool repeats;
    double advance;
    int expected;
  };
  const std::vector<Case> cases = {
      {"poll before its first tick", 2.0, true, 0.53, 0},
      {"poll exactly at its first tick", 2.0, true, 2.0, 1},
      {"poll over two ticks", 2.0, true, 4.1, 2},
      {"one-shot not yet due", 0.45, false, 0.44, 0},
      {"one-shot exactly due", 0.45, false, 0.45, 1},
      {"one-shot long after", 0.45, false, 4.1, 1},
      {"fast repeat between ticks", 0.08, true, 0.53, 6},
      {"fast repeat landing on a tick", 0.08, true, 0.48, 6},
      {"zero repeat interval is held to a minimum", 0.0, true, 0.01, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int fired = 0;
    auto timer = Timer::scheduled(loop, c.interval, c.repeats, [&](Timer&) { ++fired; });
    loop.advance(c.advance);
    EXPECT_EQ(fired, c.expected);
    // A repeating timer stays valid after firing, a one-shot only until it fires: at 0.44 s of
    // 0.45 it is still valid.
    EXPECT_EQ(timer->isValid(), c.repeats || c.expected == 0);
    // The loop outlives the case, so a repeating timer left on it would later increment a counter
    // that no longer exists.
    timer->invalidate();
  }
}

TEST_F(TimerTest, RepeatingTimerKeepsToItsScheduleWithoutDrift) {
  std::vector<double> firedAt;
  auto timer = Timer::scheduled(loop, 0.08, true, [&](Timer&) { firedAt.push_back(elapsed()); });
  loop.advance(8.0);
  ASSERT_EQ(firedAt.size(), 100u);
  // Firing n belongs at (n + 1) * 0.08. Adding the interval to a rounded date each time could
  // gather an error of about 6e-8 per step, or 6e-6 over 100 firings, well beyond the tolerance.
  for (std::size_t n = 0; n < firedAt.size(); ++n) {
    EXPECT_NEAR(firedAt[n], 0.08 * static_cast<double>(n + 1), 1e-6) << "firing " << n;
  }
}

TEST_F(TimerTest, SlowBlockDoesNotPushLaterFiringsBack) {
  std::vector<double> firedAt;
  auto timer = Timer::scheduled(loop, 1.0, true, [&](Timer&) {
    firedAt.push_back(elapsed());
    clock.advance(0.25);  // the block takes a quarter of a second
  });
  loop.advance(3.5);
  // Were the next date counted from the end of the block, the second firing would come at 2.25.
  EXPECT_EQ(firedAt, (std::vector<double>{1.0, 2.0, 3.0}));
}

TEST_F(TimerTest, LoopThatFellBehindFiresOnceNotABurst) {
  struct Case {
    std::string name;
    bool slowTimerBlock;  // else another block holds the loop up
    std::vector<double> expected;
  };
  const std::vector<Case> cases = {
      // Firings 2, 3 and 4 pass while the timer's own block runs; the next is back on schedule.
      {"its own block was slow", true, {1.0, 5.0}},
      // Firing 2 is late: it happens once, as soon as the loop is free, then 5 as scheduled.
      {"another block was slow", false, {1.0, 4.5, 5.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double begin = elapsed();
    std::vector<double> firedAt;
    auto timer = Timer::scheduled(loop, 1.0, true, [&](Timer&) {
      firedAt.push_back(elapsed() - begin);
      // Runs at 1.0 and leaves the clock at 4.5, past three scheduled firings.
      if (c.slowTimerBlock && firedAt.size() == 1) clock.advance(3.5);
    });
    if (!c.slowTimerBlock) {
      // Due between firings 1 and 2, it moves the clock from 1.5 to 4.5.
      loop.schedule(Date{clock.now().sinceReferenceDate + 1.5}, [&] { clock.advance(3.0); });
    }

    loop.advance(5.5);

    ASSERT_EQ(firedAt.size(), c.expected.size());
    for (std::size_t i = 0; i < firedAt.size(); ++i) EXPECT_NEAR(firedAt[i], c.expected[i], 1e-6);
    // Both cases are back on whole seconds: after the firing at 5.0 the next is 6.0, even when one
    // came late at 4.5.
    EXPECT_NEAR(timer->fireDate().sinceReferenceDate - kStart - begin, 6.0, 1e-6);
    timer->invalidate();
  }
}

TEST_F(TimerTest, InvalidatedTimerNeverFiresAndLeavesTheLoop) {
  auto owned = std::make_shared<int>(0);
  std::weak_ptr<int> watch = owned;
  int fired = 0;
  auto timer = Timer::scheduled(loop, 2.0, true, [&fired, owned](Timer&) { ++fired; });
  owned.reset();

  timer->invalidate();

  EXPECT_FALSE(timer->isValid());
  // The entry must go at once, not linger until its due date at 2.0.
  EXPECT_FALSE(loop.nextDueDate().has_value());
  EXPECT_TRUE(watch.expired()) << "an invalidated timer lets go of its block";
  loop.advance(10.0);
  EXPECT_EQ(fired, 0);
  timer->invalidate();  // twice is harmless
}

TEST_F(TimerTest, TimerCanInvalidateItselfFromItsOwnBlock) {
  int fired = 0;
  auto timer = Timer::scheduled(loop, 0.08, true, [&](Timer& self) {
    // The third firing, at 0.24 s, ends the timer while its block is still running, so no further
    // date may be scheduled afterwards; 2 s would otherwise hold 25 firings.
    if (++fired == 3) self.invalidate();
  });
  loop.advance(2.0);
  EXPECT_EQ(fired, 3);
  EXPECT_FALSE(timer->isValid());
  EXPECT_FALSE(loop.nextDueDate().has_value());
}

TEST_F(TimerTest, ScheduledTimerRunsEvenWhenNobodyElseHoldsIt) {
  int fired = 0;
  // The returned pointer is dropped right here, so the loop itself has to keep the timer alive for
  // the ticks at 2.0 and 4.0.
  Timer::scheduled(loop, 2.0, true, [&](Timer&) { ++fired; });
  loop.advance(4.1);
  EXPECT_EQ(fired, 2);
}

struct Owner {
  int ticks = 0;
};

TEST_F(TimerTest, TimerHoldingItsOwnerWeaklyStopsOnceTheOwnerIsGone) {
  auto owner = std::make_shared<Owner>();
  std::weak_ptr<Owner> watch = owner;
  auto timer = Timer::scheduled<Owner>(loop, 2.0, true, watch, [](Owner& o) { ++o.ticks; });

  loop.advance(4.1);
  EXPECT_EQ(owner->ticks, 2);

  owner.reset();
  EXPECT_TRUE(watch.expired()) << "the scheduled timer must not keep its owner alive";
  // The timer notices the missing owner when it next falls due, at 6.0, which this step to 6.1
  // just covers.
  loop.advance(2.0);
  EXPECT_FALSE(timer->isValid());
  EXPECT_FALSE(loop.nextDueDate().has_value());
}

// Holding a key down: one deletion at once, a 0.45 s pause, then one deletion every 0.08 s until
// the key is released. Both timers hold the key's owner weakly.
class DeleteKey : public std::enable_shared_from_this<DeleteKey> {
 public:
  // Nothing is stopped on destruction: timers left running must find their owner gone.
  explicit DeleteKey(RunLoop& loop) : loop_(loop) {}

  // A second press without a release replaces the pending delay instead of adding one. The key
  // must already be held by a shared pointer, or weak_from_this gives an empty pointer and the
  // timer finds no owner.
  void touchDown() {
    ++deletions;
    if (delayTimer_) delayTimer_->invalidate();
    delayTimer_ = Timer::scheduled<DeleteKey>(loop_, 0.45, false, weak_from_this(),
                                              [](DeleteKey& key) { key.startRepeating(); });
  }
  // Dropping the pointers would not stop the timers, because the loop keeps scheduled ones alive;
  // they are invalidated first.
  void touchUp() {
    if (delayTimer_) delayTimer_->invalidate();
    if (repeatTimer_) repeatTimer_->invalidate();
    delayTimer_.reset();
    repeatTimer_.reset();
  }

  int deletions = 0;

 private:
  // Called by the delay timer at 0.45 s, so the first repeated deletion falls at 0.53 s.
  void startRepeating() {
    if (repeatTimer_) repeatTimer_->invalidate();
    repeatTimer_ = Timer::scheduled<DeleteKey>(loop_, 0.08, true, weak_from_this(),
                                               [](DeleteKey& key) { ++key.deletions; });
  }

  // Held by reference only, so the loop must outlive the key.
  RunLoop& loop_;
  std::shared_ptr<Timer> delayTimer_;
  std::shared_ptr<Timer> repeatTimer_;
};

TEST_F(TimerTest, DeleteRepeatDeletesOnceThenEveryEightyMillisecondsAfterTheDelay) {
  struct Case {
    std::string name;
    double held;
    int expected;
  };
  const std::vector<Case> cases = {
      {"a tap", 0.1, 1},
      {"released as the delay ends", 0.45, 1},
      {"first repeat", 0.53, 2},
      {"just before the second repeat", 0.6, 2},
      {"ten repeats", 0.45 + 10 * 0.08, 11},
      {"held two seconds", 2.0, 1 + 19},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto key = std::make_shared<DeleteKey>(loop);
    key->touchDown();
    loop.advance(c.held);
    key->touchUp();
    loop.advance(5.0);
    EXPECT_EQ(key->deletions, c.expected);
    EXPECT_FALSE(loop.nextDueDate().has_value());
  }
}

TEST_F(TimerTest, DeleteRepeatStopsWhenItsOwnerGoesAwayWhileHeld) {
  auto key = std::make_shared<DeleteKey>(loop);
  std::weak_ptr<DeleteKey> watch = key;
  key->touchDown();
  loop.advance(0.6);
  EXPECT_EQ(key->deletions, 2);

  // Dropped while the key is held and without releasing it, as a dismissed controller would be.
  key = nullptr;
  EXPECT_TRUE(watch.expired()) << "pending timers must not keep their owner alive";
  // Dropped at 0.6 s, the key leaves a repeat timer due at 0.61 s; that firing finds no owner and
  // removes the timer.
  loop.advance(5.0);
  EXPECT_FALSE(loop.nextDueDate().has_value()) << "orphaned timers take themselves off the loop";
}

}  // namespace
}  // namespace platform
