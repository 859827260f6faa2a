// The extension channel's frame reader fed a byte stream from a peer, in chunks whose sizes the
// fuzz bytes choose. Every message it hands over, sent again, must come out as the same message,
// and the stream must end in an end, an error or a wait, never anything else.
#include <fuzzer/FuzzedDataProvider.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/support/FuzzCheck.h"
#include "platform/extension/Channel.h"

namespace {

// A socket whose peer sends `stream` in pieces of `chunks` bytes and then closes; whatever is sent
// to it is kept in `sent`.
class ScriptedSocket : public platform::SocketCalls {
 public:
  std::string stream;
  std::vector<std::size_t> chunks;
  std::string sent;

  long receive(int, void* buffer, std::size_t size) override {
    if (read_ == stream.size()) return 0;
    std::size_t piece = chunks.empty() ? stream.size() : chunks[next_++ % chunks.size()];
    piece = std::min({std::max<std::size_t>(piece, 1), size, stream.size() - read_});
    std::memcpy(buffer, stream.data() + read_, piece);
    read_ += piece;
    return static_cast<long>(piece);
  }
  long send(int, const iovec* parts, int count) override {
    long total = 0;
    for (int i = 0; i < count; ++i) {
      sent.append(static_cast<const char*>(parts[i].iov_base), parts[i].iov_len);
      total += static_cast<long>(parts[i].iov_len);
    }
    return total;
  }
  int poll(int, short, int) override { return 1; }
  int pollOrWake(int, short, int, int) override { return 1; }
  int shutdown(int) override { return 0; }
  int close(int) override { return 0; }
  int socketPair(int[2]) override { return -ENOSYS; }

 private:
  std::size_t read_ = 0;
  std::size_t next_ = 0;
};

std::vector<platform::Message> receiveAll(ScriptedSocket& socket, bool& clean) {
  platform::ChannelOptions options;
  options.sockets = &socket;
  options.clock = &platform::Clock::system();
  platform::Channel channel(-1, options);
  std::vector<platform::Message> messages;
  for (;;) {
    auto result = channel.receive(std::nullopt);
    switch (result.status) {
      case platform::ReceiveResult::Status::message:
        FUZZ_CHECK(!result.message.type().empty());
        messages.push_back(std::move(result.message));
        continue;
      case platform::ReceiveResult::Status::endOfStream:
        clean = true;
        return messages;
      case platform::ReceiveResult::Status::error:
        FUZZ_CHECK(!result.error.empty());
        clean = false;
        return messages;
      case platform::ReceiveResult::Status::timeout:
        FUZZ_CHECK(false);  // no deadline was given
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  ScriptedSocket peer;
  const auto chunkCount = input.ConsumeIntegralInRange<std::size_t>(0, 4);
  for (std::size_t i = 0; i < chunkCount; ++i) {
    peer.chunks.push_back(input.ConsumeIntegralInRange<std::size_t>(1, 64));
  }
  peer.stream = input.ConsumeRemainingBytesAsString();

  bool clean = false;
  const auto messages = receiveAll(peer, clean);
  if (messages.empty()) return 0;

  ScriptedSocket echo;
  {
    platform::ChannelOptions options;
    options.sockets = &echo;
    options.clock = &platform::Clock::system();
    platform::Channel sender(-1, options);
    for (const auto& message : messages) FUZZ_CHECK(sender.send(message));
  }
  ScriptedSocket replay;
  replay.stream = echo.sent;
  bool replayClean = false;
  const auto again = receiveAll(replay, replayClean);
  FUZZ_CHECK(replayClean);
  FUZZ_CHECK(again == messages);
  return 0;
}
