#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/GlobalQueue.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/foundation/Weakly.h"

namespace platform {
namespace {

constexpr double kStart = 788'000'000.0;
// Only a guard against a hang; working code answers at once.
constexpr auto kHangGuard = std::chrono::seconds(30);

class MainQueueTest : public ::testing::Test {
 protected:
  double elapsed() const { return clock.now().sinceReferenceDate - kStart; }

  ManualClock clock{Date{kStart}};
  RunLoop loop{clock};
  MainQueue main{loop};
};

// A label whose notice clears itself 1.5 s after being shown, each notice on its own.
struct Notice {
  std::string text;
  std::vector<double> clearedAt;
};

TEST_F(MainQueueTest, DelayedBlocksRunAtTheirDeadlineAndEachNoticeClearsItself) {
  auto notice = std::make_shared<Notice>();
  auto show = [&] {
    notice->text = "Copied";
    main.asyncAfter(1.5, weakly(notice, [this](Notice& n) {
                      n.text.clear();
                      n.clearedAt.push_back(elapsed());
                    }));
  };

  show();
  loop.advance(1.0);
  show();  // the first clearing is not cancelled
  loop.advance(0.49);
  EXPECT_EQ(notice->text, "Copied");
  loop.advance(0.01);
  EXPECT_EQ(notice->text, "");
  notice->text = "Copied";
  loop.advance(1.0);
  EXPECT_EQ(notice->text, "");
  EXPECT_EQ(notice->clearedAt, (std::vector<double>{1.5, 2.5}));
}

TEST_F(MainQueueTest, BlocksAndTimersShareOneTimeline) {
  std::vector<std::string> ran;
  auto poll = Timer::scheduled(loop, 2.0, true, [&](Timer&) { ran.push_back("poll"); });
  main.asyncAfter(1.5, [&] { ran.push_back("after 1.5"); });
  main.asyncAfter(2.5, [&] { ran.push_back("after 2.5"); });
  main.async([&] { ran.push_back("async"); });

  loop.advance(4.1);

  EXPECT_EQ(ran, (std::vector<std::string>{"async", "after 1.5", "poll", "after 2.5", "poll"}));
  poll->invalidate();
}

TEST_F(MainQueueTest, WeaklyHeldBlockDoesNothingOnceItsOwnerIsGone) {
  auto owner = std::make_shared<Notice>();
  std::weak_ptr<Notice> watch = owner;
  bool ran = false;
  main.asyncAfter(1.5, weakly(owner, [&](Notice&) { ran = true; }));

  owner.reset();
  EXPECT_TRUE(watch.expired()) << "the pending block must not keep its owner alive";
  loop.advance(2.0);
  EXPECT_FALSE(ran);
}

TEST_F(MainQueueTest, MainQueueFollowsTheInstalledMainLoop) {
  RunLoop::setMain(&loop);
  bool ran = false;
  MainQueue::main().async([&] { ran = true; });
  RunLoop::setMain(nullptr);

  loop.advance(0);
  EXPECT_TRUE(ran);
}

// What the strip does: read off the main thread, then show the result on the main thread.
struct Strip {
  std::vector<std::string> shown;
  std::thread::id shownOn;
};

TEST_F(MainQueueTest, GlobalWorkHandsItsResultBackToTheMainQueue) {
  GlobalQueue global("test.user-initiated", 2);
  auto strip = std::make_shared<Strip>();
  std::promise<std::thread::id> workedOn;
  auto worked = workedOn.get_future();

  global.async([&, owner = std::weak_ptr<Strip>(strip)] {
    std::vector<std::string> loaded{"newest", "older"};
    main.async(weakly(owner, [loaded](Strip& s) {
      s.shown = loaded;
      s.shownOn = std::this_thread::get_id();
    }));
    workedOn.set_value(std::this_thread::get_id());
  });
  ASSERT_EQ(worked.wait_for(kHangGuard), std::future_status::ready);
  EXPECT_NE(worked.get(), std::this_thread::get_id());
  EXPECT_TRUE(strip->shown.empty()) << "nothing shows until the main loop runs";

  loop.advance(0);

  EXPECT_EQ(strip->shown, (std::vector<std::string>{"newest", "older"}));
  EXPECT_EQ(strip->shownOn, std::this_thread::get_id());
}

TEST_F(MainQueueTest, ResultForAnOwnerThatWentAwayIsDropped) {
  GlobalQueue global("test.user-initiated", 2);
  auto strip = std::make_shared<Strip>();
  std::weak_ptr<Strip> watch = strip;
  std::promise<void> done;
  auto finished = done.get_future();

  global.async([&, owner = watch] {
    main.async(weakly(owner, [](Strip& s) { s.shown = {"late"}; }));
    done.set_value();
  });
  ASSERT_EQ(finished.wait_for(kHangGuard), std::future_status::ready);

  strip.reset();
  EXPECT_TRUE(watch.expired());
  loop.advance(0);  // runs the hop, which must not touch the missing owner
  EXPECT_FALSE(loop.nextDueDate().has_value());
}

// Background work hands its result back through a place kept before it left: the result lands
// where a block posted at that moment would have, before later blocks, however late the thread
// finishes, and the clock does not move for it.
TEST_F(MainQueueTest, ReservedHandBackRunsWhereItWasKeptWhateverTheThreadsTiming) {
  GlobalQueue global("test.user-initiated", 2);
  std::vector<std::pair<std::string, double>> ran;
  std::promise<void> gate;
  auto opened = gate.get_future().share();

  main.asyncAfter(0.5, [&] {
    const RunLoop::Reservation place = main.reserve();
    global.async([&, place, opened] {
      opened.wait();  // finishes only after the main loop has been told to move on
      place.fill([&] { ran.emplace_back("hand-back", elapsed()); });
    });
    main.async([&] { ran.emplace_back("posted after it left", elapsed()); });
  });
  main.asyncAfter(1.0, [&] { ran.emplace_back("later", elapsed()); });

  std::thread opener([&] { gate.set_value(); });
  loop.advance(2.0);
  opener.join();

  EXPECT_EQ(ran, (std::vector<std::pair<std::string, double>>{
                     {"hand-back", 0.5}, {"posted after it left", 0.5}, {"later", 1.0}}));
}

TEST_F(MainQueueTest, ReservationDroppedWithoutABlockLetsTheLoopGoOn) {
  bool ran = false;
  {
    const RunLoop::Reservation place = main.reserve();
    EXPECT_FALSE(loop.waitUntilIdle(std::chrono::milliseconds(0))) << "a place is open";
  }
  main.async([&] { ran = true; });
  loop.advance(0);
  EXPECT_TRUE(ran);
  EXPECT_TRUE(loop.waitUntilIdle(std::chrono::milliseconds(0)));
}

TEST_F(MainQueueTest, LoopIsIdleOnlyOnceTheHandedBackBlockHasRun) {
  const RunLoop::Reservation place = main.reserve();
  place.fill([] {});
  place.fill([] { FAIL() << "only the first block given counts"; });
  EXPECT_FALSE(loop.waitUntilIdle(std::chrono::milliseconds(0))) << "the block is due, not run";
  main.asyncAfter(5, [] {});
  loop.advance(0);
  EXPECT_TRUE(loop.waitUntilIdle(std::chrono::milliseconds(0))) << "only a later block waits";
}

TEST(GlobalQueueTest, RunsBlocksSideBySide) {
  GlobalQueue global("test.user-initiated", 2);
  std::mutex mutex;
  std::condition_variable bothInside;
  int inside = 0;
  std::promise<bool> first;
  std::promise<bool> second;

  // Each block waits for the other to start: that only ends if two threads run them at once.
  auto meet = [&](std::promise<bool>& met) {
    std::unique_lock lock(mutex);
    ++inside;
    bothInside.notify_all();
    met.set_value(bothInside.wait_for(lock, kHangGuard, [&] { return inside == 2; }));
  };
  global.async([&] { meet(first); });
  global.async([&] { meet(second); });

  EXPECT_TRUE(first.get_future().get());
  EXPECT_TRUE(second.get_future().get());
}

TEST(GlobalQueueTest, FinishesQueuedWorkBeforeGoingAway) {
  std::atomic<int> done{0};
  {
    GlobalQueue global("test.user-initiated", 2);
    for (int i = 0; i < 200; ++i) global.async([&] { ++done; });
  }
  EXPECT_EQ(done.load(), 200);
}

}  // namespace
}  // namespace platform
