// The bytes request bodies share: what fits is taken at once to the last byte, what does not
// waits in line and is let in, in order, as room is given back or a waiter ahead leaves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/serve/BodyBudget.h"

namespace device {
namespace {

constexpr std::uint64_t kCapacity = 1000;

// A budget whose waiters note, in order, when their bytes were taken for them.
class BodyBudgetTest : public ::testing::Test {
 protected:
  BodyBudget::Reservation reserve(std::uint64_t bytes, std::string name = "") {
    return budget_.reserve(bytes, [this, name] { granted_.push_back(name); });
  }

  BodyBudget budget_{kCapacity};
  std::vector<std::string> granted_;
};

TEST_F(BodyBudgetTest, WhatFitsIsTakenToTheLastByteAndTheFirstOverWaits) {
  const struct {
    const char* name;
    std::uint64_t held;
    std::uint64_t asked;
    BodyBudget::Outcome outcome;
  } cases[] = {
      {"the last byte of an empty budget", 0, kCapacity, BodyBudget::Outcome::taken},
      {"one more than the whole budget", 0, kCapacity + 1, BodyBudget::Outcome::neverFits},
      {"the last byte left", 600, 400, BodyBudget::Outcome::taken},
      {"the first byte over what is left", 600, 401, BodyBudget::Outcome::waiting},
      {"one byte of a full budget", kCapacity, 1, BodyBudget::Outcome::waiting},
      {"nothing, of a full budget", kCapacity, 0, BodyBudget::Outcome::taken},
  };
  for (const auto& c : cases) {
    BodyBudget budget(kCapacity);
    if (c.held > 0) {
      ASSERT_EQ(budget.reserve(c.held, {}).outcome, BodyBudget::Outcome::taken);
    }
    bool granted = false;
    const auto reservation = budget.reserve(c.asked, [&] { granted = true; });
    EXPECT_EQ(reservation.outcome, c.outcome) << c.name;
    const bool takes = c.outcome == BodyBudget::Outcome::taken;
    EXPECT_EQ(budget.reserved(), c.held + (takes ? c.asked : 0)) << c.name;
    EXPECT_EQ(budget.waiting(), c.outcome == BodyBudget::Outcome::waiting ? 1u : 0u) << c.name;
    EXPECT_FALSE(granted) << c.name << ": taken at once, or not yet, is never a callback";
  }
}

// A waiter is let in once the bytes it needs are back: one byte short of them lets nothing in,
// the last one does.
TEST_F(BodyBudgetTest, AWaiterIsLetInOnceEnoughIsGivenBack) {
  ASSERT_EQ(reserve(700).outcome, BodyBudget::Outcome::taken);
  ASSERT_EQ(reserve(500, "waiter").outcome, BodyBudget::Outcome::waiting);
  budget_.release(199);
  EXPECT_TRUE(granted_.empty());
  EXPECT_EQ(budget_.reserved(), 501u);
  budget_.release(1);
  EXPECT_EQ(granted_, std::vector<std::string>{"waiter"});
  EXPECT_EQ(budget_.reserved(), 1000u);
  EXPECT_EQ(budget_.waiting(), 0u);
  budget_.release(1000);
  EXPECT_EQ(budget_.reserved(), 0u);
  EXPECT_EQ(granted_.size(), 1u) << "a waiter is let in once";
}

// Waiters go in the order they came, and a small body never passes a large one waiting ahead of
// it, so a stream of small bodies cannot keep a large one out for good.
TEST_F(BodyBudgetTest, WaitersAreLetInInTheOrderTheyCame) {
  ASSERT_EQ(reserve(900).outcome, BodyBudget::Outcome::taken);
  ASSERT_EQ(reserve(600, "large").outcome, BodyBudget::Outcome::waiting);
  // It would fit now, but someone waits ahead of it.
  EXPECT_EQ(reserve(50, "small").outcome, BodyBudget::Outcome::waiting);
  ASSERT_EQ(reserve(400, "third").outcome, BodyBudget::Outcome::waiting);
  budget_.release(900);
  // The first two fit together; the third must wait for more.
  EXPECT_EQ(granted_, (std::vector<std::string>{"large", "small"}));
  EXPECT_EQ(budget_.reserved(), 650u);
  budget_.release(600);
  EXPECT_EQ(granted_, (std::vector<std::string>{"large", "small", "third"}));
  EXPECT_EQ(budget_.reserved(), 450u);
}

// A waiter that leaves (its client's time ran out) holds nothing, and if it was first in line,
// those behind it that fit are let in at once; one whose bytes were already taken learns it must
// give them back itself.
TEST_F(BodyBudgetTest, AWaiterThatLeavesHoldsNothingAndLetsThoseBehindIn) {
  ASSERT_EQ(reserve(500).outcome, BodyBudget::Outcome::taken);
  const auto first = reserve(800, "first");
  const auto second = reserve(400, "second");
  ASSERT_EQ(first.outcome, BodyBudget::Outcome::waiting);
  ASSERT_EQ(second.outcome, BodyBudget::Outcome::waiting);
  EXPECT_TRUE(budget_.cancel(first.ticket));
  EXPECT_EQ(granted_, std::vector<std::string>{"second"});
  EXPECT_EQ(budget_.reserved(), 900u);
  EXPECT_FALSE(budget_.cancel(first.ticket)) << "gone already";
  EXPECT_FALSE(budget_.cancel(second.ticket)) << "its bytes are taken: it holds them";
  EXPECT_EQ(budget_.reserved(), 900u);
  budget_.release(400);
  budget_.release(500);
  EXPECT_EQ(budget_.reserved(), 0u);
  EXPECT_EQ(granted_.size(), 1u) << "the one that left is never let in";
}

// One that leaves from behind the first changes nothing for the others.
TEST_F(BodyBudgetTest, AWaiterLeavingFromBehindLetsNoOneIn) {
  ASSERT_EQ(reserve(1000).outcome, BodyBudget::Outcome::taken);
  const auto first = reserve(600, "first");
  const auto second = reserve(100, "second");
  const auto third = reserve(100, "third");
  EXPECT_TRUE(budget_.cancel(second.ticket));
  EXPECT_TRUE(granted_.empty());
  budget_.release(1000);
  EXPECT_EQ(granted_, (std::vector<std::string>{"first", "third"}));
  EXPECT_FALSE(budget_.cancel(first.ticket));
  EXPECT_FALSE(budget_.cancel(third.ticket));
}

// A waiter let in by a release may give its bytes back from its callback, and the next in line
// then comes in too: the callbacks run outside the budget's lock.
TEST_F(BodyBudgetTest, AWaiterMayGiveItsRoomBackFromItsCallback) {
  ASSERT_EQ(reserve(1000).outcome, BodyBudget::Outcome::taken);
  ASSERT_EQ(budget_.reserve(800, [this] { budget_.release(800); }).outcome,
            BodyBudget::Outcome::waiting);
  ASSERT_EQ(reserve(900, "next").outcome, BodyBudget::Outcome::waiting);
  budget_.release(1000);
  EXPECT_EQ(granted_, std::vector<std::string>{"next"});
  EXPECT_EQ(budget_.reserved(), 900u);
}

// As the server goes, its waiters are let go uncalled, and what is then given back lets no one in.
TEST_F(BodyBudgetTest, DroppedWaitersAreNeverCalled) {
  ASSERT_EQ(reserve(1000).outcome, BodyBudget::Outcome::taken);
  const auto waiter = reserve(10, "waiter");
  budget_.dropWaiters();
  EXPECT_EQ(budget_.waiting(), 0u);
  budget_.release(1000);
  EXPECT_TRUE(granted_.empty());
  EXPECT_FALSE(budget_.cancel(waiter.ticket));
  EXPECT_EQ(budget_.reserved(), 0u);
}

}  // namespace
}  // namespace device
