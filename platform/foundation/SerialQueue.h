#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace platform {

// Runs blocks one at a time, in the order they were given, on a thread of its own.
class SerialQueue {
 public:
  explicit SerialQueue(std::string label);
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;
  // Runs what is already queued, then stops the thread.
  ~SerialQueue();

  const std::string& label() const { return label_; }

  // Runs `block` on the queue and waits for it. Calling this from a block already running on this
  // queue would wait forever, so it stops the process with a message instead.
  void sync(const std::function<void()>& block);
  void async(std::function<void()> block);

  // True on the queue's own thread.
  bool isCurrent() const;

 private:
  void run();

  std::string label_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> blocks_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace platform
