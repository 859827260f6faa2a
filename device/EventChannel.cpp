/*
 * Fans events out to waiting readers as server-sent event text. publish formats an event once and
 * appends a copy to each listed subscriber's queue, while next blocks until its own subscriber has
 * something to read. One mutex guards the list, the closed flag and the queues; one condition
 * variable is shared, so every wake-up makes each reader check its own state.
 */
#include "device/EventChannel.h"

#include <algorithm>
#include <chrono>

namespace device {

std::string EventChannel::format(std::string_view name, const nlohmann::json& data) {
  // A compact dump has no line breaks (they are escaped inside strings), so it is one data line.
  std::string text = "event: ";
  text += name;
  text += "\ndata: ";
  // With the replace handler, invalid UTF-8 in a string becomes U+FFFD instead of making dump
  // throw.
  text += data.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  text += "\n\n";
  return text;
}

std::shared_ptr<EventChannel::Subscriber> EventChannel::subscribe() {
  auto subscriber = std::make_shared<Subscriber>();
  const std::lock_guard lock(mutex_);
  if (closed_) {
    // Marked dropped from the start, so next returns nullopt at once instead of waiting.
    subscriber->dropped_ = true;
  } else {
    subscribers_.push_back(subscriber);
  }
  return subscriber;
}

void EventChannel::unsubscribe(const std::shared_ptr<Subscriber>& subscriber) {
  const std::lock_guard lock(mutex_);
  std::erase(subscribers_, subscriber);
}

void EventChannel::publish(std::string_view name, const nlohmann::json& data) {
  const std::string text = format(name, data);
  {
    const std::lock_guard lock(mutex_);
    for (auto it = subscribers_.begin(); it != subscribers_.end();) {
      Subscriber& subscriber = **it;
      // A reader this far behind loses its whole backlog and its place in the list, which bounds
      // memory. The reader's own pointer keeps the object alive, so next can still see dropped_.
      if (subscriber.queued_.size() >= kMostQueued) {
        subscriber.dropped_ = true;
        subscriber.queued_.clear();
        it = subscribers_.erase(it);
        continue;
      }
      subscriber.queued_.push_back(text);
      ++it;
    }
  }
  changed_.notify_all();
}

std::optional<std::string> EventChannel::next(Subscriber& subscriber, double timeoutSeconds) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, std::chrono::duration<double>(timeoutSeconds),
                    [&] { return closed_ || subscriber.dropped_ || !subscriber.queued_.empty(); });
  // nullopt means the stream is over; a plain timeout gives an empty string instead.
  if (closed_ || subscriber.dropped_) return std::nullopt;
  std::string text;
  for (const std::string& event : subscriber.queued_) text += event;
  subscriber.queued_.clear();
  return text;
}

void EventChannel::close() {
  {
    const std::lock_guard lock(mutex_);
    closed_ = true;
    subscribers_.clear();
  }
  changed_.notify_all();
}

std::size_t EventChannel::subscriberCount() const {
  const std::lock_guard lock(mutex_);
  return subscribers_.size();
}

}  // namespace device
