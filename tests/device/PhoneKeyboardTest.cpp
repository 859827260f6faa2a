// The served keyboard's worker and the threads that ask it for things: whatever the wake on its
// socket does, nobody waits on a lock while it goes out, and a stop reaches every caller.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "device/host/KeyboardProcess.h"
#include "device/serve/PhoneKeyboard.h"
#include "tests/device/DeviceRun.h"
#include "tests/support/TempDir.h"

namespace device {
namespace {

using namespace std::chrono_literals;

// A bound on waits that only a hang would reach.
constexpr auto kHang = 20s;

// The system's socket calls, watched: the first pair made is the keyboard's wake (made before its
// worker starts), each later one a keyboard's channel. A wake can be held as if its socket had no
// room, and the wake bytes not yet taken are counted.
class WatchedSockets final : public platform::SocketCallsWrapper {
 public:
  WatchedSockets() : SocketCallsWrapper(platform::SocketCalls::real()) {}
  ~WatchedSockets() override { release(); }

  int socketPair(int fds[2]) override {
    const int rc = target().socketPair(fds);
    const std::lock_guard lock(mutex_);
    if (rc == 0 && wakeReader_ < 0) {
      wakeReader_ = fds[0];
      wakeWriter_ = fds[1];
    } else if (rc == 0) {
      channel_ = fds[0];
    }
    return rc;
  }

  long send(int fd, const iovec* parts, int count) override {
    std::unique_lock lock(mutex_);
    if (fd == channel_) {
      ++channelSends_;
      changed_.notify_all();
    }
    if (fd != wakeWriter_) {
      lock.unlock();
      return target().send(fd, parts, count);
    }
    if (holdNext_) {
      holdNext_ = false;
      holding_ = true;
      changed_.notify_all();
      // Bounded, so a test that fails still ends.
      changed_.wait_for(lock, kHang, [&] { return !holding_; });
      holding_ = false;
    }
    // At most a few can be waiting by design; many more would fill the socket.
    if (unread_ >= 64) return -EAGAIN;
    const long sent = target().send(fd, parts, count);
    if (sent > 0) {
      unread_ += sent;
      mostUnread_ = std::max(mostUnread_, unread_);
    }
    return sent;
  }

  long receive(int fd, void* buffer, std::size_t size) override {
    const long got = target().receive(fd, buffer, size);
    const std::lock_guard lock(mutex_);
    if (fd == wakeReader_ && got > 0) unread_ -= got;
    return got;
  }

  // The next wake is held until `release`.
  void holdNextWake() {
    const std::lock_guard lock(mutex_);
    holdNext_ = true;
  }
  bool wakeHeld() {
    const std::lock_guard lock(mutex_);
    return !holdNext_;
  }
  bool waitUntilHolding() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kHang, [&] { return holding_; });
  }
  void release() {
    {
      const std::lock_guard lock(mutex_);
      holdNext_ = false;
      holding_ = false;
    }
    changed_.notify_all();
  }
  long channelSends() {
    const std::lock_guard lock(mutex_);
    return channelSends_;
  }
  bool waitForChannelSends(long count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kHang, [&] { return channelSends_ >= count; });
  }
  long mostUnread() {
    const std::lock_guard lock(mutex_);
    return mostUnread_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int wakeReader_ = -1;
  int wakeWriter_ = -1;
  int channel_ = -1;
  bool holdNext_ = false;
  bool holding_ = false;
  long unread_ = 0;
  long mostUnread_ = 0;
  long channelSends_ = 0;
};

class PhoneKeyboardTest : public ::testing::Test {
 protected:
  PhoneKeyboardTest()
      : environment_{&platform::FileSystem::real(),
                     &platform::Clock::system(),
                     &platform::UUIDSource::system(),
                     &platform::ProcessCalls::real(),
                     &sockets_,
                     dir_.path()},
        scope_(environment_) {
    EXPECT_EQ(runDevice(dir_.path(), {"install"}).exit, 0);
    keyboard_ = std::make_unique<PhoneKeyboard>(scope_.environment(), events_, 1.0);
    std::string error;
    EXPECT_TRUE(keyboard_->start(&error)) << error;
  }
  ~PhoneKeyboardTest() override {
    sockets_.release();
    keyboard_.reset();
  }

  testing_support::TempDir dir_;
  WatchedSockets sockets_;
  platform::Environment environment_;
  platform::Environment::Scope scope_;
  PageEvents events_;
  std::unique_ptr<PhoneKeyboard> keyboard_;
};

bool treeAnswered(PhoneKeyboard& keyboard) {
  std::string error;
  return keyboard.tree(&error).has_value();
}

TEST_F(PhoneKeyboardTest, AWakeThatCannotGoOutHoldsNoLockAndTheWorkerGoesOn) {
  sockets_.holdNextWake();
  // A request sends a wake only when none is owed yet, which the one the keyboard's start sent may
  // still be; the first that sends one is held.
  auto held = std::async(std::launch::async, [&] {
    bool answered = true;
    while (!sockets_.wakeHeld()) answered = treeAnswered(*keyboard_) && answered;
    return answered;
  });
  ASSERT_TRUE(sockets_.waitUntilHolding());

  // What only takes the keyboard's lock answers while that wake waits for room...
  auto field = std::async(std::launch::async, [&] { return keyboard_->fieldText(); });
  const bool lockFree = field.wait_for(kHang) == std::future_status::ready;
  // ...and so does another request, which has the worker run both: it sends no wake of its own,
  // since one is already owed.
  auto other = std::async(std::launch::async, [&] { return treeAnswered(*keyboard_); });
  const bool workerWent = lockFree && other.wait_for(kHang) == std::future_status::ready;
  sockets_.release();
  EXPECT_TRUE(lockFree) << "a caller held the keyboard's lock while its wake waited";
  EXPECT_TRUE(workerWent);
  EXPECT_TRUE(held.get());
  if (workerWent) {
    EXPECT_TRUE(other.get());
  }
}

TEST_F(PhoneKeyboardTest, ManyCallersLeaveNoMoreWakesWaitingThanThereAreCallers) {
  constexpr int kCallers = 8;
  constexpr int kRequests = 60;
  std::vector<std::future<int>> callers;
  for (int c = 0; c < kCallers; ++c) {
    callers.push_back(std::async(std::launch::async, [&, c] {
      int answered = 0;
      for (int i = 0; i < kRequests; ++i) {
        std::string error;
        bool ok = false;
        switch ((c + i) % 3) {
          case 0:
            ok = keyboard_->tree(&error).has_value();
            break;
          case 1:
            ok = keyboard_->touch(
                i % 2 == 0 ? platform::Touch::Phase::began : platform::Touch::Phase::ended, 30, 30,
                &error);
            break;
          default:
            ok = keyboard_->picture(&error).has_value();
            break;
        }
        answered += ok ? 1 : 0;
      }
      return answered;
    }));
  }
  for (auto& caller : callers) {
    ASSERT_EQ(caller.wait_for(kHang * 3), std::future_status::ready);
    EXPECT_EQ(caller.get(), kRequests);
  }
  // A wake per request piled up while the worker was busy, until the socket was full and the next
  // request waited on it for good.
  EXPECT_LE(sockets_.mostUnread(), kCallers);
  EXPECT_GE(sockets_.mostUnread(), 1);
}

// A page fetches the picture as soon as a touch is answered: the one it gets shows that touch, even
// while the worker would still be waiting to see whether another touch follows.
TEST_F(PhoneKeyboardTest, APictureAskedForAfterATouchShowsThatTouch) {
  std::string error;
  const auto tree = keyboard_->tree(&error);
  ASSERT_TRUE(tree) << error;
  const nlohmann::json* key = KeyboardProcess::findKey((*tree)["tree"], "q");
  if (key == nullptr) key = KeyboardProcess::findKey((*tree)["tree"], "Q");
  ASSERT_NE(key, nullptr);
  const platform::Point at = KeyboardProcess::centreOf(*key);
  const auto before = keyboard_->picture(&error);
  ASSERT_TRUE(before) << error;
  // Down shows the key pressed, the lift takes it away again; each picture asked for at once.
  ASSERT_TRUE(keyboard_->touch(platform::Touch::Phase::began, at.x, at.y, &error)) << error;
  const auto pressed = keyboard_->picture(&error);
  ASSERT_TRUE(pressed) << error;
  EXPECT_GT(pressed->version, before->version);
  EXPECT_NE(*pressed->png, *before->png);
  ASSERT_TRUE(keyboard_->touch(platform::Touch::Phase::ended, at.x, at.y, &error)) << error;
  const auto lifted = keyboard_->picture(&error);
  ASSERT_TRUE(lifted) << error;
  EXPECT_GT(lifted->version, pressed->version);
  EXPECT_NE(*lifted->png, *pressed->png);
  // Nothing touched since: asked again, the same picture, not drawn anew.
  const auto again = keyboard_->picture(&error);
  ASSERT_TRUE(again) << error;
  EXPECT_EQ(again->version, lifted->version);
}

// The picture owed after a touch cannot be drawn by a keyboard someone stopped: a page asking for
// it is not held up, and takes the last one.
TEST_F(PhoneKeyboardTest, APictureAskedForOfAStoppedKeyboardIsTheLastOne) {
  std::string error;
  const auto before = keyboard_->picture(&error);
  ASSERT_TRUE(before) << error;
  const std::optional<int> pid = keyboard_->pid();
  ASSERT_TRUE(pid);
  ASSERT_TRUE(keyboard_->touch(platform::Touch::Phase::began, 30, 30, &error)) << error;
  ASSERT_EQ(::kill(*pid, SIGSTOP), 0);
  auto asked = std::async(std::launch::async, [&] {
    std::string askError;
    return keyboard_->picture(&askError);
  });
  const bool answered = asked.wait_for(kHang) == std::future_status::ready;
  ::kill(*pid, SIGCONT);
  ASSERT_TRUE(answered) << "a page's ask waited on the stopped keyboard";
  const auto got = asked.get();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->version, before->version);
}

TEST_F(PhoneKeyboardTest, AStopAnswersEveryCallerEvenWithTheKeyboardStopped) {
  const std::optional<int> pid = keyboard_->pid();
  ASSERT_TRUE(pid);
  // Stopped only once it is up and drawn: stopped while starting or while drawing what a request
  // changed, it holds the worker in that, and no later request would reach it.
  ASSERT_TRUE(treeAnswered(*keyboard_));
  std::string drawError;
  ASSERT_TRUE(keyboard_->picture(&drawError)) << drawError;
  ASSERT_EQ(::kill(*pid, SIGSTOP), 0);
  // One request reaches the stopped keyboard and waits on its answer; the others queue behind it.
  const long sent = sockets_.channelSends();
  std::vector<std::future<std::string>> callers;
  for (int c = 0; c < 4; ++c) {
    callers.push_back(std::async(std::launch::async, [&] {
      std::string error;
      keyboard_->tree(&error);
      return error;
    }));
  }
  const bool reached = sockets_.waitForChannelSends(sent + 1);
  keyboard_->stop();
  bool answered = true;
  for (auto& caller : callers) {
    answered = answered && caller.wait_for(kHang) == std::future_status::ready;
  }
  if (!answered) ::kill(*pid, SIGKILL);
  ASSERT_TRUE(reached);
  ASSERT_TRUE(answered) << "a caller still waits after the stop";
  for (auto& caller : callers) EXPECT_FALSE(caller.get().empty());
  std::string error;
  EXPECT_FALSE(keyboard_->tree(&error));
  EXPECT_EQ(error, "the device is shutting down");

  // The worker ends the keyboard (continued, or killed) and collects it.
  auto ended = std::async(std::launch::async, [&] { keyboard_.reset(); });
  const bool endedInTime = ended.wait_for(kHang) == std::future_status::ready;
  if (!endedInTime) ::kill(*pid, SIGKILL);
  ASSERT_TRUE(endedInTime);
  EXPECT_EQ(::kill(*pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

}  // namespace
}  // namespace device
