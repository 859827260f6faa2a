/*
 * Fans each event out to a queue per subscriber and joins a queue into one block of text when its
 * stream takes it. A stream with its own thread waits in `next`; one on an event loop registers
 * with `listen` and calls `take` when woken. Locks nest in one order: the channel's, the
 * subscriber's, then the one for `taken_`. `queuedSubscribers_` counts the queues that are not
 * empty, and `waitUntilTaken` relies on every push and clear keeping it exact.
 */
#include "device/serve/PageEvents.h"

#include <algorithm>
#include <chrono>

namespace device {

std::string PageEvents::format(std::string_view name, const nlohmann::json& data) {
  // A compact dump has no line breaks (they are escaped inside strings), so it is one data line.
  std::string text = "event: ";
  text += name;
  text += "\ndata: ";
  // With `replace`, bytes that are not UTF-8 become the replacement character; the default handler
  // would throw out of `publish`.
  text += data.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  text += "\n\n";
  return text;
}

bool PageEvents::Subscriber::dropped() const {
  const std::lock_guard lock(mutex_);
  return dropped_;
}

std::shared_ptr<PageEvents::Subscriber> PageEvents::subscribe() {
  auto subscriber = std::make_shared<Subscriber>();
  const std::lock_guard lock(mutex_);
  if (closed_) {
    // Nobody else holds this subscriber yet, so its lock is not needed. Its first `next` or `take`
    // returns none.
    subscriber->dropped_ = true;
    subscriber->ended_ = true;
  } else {
    subscribers_.push_back(subscriber);
  }
  return subscriber;
}

void PageEvents::unsubscribe(const std::shared_ptr<Subscriber>& subscriber) {
  const std::lock_guard lock(mutex_);
  // Nothing is erased when the subscriber was already dropped, closed or unsubscribed, and its
  // queue was emptied then.
  if (std::erase(subscribers_, subscriber) == 0) return;
  // Nobody takes what it still had.
  const std::lock_guard own(subscriber->mutex_);
  forgetQueued(*subscriber);
}

void PageEvents::publish(std::string_view name, const nlohmann::json& data) {
  const auto text = std::make_shared<const std::string>(format(name, data));
  const std::lock_guard lock(mutex_);
  for (auto it = subscribers_.begin(); it != subscribers_.end();) {
    Subscriber& subscriber = **it;
    bool dropped = false;
    {
      const std::lock_guard own(subscriber.mutex_);
      // With 1024 events waiting, the next one ends the stream: it is not queued, and the waiting
      // ones are discarded.
      if (subscriber.queued_.size() >= kMostQueued) {
        subscriber.dropped_ = true;
        subscriber.ended_ = true;
        forgetQueued(subscriber);
        dropped = true;
      } else {
        // Counted only as the queue goes from empty to not, so three waiting events count once,
        // matching the single decrement in `forgetQueued`.
        if (subscriber.queued_.empty()) ++queuedSubscribers_;
        subscriber.queued_.push_back(text);
      }
      // Runs with both locks held, so a `wake` that called `take` or `publish` itself would
      // deadlock.
      if (subscriber.wake_) subscriber.wake_();
    }
    subscriber.changed_.notify_one();
    // The erase comes last because it may release the final owner of `subscriber`, which the
    // notify above still uses.
    it = dropped ? subscribers_.erase(it) : it + 1;
  }
}

std::string PageEvents::takeQueued(Subscriber& subscriber) {
  std::size_t size = 0;
  for (const auto& event : subscriber.queued_) size += event->size();
  std::string text;
  text.reserve(size);
  for (const auto& event : subscriber.queued_) text += *event;
  forgetQueued(subscriber);
  return text;
}

void PageEvents::forgetQueued(Subscriber& subscriber) {
  // An empty queue is not in the count; taking it off again would wrap the unsigned counter below
  // zero.
  if (subscriber.queued_.empty()) return;
  subscriber.queued_.clear();
  if (--queuedSubscribers_ > 0) return;
  // Taken under the waiter's lock, so a waiter that has just seen a queue left cannot miss this.
  { const std::lock_guard lock(takenMutex_); }
  taken_.notify_all();
}

bool PageEvents::waitUntilTaken(double timeoutSeconds) {
  std::unique_lock lock(takenMutex_);
  return taken_.wait_for(lock, std::chrono::duration<double>(timeoutSeconds),
                         [&] { return queuedSubscribers_.load() == 0; });
}

std::optional<std::string> PageEvents::next(Subscriber& subscriber, double timeoutSeconds) {
  std::unique_lock lock(subscriber.mutex_);
  subscriber.changed_.wait_for(lock, std::chrono::duration<double>(timeoutSeconds),
                               [&] { return subscriber.ended_ || !subscriber.queued_.empty(); });
  if (subscriber.ended_) return std::nullopt;
  return takeQueued(subscriber);
}

void PageEvents::listen(Subscriber& subscriber, std::function<void()> wake) {
  const std::lock_guard lock(subscriber.mutex_);
  subscriber.wake_ = std::move(wake);
  // Covers events queued before `wake` was set, which would otherwise sit until the next publish.
  if (subscriber.ended_ || !subscriber.queued_.empty()) subscriber.wake_();
}

std::optional<std::string> PageEvents::take(Subscriber& subscriber) {
  const std::lock_guard lock(subscriber.mutex_);
  if (subscriber.ended_) return std::nullopt;
  return takeQueued(subscriber);
}

void PageEvents::close() {
  const std::lock_guard lock(mutex_);
  closed_ = true;
  for (const auto& subscriber : subscribers_) {
    {
      const std::lock_guard own(subscriber->mutex_);
      subscriber->ended_ = true;
      // An ended stream takes nothing more.
      forgetQueued(*subscriber);
      if (subscriber->wake_) subscriber->wake_();
    }
    subscriber->changed_.notify_one();
  }
  subscribers_.clear();
}

std::size_t PageEvents::subscriberCount() const {
  const std::lock_guard lock(mutex_);
  return subscribers_.size();
}

}  // namespace device
