/*
 * Checks the order, timing and lifetime of blocks on a run loop. The fixture tests move a manual
 * clock, so hours of schedule would cost no real time and due times can be compared with numbers;
 * the real-time tests use the system clock and assert only order, deadlines and waking across
 * threads. Blocks capture the test's local vectors and flags by reference, so each test runs,
 * cancels or abandons its blocks while those locals still exist. The last test covers which loop
 * counts as the main one.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/RunLoop.h"

namespace platform {
namespace {

// A realistic moment (late 2025): far from zero, so due times carry real rounding.
constexpr double kStart = 788'000'000.0;

class RunLoopTest : public ::testing::Test {
 protected:
  // Taking kStart off again lets the tests state times as seconds from their own beginning.
  double elapsed() const { return clock.now().sinceReferenceDate - kStart; }
  Date at(double seconds) const { return Date{kStart + seconds}; }

  // Must stay above the loop, which is built with it: members are constructed in this order and
  // destroyed in reverse, so the clock outlives the loop.
  ManualClock clock{Date{kStart}};
  RunLoop loop{clock};
};

TEST_F(RunLoopTest, RunsBlocksByDueTimeAndTiesInSchedulingOrder) {
  struct Case {
    std::string name;
    std::vector<double> delays;  // block i is scheduled i-th, due after delays[i]
    std::vector<int> expected;
  };
  const std::vector<Case> cases = {
      {"already in order", {0.1, 0.2, 0.3}, {0, 1, 2}},
      {"reversed", {0.3, 0.2, 0.1}, {2, 1, 0}},
      {"ties keep scheduling order", {0.2, 0.1, 0.2, 0.1}, {1, 3, 0, 2}},
      {"due now before due later", {1.5, 0.0, 0.45}, {1, 2, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> order;
    for (std::size_t i = 0; i < c.delays.size(); ++i) {
      // Due dates count from the current clock, not kStart, because the cases share one loop and
      // each moves it on by 2 s. Equal delays give identical dates, so the ties are real: for 0.2,
      // 0.1, 0.2, 0.1, blocks 1 and 3 come first, then 0 and 2.
      loop.schedule(Date{clock.now().sinceReferenceDate + c.delays[i]},
                    [&order, i] { order.push_back(static_cast<int>(i)); });
    }
    // Longer than the largest delay, 1.5, so no block is left over to write into this case's
    // vector after it is gone.
    loop.advance(2.0);
    EXPECT_EQ(order, c.expected);
  }
}

TEST_F(RunLoopTest, EachBlockSeesItsOwnDueTimeAndTheClockEndsAtTheTarget) {
  std::vector<double> seen;
  for (double delay : {0.08, 0.45, 1.5}) {
    loop.schedule(at(delay), [&] { seen.push_back(elapsed()); });
  }
  // Due after the target of 2.0; if it ran, a fourth entry would fail the size check.
  loop.schedule(at(3.0), [&] { seen.push_back(-1); });

  loop.runUntil(at(2.0));

  ASSERT_EQ(seen.size(), 3u);
  // Dates this far from the reference date resolve to about a tenth of a microsecond.
  EXPECT_NEAR(seen[0], 0.08, 1e-6);
  EXPECT_NEAR(seen[1], 0.45, 1e-6);
  EXPECT_NEAR(seen[2], 1.5, 1e-6);
  // The last block ran at 1.5, yet the clock still goes on to the target.
  EXPECT_DOUBLE_EQ(elapsed(), 2.0);
  ASSERT_TRUE(loop.nextDueDate().has_value());
  EXPECT_DOUBLE_EQ(loop.nextDueDate()->sinceReferenceDate, kStart + 3.0);
}

TEST_F(RunLoopTest, WorkScheduledByABlockRunsIfItFallsInsideTheWindow) {
  std::vector<std::string> ran;
  loop.schedule(at(1.0), [&] {
    ran.push_back("first");
    loop.post([&] { ran.push_back("posted"); });
    loop.schedule(at(1.9), [&] { ran.push_back("inside"); });
    // Past the first window, which ends at 2.0; the further 0.1 s below brings it due.
    loop.schedule(at(2.1), [&] { ran.push_back("outside"); });
  });

  loop.advance(2.0);
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "posted", "inside"}));

  loop.advance(0.1);
  EXPECT_EQ(ran.back(), "outside");
}

TEST_F(RunLoopTest, CancelledBlockNeverRunsAndIsReleased) {
  auto captured = std::make_shared<int>(0);
  std::weak_ptr<int> watch = captured;
  bool ran = false;
  const RunLoop::Ticket ticket = loop.schedule(at(1.0), [&ran, captured] { ran = true; });
  // Leaves the block's copy as the one owner, so the weak pointer shows whether the loop still
  // holds the block.
  captured.reset();

  loop.cancel(ticket);
  EXPECT_TRUE(watch.expired());
  loop.advance(5.0);
  EXPECT_FALSE(ran);
  loop.cancel(ticket);  // already gone: harmless
}

TEST_F(RunLoopTest, ClockMovedAheadByHandRunsOverdueBlocksInOrderWithoutGoingBack) {
  std::vector<int> order;
  loop.schedule(at(2.0), [&] { order.push_back(2); });
  loop.schedule(at(1.0), [&] { order.push_back(1); });

  clock.advance(10.0);
  // Adds no time: both blocks are already overdue, and due time, not scheduling order, puts 1
  // before 2.
  loop.advance(0);

  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_DOUBLE_EQ(elapsed(), 10.0);
}

// The observer sees each stretch of work once, after it, and nothing while the loop only waits.
TEST_F(RunLoopTest, BeforeWaitingRunsOnceAfterWorkAndNeverWhenNothingRan) {
  std::vector<std::string> seen;
  loop.setBeforeWaiting([&] { seen.push_back("waiting"); });
  loop.schedule(at(0.1), [&] { seen.push_back("a"); });
  loop.schedule(at(0.2), [&] { seen.push_back("b"); });
  // Two due times inside one run make a single stretch of work, hence one "waiting" after "b"; the
  // run to 2 finds nothing due and adds none.
  loop.runUntil(at(1));
  loop.runUntil(at(2));
  loop.schedule(at(3), [&] { seen.push_back("c"); });
  loop.runUntil(at(4));
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "waiting", "c", "waiting"}));

  // An empty function takes the observer away, so "d" stays the last entry.
  loop.setBeforeWaiting({});
  loop.post([&] { seen.push_back("d"); });
  loop.runUntil(at(5));
  EXPECT_EQ(seen.back(), "d");
}

TEST(RunLoopRealTimeTest, BeforeWaitingRunsAfterWorkAndCountsAsWork) {
  RunLoop loop(Clock::system());
  std::vector<std::string> seen;
  loop.setBeforeWaiting([&] { seen.push_back("waiting"); });
  loop.post([&] { seen.push_back("a"); });
  loop.post([&] { seen.push_back("b"); });
  loop.runUntil(loop.now());
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "waiting"}));
}

TEST(RunLoopRealTimeTest, RunUntilReturnsAtItsDeadlineAfterRunningWhatIsDue) {
  RunLoop loop(Clock::system());
  std::vector<std::string> ran;
  loop.post([&] { ran.push_back("now"); });
  // An hour ahead, so a loop that waited for its whole queue to empty would not return in
  // reasonable time.
  loop.schedule(Date{loop.now().sinceReferenceDate + 3600}, [&] { ran.push_back("later"); });

  loop.runUntil(loop.now());

  EXPECT_EQ(ran, std::vector<std::string>{"now"});
}

TEST(RunLoopRealTimeTest, StopBeforeRunMakesRunReturnAtOnce) {
  RunLoop loop(Clock::system());
  bool ran = false;
  loop.post([&] { ran = true; });
  // The request has to be remembered until run is called; the block already posted stays unrun.
  loop.stop();
  loop.run();
  EXPECT_FALSE(ran);
}

TEST(RunLoopRealTimeTest, WorkPostedFromAnotherThreadWakesAWaitingLoop) {
  RunLoop loop(Clock::system());
  std::promise<void> started;
  std::promise<std::thread::id> ranOn;

  std::thread loopThread([&] { loop.run(); });
  const std::thread::id loopThreadId = loopThread.get_id();
  loop.post([&] { started.set_value(); });
  // Only a guard against a hang; a working loop answers at once.
  ASSERT_EQ(started.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);

  // The loop has nothing left and waits; this post must wake it.
  auto ranOnFuture = ranOn.get_future();
  std::thread poster([&] { loop.post([&] { ranOn.set_value(std::this_thread::get_id()); }); });
  poster.join();
  // Kept in a variable and asserted after the join, since leaving the test with a joinable thread
  // would end the process.
  const bool woke = ranOnFuture.wait_for(std::chrono::seconds(30)) == std::future_status::ready;

  // Posted whether or not the loop woke, so that run returns and the join can finish.
  loop.post([&] { loop.stop(); });
  loopThread.join();
  ASSERT_TRUE(woke);
  EXPECT_EQ(ranOnFuture.get(), loopThreadId);
}

TEST(RunLoopMainTest, MainIsTheInstalledLoopUntilTakenBack) {
  ManualClock clock;
  // Without an installed loop, main is the environment's, on the environment's clock.
  ManualClock environmentClock(Date{1000});
  Environment environment;
  environment.clock = &environmentClock;
  const Environment::Scope installed(environment);
  RunLoop& systemLoop = RunLoop::main();
  EXPECT_EQ(systemLoop.now().sinceReferenceDate, 1000);
  {
    RunLoop loop(clock);
    // The inner scope ends without taking the loop back by hand, so the return to the
    // environment's loop has to come from its destruction.
    RunLoop::setMain(&loop);
    EXPECT_EQ(&RunLoop::main(), &loop);
  }
  // A destroyed loop never stays installed.
  EXPECT_EQ(&RunLoop::main(), &systemLoop);
}

}  // namespace
}  // namespace platform
