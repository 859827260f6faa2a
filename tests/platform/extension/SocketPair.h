#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/extension/Channel.h"

namespace testing_support {

// A connected pair of stream sockets, both closed on exec. Ends not handed on are closed with it.
class SocketPair {
 public:
  SocketPair();
  SocketPair(const SocketPair&) = delete;
  SocketPair& operator=(const SocketPair&) = delete;
  ~SocketPair();

  int first() const { return fds_[0]; }
  int second() const { return fds_[1]; }
  // Hands an end on (to a Channel, which will close it).
  int releaseFirst() { return release(0); }
  int releaseSecond() { return release(1); }
  // Closes an end now: the other end sees the end of the stream.
  void closeSecond();

 private:
  int release(int index);
  int fds_[2] = {-1, -1};
};

// A channel on the system's socket calls and clock, with the default limits.
platform::ChannelOptions systemChannel();

// Writes every byte, as a peer that does not go through a Channel would.
void writeRaw(int fd, std::string_view bytes);
// Whether `fd` reaches the end of its stream within `timeoutSeconds` (data before it is skipped).
bool reachesEnd(int fd, double timeoutSeconds);
// A 4-byte big-endian length.
std::string bigEndian32(std::uint32_t value);
// The bytes of one frame as the channel writes it.
std::string rawFrame(std::string_view header, std::string_view attachment = {});

}  // namespace testing_support
