#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace device {

// The server's push channel to its pages: every published event goes to every subscriber, in the
// order published, as server-sent-event text ("event: NAME\ndata: JSON\n\n").
//
// A subscriber that falls more than kMostQueued events behind (a page that stopped reading) is
// dropped rather than left to grow without bound; its stream ends and the page reconnects.
//
// Each subscriber waits on a lock and a condition of its own: with one shared pair, an event woke
// every stream's thread at once to fight over the one lock, and with fifty pages the field's new
// text reached the last of them several milliseconds late. The text itself is shared, not copied.
class PageEvents {
 public:
  static constexpr std::size_t kMostQueued = 1024;

  class Subscriber {
   public:
    bool dropped() const;

   private:
    friend class PageEvents;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::shared_ptr<const std::string>> queued_;
    bool dropped_ = false;
    bool ended_ = false;  // dropped, or the channel closed
    std::function<void()> wake_;
  };

  PageEvents() = default;
  PageEvents(const PageEvents&) = delete;
  PageEvents& operator=(const PageEvents&) = delete;

  std::shared_ptr<Subscriber> subscribe();
  void unsubscribe(const std::shared_ptr<Subscriber>& subscriber);
  void publish(std::string_view name, const nlohmann::json& data);

  // What `subscriber` has been sent since the last call, as one block of stream text, waiting up
  // to `timeoutSeconds` for something to come; an empty string when nothing came. None once the
  // channel is closed or the subscriber was dropped: its stream should end.
  std::optional<std::string> next(Subscriber& subscriber, double timeoutSeconds);

  // For a stream served from an event loop: `wake` is called (from the publishing thread, so it
  // must only hand over) whenever `take` may have more, and once now if it already has.
  void listen(Subscriber& subscriber, std::function<void()> wake);
  // What `subscriber` has been sent since the last call, without waiting: as `next`.
  std::optional<std::string> take(Subscriber& subscriber);

  // Waits until every subscriber has taken all that was published to it (for a stream, its writer
  // has it), or `timeoutSeconds` passed; false then. Work that takes a core for a while waits on
  // this so the pages hear of an event first, and a page that stopped reading holds it up no
  // longer than the timeout.
  bool waitUntilTaken(double timeoutSeconds);

  // Ends every stream, now and for later subscribers.
  void close();
  std::size_t subscriberCount() const;

  // One event as stream text.
  static std::string format(std::string_view name, const nlohmann::json& data);

 private:
  // Guards the list and closed_; a subscriber's own lock is taken inside this one, never around it.
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<Subscriber>> subscribers_;
  bool closed_ = false;

  // Empties `subscriber`'s queue (its lock held), counting it as taken.
  std::string takeQueued(Subscriber& subscriber);
  void forgetQueued(Subscriber& subscriber);
  // How many subscribers have something queued, changed only under the subscriber's own lock. A
  // waiter is woken once, when it reaches nought, not by every take: with fifty streams a wake per
  // take had the waiter and the writer fighting over the subscribers' locks.
  std::atomic<std::size_t> queuedSubscribers_{0};
  std::mutex takenMutex_;
  std::condition_variable taken_;
};

}  // namespace device
