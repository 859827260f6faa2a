/*
 * Runs each half of the hello exchange against a peer played by the test over a real socket pair.
 * Where the peer has something to say, it is sent before the half under test runs, because one
 * thread does both and a wait would otherwise run out. The tests then compare the outcome returned
 * with the messages that reached the other end.
 */
#include <gtest/gtest.h>

#include "platform/extension/Handshake.h"
#include "tests/platform/extension/SocketPair.h"

namespace platform {
namespace {

using testing_support::SocketPair;
using testing_support::systemChannel;

// What a test waits for is already in the socket buffer, or the end is already closed, so a
// passing run does not spend this time.
constexpr double kPatience = 30;

// One channel for each side: the test speaks for the side that is not under test. Socket buffers
// hold what one side says before the other listens, so one thread plays both.
class HandshakeTest : public ::testing::Test {
 protected:
  // Must stay declared before the channels: members are built in this order, and both initializers
  // take their descriptor out of the pair.
  SocketPair pair;
  Channel host{pair.releaseFirst(), systemChannel()};
  Channel extension{pair.releaseSecond(), systemChannel()};
};

TEST_F(HandshakeTest, HostWelcomesOnlyAHelloInItsOwnProtocol) {
  struct Case {
    std::string name;
    Message hello;
    std::string refusal;  // empty: welcomed
  };
  const nlohmann::json good = {
      {"protocol", 1}, {"principalClass", "KeyboardViewController"}, {"pid", 4242}};
  // `good` with `key` set to `value`, or without it.
  auto with = [&](const char* key, std::optional<nlohmann::json> value) {
    // Works on a copy, so a change made for one case does not leak into the next.
    nlohmann::json fields = good;
    if (value) {
      fields[key] = std::move(*value);
    } else {
      fields.erase(key);
    }
    return Message("hello", fields);
  };
  constexpr auto missing = std::nullopt;
  const std::vector<Case> cases = {
      {"good", Message("hello", good), ""},
      {"newer protocol", with("protocol", 2), "protocol 2 is not supported"},
      {"older protocol", with("protocol", 0), "protocol 0 is not supported"},
      {"protocol as text", with("protocol", "1"), "no protocol version"},
      {"no protocol", with("protocol", missing), "no protocol version"},
      {"no principal class", with("principalClass", missing), "no principal class"},
      {"empty principal class", with("principalClass", ""), "no principal class"},
      {"no process id", with("pid", missing), "no process id"},
      {"not a hello", Message("echo", good), "expected hello first, got echo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a fresh connection, since a refusal leaves the previous one closed.
    SocketPair sockets;
    Channel hostEnd(sockets.releaseFirst(), systemChannel());
    Channel extensionEnd(sockets.releaseSecond(), systemChannel());
    ASSERT_TRUE(extensionEnd.send(c.hello));

    const Handshake::Acceptance acceptance = Handshake::welcomeExtension(hostEnd, kPatience);
    const ReceiveResult answer = extensionEnd.receive(kPatience);
    ASSERT_EQ(answer.status, ReceiveResult::Status::message) << answer.error;
    if (c.refusal.empty()) {
      EXPECT_TRUE(acceptance.accepted) << acceptance.problem;
      EXPECT_EQ(acceptance.principalClass, "KeyboardViewController");
      EXPECT_EQ(acceptance.pid, 4242);
      EXPECT_EQ(answer.message.header(), (nlohmann::json{{"type", "welcome"}, {"protocol", 1}}));
    } else {
      EXPECT_FALSE(acceptance.accepted);
      // The same reason must reach both the host's caller and the extension. Searching for a part
      // of it leaves the surrounding wording free.
      EXPECT_NE(acceptance.problem.find(c.refusal), std::string::npos) << acceptance.problem;
      EXPECT_EQ(answer.message.type(), "refused");
      EXPECT_NE(answer.message.header().value("reason", "").find(c.refusal), std::string::npos)
          << answer.message.header().dump();
      // The refusal was read above, so this second read finds nothing left but the close. A host
      // that refused without closing would make it time out.
      EXPECT_EQ(extensionEnd.receive(kPatience).status, ReceiveResult::Status::endOfStream)
          << "the host closes after refusing";
    }
  }
}

TEST_F(HandshakeTest, HostTellsAnExtensionThatSaidNothingFromOneThatLeft) {
  // With no time to wait and nothing sent, the attempt fails but the connection is not reported as
  // ended. The same channel then serves the second attempt, where the peer's shutdown sets
  // `ended`.
  const Handshake::Acceptance silent = Handshake::welcomeExtension(host, 0.0);
  EXPECT_FALSE(silent.accepted);
  EXPECT_FALSE(silent.ended);
  EXPECT_NE(silent.problem.find("no hello in time"), std::string::npos) << silent.problem;

  extension.shutdown();
  const Handshake::Acceptance gone = Handshake::welcomeExtension(host, kPatience);
  EXPECT_FALSE(gone.accepted);
  EXPECT_TRUE(gone.ended);
  EXPECT_NE(gone.problem.find("without a hello"), std::string::npos) << gone.problem;
}

TEST_F(HandshakeTest, ExtensionGreetsWithItsClassAndProcessAndHeedsTheAnswer) {
  struct Case {
    std::string name;
    std::optional<Message> answer;  // nothing: the host closes instead
    std::string problem;            // empty: welcomed
  };
  const std::vector<Case> cases = {
      {"welcomed", Message("welcome", {{"protocol", 1}}), ""},
      {"welcomed in a newer protocol", Message("welcome", {{"protocol", 2}}),
       "the host speaks protocol 2; this extension speaks protocol 1"},
      {"welcomed without a protocol", Message("welcome"), "the host speaks protocol (none)"},
      {"refused", Message("refused", {{"reason", "too old"}}),
       "the host refused this extension: too old"},
      {"refused without a reason", Message("refused"), "refused this extension: no reason given"},
      {"answered with something else", Message("terminate"),
       "the host answered the hello with terminate"},
      // Closing after the hello arrived is seen by the real extension in ExtensionMainTest.
      {"host already gone", std::nullopt, "cannot greet the host: cannot send: Broken pipe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SocketPair sockets;
    Channel hostEnd(sockets.releaseFirst(), systemChannel());
    Channel extensionEnd(sockets.releaseSecond(), systemChannel());
    // The answer is queued before the hello is even sent, which works because the socket buffer
    // keeps it until greetHost reads. With the host's end shut down instead, the hello itself
    // fails to go out.
    if (c.answer) {
      ASSERT_TRUE(hostEnd.send(*c.answer));
    } else {
      hostEnd.shutdown();
    }

    const auto problem = Handshake::greetHost(extensionEnd, "EchoSession", 77);
    if (c.problem.empty()) {
      // The streamed part is evaluated only when the comparison fails, and then `problem` holds a
      // value, so the dereference is not reached on an empty optional.
      EXPECT_EQ(problem, std::nullopt) << *problem;
    } else {
      ASSERT_TRUE(problem.has_value());
      EXPECT_NE(problem->find(c.problem), std::string::npos) << *problem;
    }
    // The hello goes out in the same form whatever the answer turns out to be, so it is checked
    // for refusals too. A host that has shut down has none to read.
    if (c.answer) {
      const ReceiveResult hello = hostEnd.receive(kPatience);
      EXPECT_EQ(
          hello.message.header(),
          (nlohmann::json{
              {"type", "hello"}, {"protocol", 1}, {"principalClass", "EchoSession"}, {"pid", 77}}));
    }
  }
}

}  // namespace
}  // namespace platform
