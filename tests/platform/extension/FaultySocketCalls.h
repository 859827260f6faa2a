#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <limits>
#include <vector>

#include "platform/foundation/SocketCalls.h"

namespace testing_support {

// The system's socket calls, except where a test says otherwise: queued answers are given (and
// used up) in place of the next calls of their kind, and reads and writes can be made to come back
// short. For one thread at a time.
class FaultySocketCalls final : public platform::SocketCallsWrapper {
 public:
  FaultySocketCalls() : SocketCallsWrapper(platform::SocketCalls::real()) {}

  long receive(int fd, void* buffer, std::size_t size) override;
  long send(int fd, const iovec* parts, int count) override;
  int poll(int fd, short events, int timeoutMilliseconds) override;

  std::deque<long> receiveAnswers;
  std::deque<long> sendAnswers;
  std::deque<int> pollAnswers;
  std::size_t receiveAtMost = std::numeric_limits<std::size_t>::max();
  std::size_t sendAtMost = std::numeric_limits<std::size_t>::max();
  // Runs before every poll, queued or not; a test moves its clock here.
  std::function<void()> beforePoll;
  std::vector<int> pollTimeouts;
};

}  // namespace testing_support
