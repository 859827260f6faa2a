#pragma once

#include <string>

#include "platform/extension/Message.h"

namespace platform {

// What waiting for a message came to.
struct ReceiveResult {
  enum class Status {
    message,      // `message` holds it
    endOfStream,  // the peer closed its end between two messages
    timeout,      // nothing complete arrived in time; a part that did is kept for the next call
    error,        // `error` says what; the channel is closed
  };

  Status status = Status::error;
  Message message;
  std::string error;

  bool hasMessage() const { return status == Status::message; }

  static ReceiveResult received(Message message) {
    return {Status::message, std::move(message), {}};
  }
  static ReceiveResult ended() { return {Status::endOfStream, {}, {}}; }
  static ReceiveResult timedOut() { return {Status::timeout, {}, {}}; }
  static ReceiveResult failed(std::string error) { return {Status::error, {}, std::move(error)}; }
};

}  // namespace platform
