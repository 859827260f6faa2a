#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform {

// A concurrent queue: a small pool of threads takes blocks in the order given and runs them side
// by side. Work that must end on the main thread hands its result to the MainQueue.
class GlobalQueue {
 public:
  GlobalQueue(std::string label, int threads);
  GlobalQueue(const GlobalQueue&) = delete;
  GlobalQueue& operator=(const GlobalQueue&) = delete;
  // Runs what is already queued, then stops the threads.
  ~GlobalQueue();

  // The process's queue for work the user is waiting on. Two threads: enough to keep a store read
  // from waiting behind thumbnail decoding, without competing with the main thread.
  static GlobalQueue& userInitiated();

  const std::string& label() const { return label_; }

  // Safe from any thread, including from a block on this queue.
  void async(std::function<void()> block);

 private:
  void work();

  std::string label_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> blocks_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace platform
