#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

// Threads that take blocks in the order given. With one thread the blocks run one at a time, in
// order; with more they run side by side. Serial and global queues are built on it.
class WorkerPool {
 public:
  explicit WorkerPool(int threads);
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  // Runs what is already queued, then stops the threads.
  ~WorkerPool();

  // Safe from any thread, including from a block of this pool.
  void async(std::function<void()> block);
  // True on one of the pool's own threads.
  bool isCurrent() const;

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> blocks_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace platform
