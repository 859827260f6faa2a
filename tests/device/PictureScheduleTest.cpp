// When the served keyboard's worker draws the picture it owes: a touch-down never waits behind
// one, a page waiting for one gets it drawn after the touches before its ask, and no picture is
// held back for good however fast touches come.
#include <gtest/gtest.h>

#include <optional>

#include "device/serve/PictureSchedule.h"

namespace device {
namespace {

using Next = PictureSchedule::Next;
using Request = PictureSchedule::Request;

constexpr double kSettle = PictureSchedule::kSettle;
constexpr double kLongest = PictureSchedule::kLongestDeferral;
// Far below any bound, far above a rounding error.
constexpr double kTick = 1e-5;

class PictureScheduleTest : public ::testing::Test {
 protected:
  // A request carried out that changed what the keyboard shows.
  void touch(Request kind) {
    schedule_.ran(kind);
    schedule_.changed();
  }

  platform::ManualClock clock_{platform::Date{1000}};
  PictureSchedule schedule_{clock_};
};

TEST_F(PictureScheduleTest, NothingOwedLeavesRequestsToGoAndTheWorkerToWaitForEvents) {
  EXPECT_FALSE(schedule_.owed());
  for (const bool asked : {false, true}) {
    EXPECT_EQ(schedule_.next(std::nullopt, true, asked), Next::wait);
    for (const Request kind : {Request::touchDown, Request::other}) {
      EXPECT_EQ(schedule_.next(kind, true, asked), Next::request);
    }
  }
  EXPECT_EQ(schedule_.waitSeconds(1), 1);
}

TEST_F(PictureScheduleTest, ATouchDownGoesBeforeAPictureHoweverLongItWasOwed) {
  touch(Request::other);
  for (const double owedFor : {0.0, kSettle, kLongest, 10 * kLongest}) {
    clock_.advance(owedFor);
    EXPECT_EQ(schedule_.next(Request::touchDown, true, false), Next::request) << owedFor;
    EXPECT_EQ(schedule_.next(Request::touchDown, true, true), Next::request) << owedFor;
  }
}

TEST_F(PictureScheduleTest, AnIdlePictureWaitsOutTheSettleTimeAfterTheLastChange) {
  touch(Request::other);
  clock_.advance(kSettle - kTick);
  EXPECT_EQ(schedule_.next(std::nullopt, true, false), Next::wait);
  EXPECT_NEAR(schedule_.waitSeconds(1), kTick, kTick / 10);
  // Never longer than it would wait for events anyway.
  EXPECT_LE(schedule_.waitSeconds(kTick / 2), kTick / 2);
  // The first moment out, give or take the clock's rounding.
  clock_.advance(kTick * 1.01);
  EXPECT_EQ(schedule_.next(std::nullopt, true, false), Next::picture);
  EXPECT_EQ(schedule_.waitSeconds(1), 0);
  schedule_.drawn();
  EXPECT_FALSE(schedule_.owed());
  EXPECT_EQ(schedule_.next(std::nullopt, true, false), Next::wait);
}

TEST_F(PictureScheduleTest, AChangeRestartsTheSettleTimeButNotTheLongestDeferral) {
  touch(Request::other);
  // Events coming by themselves, each before the settle time is out.
  double owedFor = 0;
  while (owedFor + kSettle / 2 < kLongest) {
    clock_.advance(kSettle / 2);
    owedFor += kSettle / 2;
    EXPECT_EQ(schedule_.next(std::nullopt, true, false), Next::wait) << owedFor;
    schedule_.changed();
  }
  clock_.advance(kLongest - owedFor + kTick / 100);
  EXPECT_EQ(schedule_.next(std::nullopt, true, false), Next::picture);
}

// Taps sent back to back: each touch arrives a fraction of the settle time after the one before.
TEST_F(PictureScheduleTest, BackToBackTapsAreHeldUpOnlyOnALiftAndOnlyOnceADeferralIsOut) {
  const double gap = kSettle / 10;
  int heldDowns = 0;
  int heldLifts = 0;
  int pictures = 0;
  for (int tap = 0; tap < 400; ++tap) {
    for (const Request kind : {Request::touchDown, Request::other}) {
      const Next step = schedule_.next(kind, true, false);
      if (step == Next::picture) {
        ++pictures;
        ++(kind == Request::touchDown ? heldDowns : heldLifts);
        schedule_.drawn();
      }
      EXPECT_EQ(schedule_.next(kind, true, false), Next::request);
      touch(kind);
      clock_.advance(gap);
    }
  }
  EXPECT_EQ(heldDowns, 0);
  // 400 taps of two gaps each are 0.24 s: a picture at least every longest deferral, and not
  // one per tap.
  const double span = 400 * 2 * gap;
  EXPECT_GE(pictures, static_cast<int>(span / (kLongest + 2 * gap)));
  EXPECT_LE(pictures, static_cast<int>(span / kLongest) + 1);
  EXPECT_EQ(heldLifts, pictures);
}

TEST_F(PictureScheduleTest, APagesAskIsDrawnAfterATouchDownOrOnceTheLiftHasSettled) {
  // Asked right after a lift: it waits for the down that may follow, but no longer than the
  // settle time.
  touch(Request::touchDown);
  schedule_.drawn();
  touch(Request::other);
  EXPECT_EQ(schedule_.next(std::nullopt, true, true), Next::wait);
  EXPECT_GT(schedule_.waitSeconds(1), 0);
  EXPECT_LE(schedule_.waitSeconds(1), kSettle);
  clock_.advance(kSettle);
  EXPECT_EQ(schedule_.next(std::nullopt, true, true), Next::picture);

  // A down that comes within it goes first; the ask is drawn at once after it, before the lift.
  touch(Request::other);
  clock_.advance(kSettle / 3);
  EXPECT_EQ(schedule_.next(Request::touchDown, true, true), Next::request);
  touch(Request::touchDown);
  EXPECT_EQ(schedule_.next(std::nullopt, true, true), Next::picture);
  EXPECT_EQ(schedule_.next(Request::other, true, true), Next::picture);
  // Not asked for, the same picture waits for the settle time after the down.
  EXPECT_EQ(schedule_.next(std::nullopt, true, false), Next::wait);
  EXPECT_EQ(schedule_.next(Request::other, true, false), Next::request);
}

TEST_F(PictureScheduleTest, OtherRequestsGoBeforeAPictureUntilItIsDueAndNotAfter) {
  touch(Request::touchDown);
  clock_.advance(kLongest - kTick);
  EXPECT_EQ(schedule_.next(Request::other, true, false), Next::request);
  clock_.advance(kTick * 1.01);
  EXPECT_EQ(schedule_.next(Request::other, true, false), Next::picture);
  // Due, but a lift just went: the request goes on while a down may still come first.
  touch(Request::other);
  EXPECT_EQ(schedule_.next(Request::other, true, false), Next::request);
  EXPECT_EQ(schedule_.next(Request::other, true, true), Next::request);
  clock_.advance(kSettle);
  EXPECT_EQ(schedule_.next(Request::other, true, false), Next::picture);
}

TEST_F(PictureScheduleTest, AHiddenKeyboardIsNotDrawnHoweverLongOwedOrAskedFor) {
  touch(Request::touchDown);
  clock_.advance(10 * kLongest);
  for (const bool asked : {false, true}) {
    EXPECT_EQ(schedule_.next(std::nullopt, false, asked), Next::wait);
    EXPECT_EQ(schedule_.next(Request::other, false, asked), Next::request);
  }
}

TEST_F(PictureScheduleTest, AWallClockSetBackDoesNotHoldThePictureBack) {
  touch(Request::other);
  clock_.advance(-3600);
  EXPECT_EQ(schedule_.next(std::nullopt, true, false), Next::picture);
  EXPECT_EQ(schedule_.next(Request::other, true, true), Next::picture);
  EXPECT_EQ(schedule_.waitSeconds(1), 0);
}

}  // namespace
}  // namespace device
