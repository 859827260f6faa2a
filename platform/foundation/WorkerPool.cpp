/*
 * Each thread loops in work(), sleeping on wake_ until a block is queued or stopping_ is set.
 * mutex_ guards both the queue and the flag, and is released before a block runs, so that block
 * may itself call async().
 */
#include "platform/foundation/WorkerPool.h"

#include <algorithm>

namespace platform {

WorkerPool::WorkerPool(int threads) {
  const int count = std::max(threads, 1);
  threads_.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) threads_.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& thread : threads_) thread.join();
}

bool WorkerPool::isCurrent() const {
  const auto self = std::this_thread::get_id();
  return std::any_of(threads_.begin(), threads_.end(),
                     [&](const std::thread& thread) { return thread.get_id() == self; });
}

void WorkerPool::async(std::function<void()> block) {
  {
    std::lock_guard lock(mutex_);
    blocks_.push_back(std::move(block));
  }
  wake_.notify_one();
}

void WorkerPool::work() {
  for (;;) {
    std::function<void()> block;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || !blocks_.empty(); });
      // An empty queue gets past the wait only when stopping_ is set, so blocks queued before
      // shutdown still run.
      if (blocks_.empty()) return;
      block = std::move(blocks_.front());
      blocks_.pop_front();
    }
    block();
  }
}

}  // namespace platform
