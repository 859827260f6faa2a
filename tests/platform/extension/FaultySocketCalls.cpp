/*
 * Each call first looks in its own queue and returns a waiting answer without touching the
 * descriptor or the buffer. Otherwise it goes on to the wrapped calls, reads and writes cut to
 * their limit, while a poll notes its timeout either way.
 */
#include "tests/platform/extension/FaultySocketCalls.h"

#include <algorithm>

namespace testing_support {

long FaultySocketCalls::receive(int fd, void* buffer, std::size_t size) {
  if (!receiveAnswers.empty()) {
    const long answer = receiveAnswers.front();
    receiveAnswers.pop_front();
    return answer;
  }
  return target().receive(fd, buffer, std::min(size, receiveAtMost));
}

long FaultySocketCalls::send(int fd, const iovec* parts, int count) {
  if (!sendAnswers.empty()) {
    const long answer = sendAnswers.front();
    sendAnswers.pop_front();
    return answer;
  }
  std::vector<iovec> limited;
  std::size_t room = sendAtMost;
  // Cuts across the whole list: parts of 4 and 10 bytes with room for 6 go on as 4 and 2.
  for (int i = 0; i < count && room > 0; ++i) {
    const std::size_t take = std::min(parts[i].iov_len, room);
    limited.push_back({parts[i].iov_base, take});
    room -= take;
  }
  return target().send(fd, limited.data(), static_cast<int>(limited.size()));
}

int FaultySocketCalls::poll(int fd, short events, int timeoutMilliseconds) {
  pollTimeouts.push_back(timeoutMilliseconds);
  if (beforePoll) beforePoll();
  if (!pollAnswers.empty()) {
    const int answer = pollAnswers.front();
    pollAnswers.pop_front();
    return answer;
  }
  return target().poll(fd, events, timeoutMilliseconds);
}

}  // namespace testing_support
