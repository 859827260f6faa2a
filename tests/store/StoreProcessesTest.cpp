// The store shared by real processes: nothing lost when they insert at once, no partial index
// ever visible, and a writer killed at any moment leaves a whole index.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "platform/foundation/AppGroupContainers.h"
#include "platform/foundation/FileSystem.h"
#include "store/ClipItemCoding.h"
#include "store/StoreBuildSettings.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

namespace store {
namespace {

using testing_support::ChildProcess;

class StoreProcessesTest : public ::testing::Test {
 protected:
  StoreProcessesTest() {
    platform::AppGroupContainers containers(platform::FileSystem::real(), dir_.path());
    EXPECT_TRUE(containers.install(build_settings::kAppGroupIdentifier));
    index_ = dir_.path() / "AppGroups" / build_settings::kAppGroupIdentifier / "index.json";
  }

  std::vector<std::string> env() const { return {"TANDREL_DEVICE_ROOT=" + dir_.path().string()}; }

  std::optional<std::vector<ClipItem>> readIndex() const {
    auto bytes = platform::FileSystem::real().readFile(index_);
    if (!bytes) return std::vector<ClipItem>{};
    return decodeClipItems(std::move(*bytes));
  }

  testing_support::TempDir dir_;
  platform::Path index_;
};

TEST_F(StoreProcessesTest, ConcurrentInsertersLoseNothingAndReadersNeverSeeAPartialIndex) {
  constexpr int kPerWriter = 150;
  std::vector<std::unique_ptr<ChildProcess>> writers;
  for (const char* prefix : {"a", "b", "c"}) {
    writers.push_back(std::make_unique<ChildProcess>(
        STORE_WORKER_PATH, std::vector<std::string>{"insert", std::to_string(kPerWriter), prefix},
        env()));
  }
  std::string readerErrors;
  const int readerExit =
      ChildProcess::run(STORE_WORKER_PATH, {"read", "3000"}, nullptr, &readerErrors, env());
  for (auto& writer : writers) {
    EXPECT_EQ(writer->readAll().size(), static_cast<std::size_t>(kPerWriter));
    EXPECT_EQ(testing_support::exitCodeOf(writer->wait()), 0);
  }
  EXPECT_EQ(readerExit, 0) << readerErrors;

  const auto items = readIndex();
  ASSERT_TRUE(items);
  std::set<std::string> texts;
  for (const auto& item : *items) texts.insert(item.text.value_or(""));
  EXPECT_EQ(items->size(), 3u * kPerWriter);
  EXPECT_EQ(texts.size(), 3u * kPerWriter);
  // Each writer's own clips stay in its insertion order, newest first.
  for (const std::string prefix : {"a", "b", "c"}) {
    int expected = kPerWriter - 1;
    for (const auto& item : *items) {
      if (item.text->rfind(prefix + "-", 0) == 0) {
        EXPECT_EQ(*item.text, prefix + "-" + std::to_string(expected--));
      }
    }
  }
}

TEST_F(StoreProcessesTest, TwoProcessesCapturingTheSameCopiesNeverStoreOneTwiceInARow) {
  // Both see each copy, as the served keyboard's poll and the command line's capture do. The repeat
  // test must be judged on the index the insertion rewrites: judged on an earlier read, both
  // processes find the copy new and store it twice.
  constexpr int kTexts = 300;
  std::vector<std::unique_ptr<ChildProcess>> capturers;
  for (int i = 0; i < 2; ++i) {
    capturers.push_back(std::make_unique<ChildProcess>(
        STORE_WORKER_PATH, std::vector<std::string>{"add-text", std::to_string(kTexts), "copy"},
        env()));
  }
  for (auto& capturer : capturers) EXPECT_EQ(testing_support::exitCodeOf(capturer->wait()), 0);

  auto items = readIndex();
  ASSERT_TRUE(items);
  // In the order readers see, newest first: a clip's time is taken before it waits for the index,
  // so file order may differ, and the rule compares with the newest by time.
  std::stable_sort(items->begin(), items->end(), [](const ClipItem& a, const ClipItem& b) {
    return a.createdAt.sinceReferenceDate > b.createdAt.sinceReferenceDate;
  });
  std::set<std::string> texts;
  for (std::size_t i = 0; i < items->size(); ++i) {
    texts.insert(*(*items)[i].text);
    if (i > 0) {
      EXPECT_NE((*items)[i].text, (*items)[i - 1].text) << "at " << i;
    }
  }
  EXPECT_EQ(texts.size(), static_cast<std::size_t>(kTexts));
}

TEST_F(StoreProcessesTest, AWriterKilledAtAnyMomentLeavesAWholeIndexWithEveryAcknowledgedClip) {
  // A few thousand clips make each rewrite long enough for kills to land inside it.
  ASSERT_EQ(ChildProcess::run(STORE_WORKER_PATH, {"insert", "2000", "seed"}, nullptr, nullptr,
                              env()),
            0);
  std::mt19937 random(12345);
  std::size_t acknowledged = 2000;
  constexpr int kKills = 300;
  for (int kill = 0; kill < kKills; ++kill) {
    ChildProcess writer(STORE_WORKER_PATH, {"insert-forever", "k" + std::to_string(kill)}, env());
    // Kill after a random number of finished insertions, while the next one is under way.
    acknowledged += writer.read(std::uniform_int_distribution<std::size_t>(0, 2)(random)).size();
    writer.kill(SIGKILL);
    acknowledged += writer.readAll().size();
    writer.wait();

    const auto items = readIndex();
    ASSERT_TRUE(items) << "kill " << kill << " left an index that does not decode";
    ASSERT_GE(items->size(), acknowledged) << "kill " << kill << " lost an acknowledged clip";
    // At most the one insertion that was under way may have landed unacknowledged.
    ASSERT_LE(items->size(), acknowledged + 1) << "kill " << kill;
    acknowledged = items->size();
  }
  // Killed writers leave their temporary copies of the history behind; the next insertion, which
  // holds the only lock a writer can hold, clears them.
  ASSERT_EQ(ChildProcess::run(STORE_WORKER_PATH, {"insert", "1", "after"}, nullptr, nullptr, env()),
            0);
  for (const auto& name : platform::FileSystem::real().listDirectory(index_.parent_path())) {
    EXPECT_FALSE(name.ends_with(".tmp")) << name;
  }
}

}  // namespace
}  // namespace store
