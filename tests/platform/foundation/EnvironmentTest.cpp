/*
 * Checks how an installed Environment is reached and how PerEnvironment ties objects to it. A
 * Scope installs its environment for as long as it lives and then puts the previous one back, so
 * scopes must end in the reverse order of their start. PerEnvironment::get() looks up the current
 * installation and calls its maker function the first time that installation asks. The fixture
 * counts those calls in makes_, which tells a reused object from a remade one.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "platform/foundation/Environment.h"
#include "platform/foundation/PerEnvironment.h"

namespace platform {
namespace {

Environment withRoot(const char* root) {
  Environment environment;
  environment.deviceRoot = root;
  return environment;
}

TEST(EnvironmentDeathTest, AskingWithNothingInstalledStopsTheProcess) {
  // An environment left installed by an earlier test would keep the calls below from dying.
  ASSERT_FALSE(Environment::isInstalled());
  EXPECT_DEATH(Environment::current(), "^Fatal error: no environment is installed in this process");
  PerEnvironment<int> perEnvironment([](const Environment&) { return std::make_unique<int>(0); });
  EXPECT_DEATH(perEnvironment.get(), "no environment is installed in this process");
}

TEST(EnvironmentTest, ScopesNestAndPutThePreviousOneBack) {
  {
    Environment::Scope outer(withRoot("/outer"));
    EXPECT_EQ(Environment::current().deviceRoot, "/outer");
    {
      Environment::Scope inner(withRoot("/inner"));
      EXPECT_EQ(Environment::current().deviceRoot, "/inner");
      EXPECT_EQ(Environment::installed(), &inner);
    }
    EXPECT_EQ(Environment::current().deviceRoot, "/outer");
  }
  EXPECT_FALSE(Environment::isInstalled());
}

TEST(EnvironmentTest, EveryInstallationHasItsOwnSerialEvenAtTheSameAddress) {
  std::set<std::uint64_t> serials;
  std::optional<Environment::Scope> scope;
  for (int i = 0; i < 3; ++i) {
    // The optional builds every scope in the same storage, so the address cannot tell the three
    // apart; only the serial can.
    scope.emplace(withRoot("/same"));
    EXPECT_NE(scope->serial(), 0u);
    serials.insert(scope->serial());
    scope.reset();
  }
  EXPECT_EQ(serials.size(), 3u);
}

// The device root of the environment it was made from.
struct Made {
  Path root;
};

class PerEnvironmentTest : public ::testing::Test {
 protected:
  // The function captures this and touches makes_, which is initialised after this member. That
  // works because it runs only on get(), not during construction.
  PerEnvironment<Made> perEnvironment_{[this](const Environment& environment) {
    ++makes_;
    return std::make_unique<Made>(Made{environment.deviceRoot});
  }};
  int makes_ = 0;
};

TEST_F(PerEnvironmentTest, OneObjectPerInstallationMadeFromIt) {
  Made* first = nullptr;
  {
    Environment::Scope scope(withRoot("/first"));
    first = &perEnvironment_.get();
    EXPECT_EQ(first->root, "/first");
    EXPECT_EQ(&perEnvironment_.get(), first);
  }
  {
    // The same contents installed again is another installation: its own object.
    Environment::Scope scope(withRoot("/first"));
    Made& again = perEnvironment_.get();
    EXPECT_NE(&again, first);
    EXPECT_EQ(again.root, "/first");
  }
  {
    Environment::Scope scope(withRoot("/second"));
    EXPECT_EQ(perEnvironment_.get().root, "/second");
  }
  // Three installations, three objects, although two of them had the same root.
  EXPECT_EQ(makes_, 3);
  // Made for an installation that has ended, and still there for whoever holds it.
  EXPECT_EQ(first->root, "/first");
}

TEST_F(PerEnvironmentTest, AnOuterInstallationGetsItsObjectBackWhenAnInnerOneEnds) {
  Environment::Scope outer(withRoot("/outer"));
  Made& outerObject = perEnvironment_.get();
  {
    Environment::Scope inner(withRoot("/inner"));
    EXPECT_EQ(perEnvironment_.get().root, "/inner");
  }
  EXPECT_EQ(&perEnvironment_.get(), &outerObject);
  // One for outer and one for inner: going back to outer made nothing new.
  EXPECT_EQ(makes_, 2);
}

TEST_F(PerEnvironmentTest, ThreadsAskingAtOnceShareOneObject) {
  Environment::Scope scope(withRoot("/shared"));
  constexpr int kThreads = 8;
  std::vector<Made*> seen(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // Each thread writes its own element, so seen needs no lock.
    threads.emplace_back([&, i] { seen[i] = &perEnvironment_.get(); });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(makes_, 1);
  for (Made* made : seen) EXPECT_EQ(made, seen.front());
}

}  // namespace
}  // namespace platform
