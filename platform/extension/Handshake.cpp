/*
 * Carries out both ends of the first exchange on a channel. One end sends its hello and takes the
 * next message as the answer; the other takes the first message as the hello, checks it with
 * problemWith and sends back welcome or refused. Each end reads exactly one message, so the
 * exchange has to come before any other traffic on the channel. Failures come back as sentences
 * for the caller to report, and a driven clock start travels inside the welcome.
 */
#include "platform/extension/Handshake.h"

#include <cmath>

namespace platform {
namespace {

// The reason to refuse `hello` with, or nothing when it is acceptable.
std::optional<std::string> problemWith(const Message& hello) {
  // The first failed check decides the reason, so a hello with protocol 2 and no pid is refused
  // for its protocol alone.
  if (hello.type() != "hello") {
    return "expected hello first, got " + std::string(hello.type());
  }
  const auto protocol = hello.integerField("protocol");
  if (!protocol) return std::string("the hello names no protocol version");
  if (*protocol != Handshake::kProtocol) {
    return "protocol " + std::to_string(*protocol) + " is not supported (this host speaks " +
           std::to_string(Handshake::kProtocol) + ")";
  }
  // The string test must come before get_ref, which throws on another type. welcomeExtension later
  // reads this field and pid unchecked, relying on both having passed here.
  const auto principal = hello.header().find("principalClass");
  if (principal == hello.header().end() || !principal->is_string() ||
      principal->get_ref<const std::string&>().empty()) {
    return std::string("the hello names no principal class");
  }
  if (!hello.integerField("pid")) return std::string("the hello carries no process id");
  return std::nullopt;
}

}  // namespace

std::optional<std::string> Handshake::greetHost(Channel& channel, std::string_view principalClass,
                                                std::int64_t pid,
                                                std::optional<double>* drivenClock) {
  const Message hello("hello",
                      {{"protocol", kProtocol}, {"principalClass", principalClass}, {"pid", pid}});
  if (!channel.send(hello)) return "cannot greet the host: " + channel.lastError();

  const ReceiveResult answer = channel.receive(std::nullopt);
  switch (answer.status) {
    case ReceiveResult::Status::message:
      break;
    case ReceiveResult::Status::endOfStream:
    case ReceiveResult::Status::timeout:
      return std::string("the host closed the channel without answering the hello");
    case ReceiveResult::Status::error:
      return "cannot hear the host: " + answer.error;
  }
  const Message& message = answer.message;
  if (message.type() == "refused") {
    const auto reason = message.header().find("reason");
    const bool named = reason != message.header().end() && reason->is_string();
    return "the host refused this extension: " +
           (named ? reason->get<std::string>() : std::string("no reason given"));
  }
  if (message.type() != "welcome") {
    return "the host answered the hello with " + std::string(message.type());
  }
  // An empty optional compares unequal to kProtocol, so a welcome without a protocol also ends
  // here and is reported as "(none)".
  const auto protocol = message.integerField("protocol");
  if (protocol != kProtocol) {
    return "the host speaks protocol " +
           (protocol ? std::to_string(*protocol) : std::string("(none)")) +
           "; this extension speaks protocol " + std::to_string(kProtocol);
  }
  // Reached only after a valid welcome; on every earlier return the caller's value is left as it
  // was. Presence is what counts, so a start of 0 still means a driven clock, while a field that
  // is not a finite number counts as absent.
  if (drivenClock != nullptr) {
    const auto driven = message.header().find("drivenClock");
    if (driven != message.header().end() && driven->is_number() &&
        std::isfinite(driven->get<double>())) {
      *drivenClock = driven->get<double>();
    } else {
      drivenClock->reset();
    }
  }
  return std::nullopt;
}

Handshake::Acceptance Handshake::welcomeExtension(Channel& channel,
                                                  std::optional<double> timeoutSeconds,
                                                  std::optional<double> drivenClock) {
  Acceptance acceptance;
  const ReceiveResult first = channel.receive(timeoutSeconds);
  switch (first.status) {
    case ReceiveResult::Status::message:
      break;
    case ReceiveResult::Status::endOfStream:
      acceptance.problem = "it closed the channel without a hello";
      acceptance.ended = true;
      return acceptance;
    case ReceiveResult::Status::timeout:
      acceptance.problem = "it sent no hello in time";
      return acceptance;
    case ReceiveResult::Status::error:
      acceptance.problem = first.error;
      return acceptance;
  }
  if (auto problem = problemWith(first.message)) {
    // The reason has to go out before the shutdown, or the extension would see only a closed
    // channel.
    channel.send(Message("refused", {{"reason", *problem}}));
    channel.shutdown();
    acceptance.problem = "refused: " + *problem;
    return acceptance;
  }
  nlohmann::json welcome = {{"protocol", kProtocol}};
  // Left out entirely when there is no driven clock, since greetHost reads a missing field as the
  // wall clock.
  if (drivenClock) welcome["drivenClock"] = *drivenClock;
  if (!channel.send(Message("welcome", welcome))) {
    acceptance.problem = "cannot answer its hello: " + channel.lastError();
    return acceptance;
  }
  // Set only once the welcome has been sent, so a failed send leaves the acceptance negative with
  // its problem filled in.
  acceptance.accepted = true;
  acceptance.principalClass = first.message.header().at("principalClass").get<std::string>();
  acceptance.pid = *first.message.integerField("pid");
  return acceptance;
}

}  // namespace platform
