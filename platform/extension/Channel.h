#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/extension/Message.h"
#include "platform/extension/ReceiveResult.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/SocketCalls.h"

namespace platform {

struct ChannelOptions {
  static constexpr std::size_t kDefaultLimit = std::size_t{64} << 20;

  // Both required (the environment's, as a rule): a channel without them stops the process.
  SocketCalls* sockets = nullptr;
  const Clock* clock = nullptr;  // measures receive timeouts
  // A peer that announces more than this is cut off before anything is allocated for it.
  std::size_t maxHeaderBytes = kDefaultLimit;
  std::size_t maxAttachmentBytes = kDefaultLimit;
  // JSON nested deeper than this is refused: copying or printing a value recurses once per level.
  int maxNesting = 128;
};

// One end of a connected stream socket between the host and an extension, carrying messages.
//
// A message travels as one frame: a 4-byte big-endian length and the JSON header, then a 4-byte
// big-endian length and the attachment's bytes. A frame over the limits, a header that is not a
// JSON object with a non-empty string "type", or a stream that ends inside a frame closes the
// channel with an error; the peer sees the end of the stream.
//
// `send` is safe from several threads at once (frames never interleave); one thread at a time
// receives. The channel owns the descriptor and closes it when it goes.
class Channel {
 public:
  Channel(int fd, ChannelOptions options);
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;
  ~Channel();

  // Blocks until the whole frame is written. False, with `lastError` saying why, when the message
  // cannot be encoded or is over the limits (nothing is sent, the channel stays usable), or when
  // the socket failed (every later send fails too).
  bool send(const Message& message);

  // Waits up to `timeoutSeconds` (for as long as it takes when nothing) for a whole message. With
  // `wakeFd`, input there ends the wait early too, answered as a timeout; the input is left for
  // the caller to take.
  ReceiveResult receive(std::optional<double> timeoutSeconds,
                        std::optional<int> wakeFd = std::nullopt);

  // Ends the stream both ways: the peer sees its end, and a `receive` blocked in another thread
  // returns. Safe from any thread.
  void shutdown();

  // Why the last failing call failed.
  std::string lastError() const;
  int fd() const { return fd_; }

 private:
  // The next whole frame from the bytes read so far, an error for a malformed one, or nothing
  // while more bytes are needed.
  std::optional<ReceiveResult> takeFrame();
  // Room for at least `bytes` more after what was read, keeping what is not yet taken.
  void reserveInput(std::size_t bytes);
  ReceiveResult fail(std::string reason);
  void setError(std::string reason);
  bool writeAll(iovec* parts, int count);

  const int fd_;
  SocketCalls& sockets_;
  const Clock& clock_;
  const ChannelOptions options_;

  std::mutex sendMutex_;
  bool sendBroken_ = false;  // guarded by sendMutex_

  std::mutex receiveMutex_;
  // Bytes read and not yet taken are in_[inBegin_, inEnd_); the buffer is not zero-filled, since
  // most of it is about to be overwritten by the socket.
  std::unique_ptr<char[]> in_;
  std::size_t inCapacity_ = 0;
  std::size_t inBegin_ = 0;
  std::size_t inEnd_ = 0;
  std::size_t missing_ = 0;  // bytes the frame being read still lacks, when known
  bool ended_ = false;
  std::atomic<bool> failed_{false};

  mutable std::mutex errorMutex_;
  std::string lastError_;
};

}  // namespace platform
