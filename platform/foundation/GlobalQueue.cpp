#include "platform/foundation/GlobalQueue.h"

#include <algorithm>

namespace platform {

GlobalQueue::GlobalQueue(std::string label, int threads) : label_(std::move(label)) {
  const int count = std::max(threads, 1);
  threads_.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) threads_.emplace_back([this] { work(); });
}

GlobalQueue::~GlobalQueue() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& thread : threads_) thread.join();
}

GlobalQueue& GlobalQueue::userInitiated() {
  static GlobalQueue queue("global.user-initiated", 2);
  return queue;
}

void GlobalQueue::async(std::function<void()> block) {
  {
    std::lock_guard lock(mutex_);
    blocks_.push_back(std::move(block));
  }
  wake_.notify_one();
}

void GlobalQueue::work() {
  for (;;) {
    std::function<void()> block;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || !blocks_.empty(); });
      if (blocks_.empty()) return;
      block = std::move(blocks_.front());
      blocks_.pop_front();
    }
    block();
  }
}

}  // namespace platform
