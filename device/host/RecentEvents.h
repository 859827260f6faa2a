#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <utility>
#include <vector>

namespace device {

// The last `capacity` events of a stream that may run for days (a keyboard typed on all day), each
// numbered from 0 in the order it came. A reader remembers the number after the last one it read
// and asks for what came since; when the events it had not read yet were already let go, it is
// told how many it missed and still gets every one that is kept.
//
// A short session whose every event is wanted at the end (a scripted play) keeps `kEverything`:
// its events are bounded by its steps.
template <typename Event>
class RecentEvents {
 public:
  static constexpr std::size_t kEverything = std::numeric_limits<std::size_t>::max();

  struct Since {
    std::vector<Event> events;
    // How many events from the number asked for had already been let go, before `events`.
    std::uint64_t missed = 0;
    // The number to ask from next time.
    std::uint64_t next = 0;
  };

  explicit RecentEvents(std::size_t capacity) : capacity_(capacity) {}

  void push(Event event) {
    ++count_;
    if (capacity_ == 0) return;
    if (kept_.size() == capacity_) kept_.pop_front();
    kept_.push_back(std::move(event));
  }

  // How many events ever came: the number the next one gets.
  std::uint64_t count() const { return count_; }
  // The number of the oldest event kept (count() when none is).
  std::uint64_t oldest() const { return count_ - kept_.size(); }
  // How many events that came were let go.
  std::uint64_t dropped() const { return oldest(); }
  std::size_t capacity() const { return capacity_; }

  // Every kept event numbered `from` or later. A number not given out yet answers nothing.
  Since since(std::uint64_t from) const {
    Since result;
    result.next = count_;
    if (from >= count_) return result;
    const std::uint64_t first = oldest();
    if (from < first) {
      result.missed = first - from;
      from = first;
    }
    result.events.assign(kept_.begin() + static_cast<std::ptrdiff_t>(from - first), kept_.end());
    return result;
  }

  // The kept events, oldest first.
  auto begin() const { return kept_.begin(); }
  auto end() const { return kept_.end(); }
  std::size_t size() const { return kept_.size(); }
  bool empty() const { return kept_.empty(); }

 private:
  std::size_t capacity_;
  std::uint64_t count_ = 0;
  std::deque<Event> kept_;
};

}  // namespace device
