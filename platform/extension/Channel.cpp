/*
 * Moves messages over a stream socket as length-prefixed frames, in both directions. Sending
 * encodes the header, checks sizes, then writes the four parts of a frame under one lock, resuming
 * after partial writes. Receiving alternates between trying to cut a frame out of the input buffer
 * and polling for more bytes, so frame boundaries need not match reads. A failure while writing
 * permanently stops sending, and one while reading permanently stops receiving and shuts the
 * socket down. Sending, receiving and the error text have separate mutexes, so a blocked receive
 * does not hold up a send.
 */
#include "platform/extension/Channel.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <variant>

#include "platform/foundation/FatalError.h"

namespace platform {
namespace {

constexpr std::size_t kLengthBytes = 4;
constexpr std::size_t kSmallestRead = std::size_t{64} << 10;
constexpr std::size_t kLargestRead = std::size_t{4} << 20;
// A buffer grown for one large message is let go once it has been taken.
constexpr std::size_t kKeptBuffer = std::size_t{1} << 20;

std::string describe(long negatedErrno) {
  return std::generic_category().message(static_cast<int>(-negatedErrno));
}

void putLength(std::uint8_t* out, std::size_t length) {
  // Most significant byte first: a length of 300 becomes 0, 0, 1, 44.
  const auto value = static_cast<std::uint32_t>(length);
  out[0] = static_cast<std::uint8_t>(value >> 24);
  out[1] = static_cast<std::uint8_t>(value >> 16);
  out[2] = static_cast<std::uint8_t>(value >> 8);
  out[3] = static_cast<std::uint8_t>(value);
}

std::size_t getLength(const char* in) {
  // Read as unsigned bytes, because a plain char may be signed and a byte of 0x80 or more would
  // then spread its sign into the higher bits.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(in);
  return std::size_t{bytes[0]} << 24 | std::size_t{bytes[1]} << 16 | std::size_t{bytes[2]} << 8 |
         std::size_t{bytes[3]};
}

struct TooDeep {};

// The header's JSON, or a description of what is wrong with it.
std::variant<nlohmann::json, std::string> parseHeader(std::string_view text, int maxNesting) {
  const nlohmann::json::parser_callback_t guard =
      [maxNesting](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
        // The parser counts depth from 0 for the outermost value, so a limit of 2 accepts {"a":{}}
        // (depths 0 and 1) and refuses an array inside the inner object at depth 2. Throwing stops
        // the parse there; returning false would only drop the value and read on.
        if ((event == nlohmann::json::parse_event_t::object_start ||
             event == nlohmann::json::parse_event_t::array_start) &&
            depth >= maxNesting) {
          throw TooDeep{};
        }
        return true;
      };
  nlohmann::json header;
  try {
    header = nlohmann::json::parse(text.begin(), text.end(), guard);
  } catch (const TooDeep&) {
    return "it nests deeper than " + std::to_string(maxNesting) + " levels";
  } catch (const nlohmann::json::exception& e) {
    return std::string(e.what());
  }
  if (!header.is_object()) return std::string("it is not a JSON object");
  const auto type = header.find("type");
  if (type == header.end() || !type->is_string() || type->get_ref<const std::string&>().empty()) {
    return std::string("it has no type");
  }
  return header;
}

}  // namespace

namespace {

template <typename T>
T& required(T* seam, const char* what) {
  if (seam == nullptr) fatalError(std::string("a channel was made without its ") + what);
  return *seam;
}

}  // namespace

Channel::Channel(int fd, ChannelOptions options)
    : fd_(fd),
      sockets_(required(options.sockets, "socket calls")),
      clock_(required(options.clock, "clock")),
      options_(options) {}

Channel::~Channel() {
  if (fd_ >= 0) sockets_.close(fd_);
}

bool Channel::send(const Message& message) {
  if (message.type().empty()) {
    setError("a message without a type cannot be sent");
    return false;
  }
  std::string header;
  try {
    // dump throws when a string is not valid UTF-8, which is caught here before any byte is
    // written.
    header = message.header().dump();
  } catch (const nlohmann::json::exception& e) {
    setError(std::string("the message cannot be encoded: ") + e.what());
    return false;
  }
  const std::string& attachment = message.attachment();
  if (header.size() > options_.maxHeaderBytes || attachment.size() > options_.maxAttachmentBytes) {
    setError("the " + std::string(message.type()) + " message is over the size limits");
    return false;
  }

  std::uint8_t headerLength[kLengthBytes];
  std::uint8_t attachmentLength[kLengthBytes];
  putLength(headerLength, header.size());
  putLength(attachmentLength, attachment.size());
  // The parts point straight at the local arrays, `header` and the message, so all must outlive
  // writeAll, which edits the entries as it goes. A 20-byte header with no attachment makes a
  // frame of 4 + 20 + 4 = 28 bytes.
  iovec parts[] = {
      {headerLength, kLengthBytes},
      {header.data(), header.size()},
      {attachmentLength, kLengthBytes},
      {const_cast<char*>(attachment.data()), attachment.size()},
  };

  std::lock_guard lock(sendMutex_);
  if (sendBroken_) {
    setError("the channel can no longer send");
    return false;
  }
  if (!writeAll(parts, 4)) {
    // Part of a frame may have gone out; nothing sent after it could be read as a frame.
    sendBroken_ = true;
    return false;
  }
  return true;
}

bool Channel::writeAll(iovec* parts, int count) {
  int first = 0;
  while (first < count) {
    if (parts[first].iov_len == 0) {
      ++first;
      continue;
    }
    const long written = sockets_.send(fd_, parts + first, count - first);
    if (written == -EINTR) continue;
    if (written == -EAGAIN || written == -EWOULDBLOCK) {
      // Someone made the descriptor non-blocking; wait for room rather than spin.
      const int ready = sockets_.poll(fd_, POLLOUT, -1);
      if (ready < 0 && ready != -EINTR) {
        setError("cannot send: " + describe(ready));
        return false;
      }
      continue;
    }
    if (written < 0) {
      setError("cannot send: " + describe(written));
      return false;
    }
    if (written == 0) {
      setError("cannot send: the socket took no bytes");
      return false;
    }
    auto left = static_cast<std::size_t>(written);
    // Steps over the parts fully written, then trims the one cut short. With parts of 4, 20, 4 and
    // 100 bytes and 30 written, 2 remain after the first three, so the last part resumes at offset
    // 2 with 98 to go. An empty part is passed even when nothing is left, so an empty attachment
    // is not sent alone and mistaken for a socket that takes no bytes.
    while (first < count && left >= parts[first].iov_len) {
      left -= parts[first].iov_len;
      ++first;
    }
    if (left > 0) {
      parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + left;
      parts[first].iov_len -= left;
    }
  }
  return true;
}

ReceiveResult Channel::receive(std::optional<double> timeoutSeconds, std::optional<int> wakeFd) {
  std::lock_guard lock(receiveMutex_);
  if (failed_) return ReceiveResult::failed(lastError());
  if (ended_) return ReceiveResult::ended();

  std::optional<double> deadline;
  // Fixed once, so a peer trickling bytes cannot extend the wait. A negative timeout counts as
  // zero, which still polls once.
  if (timeoutSeconds) deadline = clock_.now().sinceReferenceDate + std::max(0.0, *timeoutSeconds);

  for (;;) {
    // Tried before waiting, since one read can bring several frames; a buffered one is returned
    // without touching the socket.
    if (auto frame = takeFrame()) return std::move(*frame);

    int waitMilliseconds = -1;
    if (deadline) {
      const double left = std::max(0.0, *deadline - clock_.now().sinceReferenceDate);
      // Rounded up, because 0.4 ms cut to 0 would end the wait before the deadline.
      waitMilliseconds = static_cast<int>(std::min(std::ceil(left * 1000), double{INT_MAX}));
    }
    const int ready = wakeFd ? sockets_.pollOrWake(fd_, POLLIN, *wakeFd, waitMilliseconds)
                             : sockets_.poll(fd_, POLLIN, waitMilliseconds);
    if (ready == -EINTR) continue;
    if (ready < 0) return fail("cannot wait for the peer: " + describe(ready));
    // Bytes of an unfinished frame stay buffered, and the next receive carries on from them.
    if (ready == 0 || (wakeFd && ready == 2)) return ReceiveResult::timedOut();

    // At least 64 KiB is requested to gather small frames in one read, and at most 4 MiB, so
    // memory grows with what arrives and not with the length a peer announces.
    reserveInput(std::clamp(missing_, kSmallestRead, kLargestRead));
    const long got = sockets_.receive(fd_, in_.get() + inEnd_, inCapacity_ - inEnd_);
    if (got == -EINTR || got == -EAGAIN || got == -EWOULDBLOCK) continue;
    if (got < 0) return fail("cannot receive: " + describe(got));
    if (got == 0) {
      if (inEnd_ > inBegin_) return fail("the stream ended inside a message");
      ended_ = true;
      return ReceiveResult::ended();
    }
    inEnd_ += static_cast<std::size_t>(got);
    // A read may bring more than the frame lacks, and the unsigned count would wrap without the
    // min.
    missing_ -= std::min(missing_, static_cast<std::size_t>(got));
  }
}

std::optional<ReceiveResult> Channel::takeFrame() {
  // Nothing is consumed until the frame is complete, so each retry starts again from its first
  // byte. Each length is checked against its limit before it enters a sum.
  const std::size_t available = inEnd_ - inBegin_;
  const char* frame = in_.get() + inBegin_;
  if (available < kLengthBytes) return std::nullopt;
  const std::size_t headerLength = getLength(frame);
  if (headerLength > options_.maxHeaderBytes) {
    return fail("a message header of " + std::to_string(headerLength) +
                " bytes is over the limit of " + std::to_string(options_.maxHeaderBytes));
  }
  if (available < 2 * kLengthBytes + headerLength) {
    // The attachment's size is still unknown, so this counts only up to the end of its length
    // field: with a 20-byte header and 10 bytes available, 28 - 10 = 18 are missing.
    missing_ = 2 * kLengthBytes + headerLength - available;
    return std::nullopt;
  }
  const std::size_t attachmentLength = getLength(frame + kLengthBytes + headerLength);
  if (attachmentLength > options_.maxAttachmentBytes) {
    return fail("an attachment of " + std::to_string(attachmentLength) +
                " bytes is over the limit of " + std::to_string(options_.maxAttachmentBytes));
  }
  const std::size_t total = 2 * kLengthBytes + headerLength + attachmentLength;
  if (available < total) {
    missing_ = total - available;
    return std::nullopt;
  }

  auto parsed =
      parseHeader(std::string_view(frame + kLengthBytes, headerLength), options_.maxNesting);
  if (auto* problem = std::get_if<std::string>(&parsed)) {
    return fail("malformed message header: " + *problem);
  }
  Message message;
  message.header() = std::move(std::get<nlohmann::json>(parsed));
  // Copied out, because the buffer may be reused or freed once the frame is taken.
  message.attachment().assign(frame + 2 * kLengthBytes + headerLength, attachmentLength);

  inBegin_ += total;
  missing_ = 0;
  if (inBegin_ == inEnd_) {
    inBegin_ = inEnd_ = 0;
    if (inCapacity_ > kKeptBuffer) {
      in_.reset();
      inCapacity_ = 0;
    }
  }
  return ReceiveResult::received(std::move(message));
}

void Channel::reserveInput(std::size_t bytes) {
  if (inCapacity_ - inEnd_ >= bytes) return;
  const std::size_t kept = inEnd_ - inBegin_;
  // Sliding the unread bytes to the front is enough when the space already taken makes up the
  // room. With 128 KiB of capacity and unread bytes from 100 to 120 KiB, only 8 are free at the
  // end but 108 after the move. The ranges may overlap, hence memmove. Otherwise the buffer at
  // least doubles, which keeps repeated copying low.
  if (inBegin_ > 0 && inCapacity_ - kept >= bytes) {
    std::memmove(in_.get(), in_.get() + inBegin_, kept);
  } else {
    const std::size_t capacity = std::max(inCapacity_ * 2, kept + bytes);
    auto grown = std::make_unique_for_overwrite<char[]>(capacity);
    if (kept > 0) std::memcpy(grown.get(), in_.get() + inBegin_, kept);
    in_ = std::move(grown);
    inCapacity_ = capacity;
  }
  inBegin_ = 0;
  inEnd_ = kept;
}

ReceiveResult Channel::fail(std::string reason) {
  setError(reason);
  failed_ = true;
  // Once a frame is misread nothing after it can be trusted; closing tells the peer at once.
  sockets_.shutdown(fd_);
  // Pointers into the buffer die here, so takeFrame returns straight after calling this. The
  // descriptor itself stays open until the destructor, so its number cannot be reused under a
  // concurrent send.
  in_.reset();
  inCapacity_ = inBegin_ = inEnd_ = 0;
  return ReceiveResult::failed(std::move(reason));
}

void Channel::shutdown() {
  // Takes no lock: a blocked receive holds receiveMutex_, and waiting for it would defeat the call
  // that is meant to wake it.
  sockets_.shutdown(fd_);
}

void Channel::setError(std::string reason) {
  std::lock_guard lock(errorMutex_);
  lastError_ = std::move(reason);
}

std::string Channel::lastError() const {
  // Returns a copy made under the lock, as another thread may replace the text at any moment.
  std::lock_guard lock(errorMutex_);
  return lastError_;
}

}  // namespace platform
