/*
 * Drives a Channel over real socket pairs and checks what reaches the other end, how a receive
 * finishes and when the channel stops working. A frame is a four-byte big-endian header length, a
 * JSON header, a four-byte attachment length and the attachment. Some tests put a Channel at both
 * ends; others write raw bytes at the peer's end, to cut a frame short or malform it. Socket
 * errors and short reads or writes come from FaultySocketCalls, and a ManualClock stands in where
 * waiting time is measured. Messages larger than the socket's buffer need a second thread, since a
 * sender blocks until somebody reads.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/extension/Channel.h"
#include "tests/platform/extension/FaultySocketCalls.h"
#include "tests/platform/extension/SocketPair.h"

namespace platform {
namespace {

using testing_support::bigEndian32;
using testing_support::FaultySocketCalls;
using testing_support::rawFrame;
using testing_support::reachesEnd;
using testing_support::SocketPair;
using testing_support::systemChannel;
using testing_support::writeRaw;

// How long a test waits on a socket before it calls the wait a failure; never reached when the
// code is right.
constexpr double kPatience = 30;

// The generator is seeded by the caller, so a failing run sees the same bytes again. The cast
// keeps the low eight bits of each number, so zero bytes and bytes above 127 turn up too.
std::string noise(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// The options hold plain pointers, so the socket calls and clock passed in must outlive the
// channel. The tests declare them before the Channel, which is therefore destroyed first.
ChannelOptions optionsWith(SocketCalls* sockets, const Clock* clock = &Clock::system()) {
  ChannelOptions options;
  options.sockets = sockets;
  options.clock = clock;
  return options;
}

// Starts from systemChannel() so that the socket calls and the clock are set; a channel made
// without either stops the process.
ChannelOptions limits(std::size_t header, std::size_t attachment) {
  ChannelOptions options = systemChannel();
  options.maxHeaderBytes = header;
  options.maxAttachmentBytes = attachment;
  return options;
}

// A header of exactly `length` bytes (at least 19).
std::string headerOfLength(std::size_t length) {
  // The text around the padding is 19 bytes, so a length of 64 gives 45 letters p. A smaller
  // length would wrap the unsigned subtraction and ask for an enormous string.
  return R"({"type":"x","p":")" + std::string(length - 19, 'p') + R"("})";
}

// A failed ASSERT leaves only this helper, not the test that called it; it keeps the message from
// being examined when none arrived.
void expectSameMessage(const ReceiveResult& got, const Message& sent) {
  ASSERT_EQ(got.status, ReceiveResult::Status::message) << got.error;
  EXPECT_EQ(got.message.header(), sent.header());
  EXPECT_EQ(got.message.attachment().size(), sent.attachment().size());
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both attachments, up to a megabyte
  // each, on failure.
  EXPECT_TRUE(got.message.attachment() == sent.attachment()) << "attachment bytes differ";
}

TEST(ChannelTest, CarriesHeadersAndAttachmentsUnchanged) {
  std::string everyByte;
  // Four rounds of the values 0 to 255, so zero bytes and line ends are in the attachment and must
  // not end or alter it.
  for (int i = 0; i < 1024; ++i) everyByte.push_back(static_cast<char>(i % 256));
  // The number in "big" is 2^53 + 1, which a double cannot hold: a header that passed its integers
  // through double would come back one off.
  const std::vector<Message> messages = {
      Message("ping"),
      Message("note", {{"text", "naïve café ✂️ \u0000 end"},
                       {"n", -3},
                       {"big", 9007199254740993LL},
                       {"ratio", 0.1},
                       {"nested", {{"list", {1, "two", nullptr, false}}}}}),
      Message("image", {{"width", 2}}, everyByte),
      Message("large", {{"bytes", 1 << 20}}, noise(1 << 20, 7)),
      Message("after the large one", {{"still", "in order"}}),
  };
  SocketPair pair;
  Channel sender(pair.releaseFirst(), systemChannel());
  Channel receiver(pair.releaseSecond(), systemChannel());

  // A megabyte does not fit the socket's buffer, so it has to be read while it is written.
  auto sending = std::async(std::launch::async, [&] {
    for (const Message& m : messages) {
      if (!sender.send(m)) return false;
    }
    return true;
  });
  for (const Message& sent : messages) {
    SCOPED_TRACE(std::string(sent.type()));
    expectSameMessage(receiver.receive(kPatience), sent);
  }
  // get() waits for the sending thread to finish, so lastError() is read only once nothing else
  // uses the sender.
  EXPECT_TRUE(sending.get()) << sender.lastError();
  // A wait of zero that finds nothing shows that no stray bytes followed the last message.
  EXPECT_EQ(receiver.receive(0.0).status, ReceiveResult::Status::timeout);
}

TEST(ChannelTest, FramesFromConcurrentSendersNeverInterleave) {
  constexpr int kSenders = 4;
  constexpr int kEach = 64;
  // The letter depends on sender and sequence: sender 1 with sequence 0 gives 64 % 26 = 12, an
  // 'm', while sender 0 with sequence 0 gives an 'a'. Bytes of one frame inside another would
  // therefore usually show as a wrong letter, if the lengths had not already gone wrong.
  auto attachmentFor = [](int sender, int sequence) {
    return std::string(20000, static_cast<char>('a' + (sender * kEach + sequence) % 26));
  };
  SocketPair pair;
  Channel shared(pair.releaseFirst(), systemChannel());
  Channel receiver(pair.releaseSecond(), systemChannel());

  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; ++s) {
    // s is captured by value because the loop changes it while the threads run; the shared channel
    // is captured by reference, since using one channel from several threads is the point.
    senders.emplace_back([&, s] {
      for (int i = 0; i < kEach; ++i) {
        shared.send(Message("part", {{"sender", s}, {"sequence", i}}, attachmentFor(s, i)));
      }
    });
  }
  // Holds the sequence number due next from each sender. Frames of different senders may arrive in
  // any order, but those of one sender must keep the order of its send calls.
  std::vector<int> next(kSenders, 0);
  for (int received = 0; received < kSenders * kEach; ++received) {
    const ReceiveResult result = receiver.receive(kPatience);
    ASSERT_EQ(result.status, ReceiveResult::Status::message) << result.error;
    const int s = result.message.header().at("sender").get<int>();
    const int i = result.message.header().at("sequence").get<int>();
    ASSERT_EQ(i, next[s]) << "sender " << s << " out of order";
    ASSERT_TRUE(result.message.attachment() == attachmentFor(s, i)) << "sender " << s << " #" << i;
    ++next[s];
  }
  for (auto& t : senders) t.join();
}

TEST(ChannelTest, PartOfAFrameThatCameBeforeATimeoutIsKept) {
  SocketPair pair;
  Channel receiver(pair.releaseFirst(), systemChannel());
  const Message sent("split", {{"why", "the writer was slow"}}, "0123456789");
  const std::string bytes = rawFrame(sent.header().dump(), sent.attachment());

  EXPECT_EQ(receiver.receive(0.0).status, ReceiveResult::Status::timeout);
  // The cuts fall in different parts of the frame: 2 is inside the header length, 9 is five bytes
  // into the header, and the last leaves three attachment bytes to come. One receiver serves all
  // three, so each round also shows that the previous frame left nothing behind.
  for (std::size_t cut : {std::size_t{2}, std::size_t{9}, bytes.size() - 3}) {
    writeRaw(pair.second(), bytes.substr(0, cut));
    EXPECT_EQ(receiver.receive(0.0).status, ReceiveResult::Status::timeout) << "cut at " << cut;
    writeRaw(pair.second(), bytes.substr(cut));
    // Zero patience is enough because the rest is already in the socket; the message can only be
    // whole if the channel kept the first part through the timeout.
    expectSameMessage(receiver.receive(0.0), sent);
  }
}

TEST(ChannelTest, TimeoutIsOneDeadlineForTheWholeMessageNotPerRead) {
  ManualClock clock(Date{1000});
  FaultySocketCalls sockets;
  // One byte per read makes each byte cost a wait of its own, and each wait moves the clock two
  // seconds.
  sockets.receiveAtMost = 1;
  sockets.beforePoll = [&] { clock.advance(2.0); };
  SocketPair pair;
  Channel receiver(pair.releaseFirst(), optionsWith(&sockets, &clock));
  // Three of the four bytes of a length, so no message can be completed. The size is given because
  // the literal alone would end at its first zero.
  writeRaw(pair.second(), std::string("\0\0\0", 3));

  // The deadline is 1003. The first wait gets 3000 ms and ends at 1002, the second gets the 1000
  // ms left and ends at 1004. After that the remainder is negative and is passed as 0, which still
  // picks up the third byte; the fourth wait finds nothing and gives the timeout.
  EXPECT_EQ(receiver.receive(3.0).status, ReceiveResult::Status::timeout);
  // Each byte arrives after two seconds: the wait shrinks to what is left of the three.
  EXPECT_EQ(sockets.pollTimeouts, (std::vector<int>{3000, 1000, 0, 0}));
}

TEST(ChannelTest, EndOfStreamBetweenMessagesIsNoError) {
  struct Case {
    std::string name;
    std::string bytes;
    bool firstIsMessage;
    std::string error;  // empty: the stream ends cleanly
  };
  const std::string last = rawFrame(R"({"type":"last"})", "tail");
  // The cut at 10 leaves the length and six header bytes; the last case lacks only the final byte
  // of "tail". Bytes written before the close can still be read, so the receiver meets them first
  // and the end afterwards.
  const std::vector<Case> cases = {
      {"nothing sent", "", false, ""},
      {"after a whole message", last, true, ""},
      {"inside a length", std::string("\0\0", 2), false, "ended inside a message"},
      {"inside the header", last.substr(0, 10), false, "ended inside a message"},
      {"inside the attachment", last.substr(0, last.size() - 1), false, "ended inside a message"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SocketPair pair;
    Channel receiver(pair.releaseFirst(), systemChannel());
    writeRaw(pair.second(), c.bytes);
    pair.closeSecond();

    if (c.firstIsMessage) {
      EXPECT_EQ(receiver.receive(kPatience).message.type(), "last");
    }
    const auto expected =
        c.error.empty() ? ReceiveResult::Status::endOfStream : ReceiveResult::Status::error;
    const ReceiveResult end = receiver.receive(kPatience);
    EXPECT_EQ(end.status, expected);
    EXPECT_NE(end.error.find(c.error), std::string::npos) << end.error;
    // The outcome is lasting: a second call must repeat it and not wait or turn an error into a
    // clean end.
    EXPECT_EQ(receiver.receive(kPatience).status, expected) << "asked again";
  }
}

TEST(ChannelTest, MalformedFramesCloseTheChannelWithAnError) {
  struct Case {
    std::string name;
    std::string bytes;
    std::string error;
  };
  const std::string deep =
      R"({"type":"x","a":)" + std::string(200, '[') + std::string(200, ']') + "}";
  // In the second case 12 is the true size of the header that follows, so the header passes and
  // only the attachment length can be refused.
  const std::vector<Case> cases = {
      // Four gigabytes announced: refused from the length alone, nothing waited for.
      {"header length over the limit", bigEndian32(0xFFFFFFFF), "over the limit"},
      {"attachment length over the limit",
       bigEndian32(12) + R"({"type":"x"})" + bigEndian32(0xFFFFFFF0), "over the limit"},
      {"empty header", rawFrame(""), "malformed"},
      {"not JSON", rawFrame("{type"), "malformed"},
      {"bytes after the JSON", rawFrame(R"({"type":"x"} {})"), "malformed"},
      {"JSON that is not an object", rawFrame(R"(["type","x"])"), "not a JSON object"},
      {"no type", rawFrame(R"({"kind":"x"})"), "no type"},
      {"type not a string", rawFrame(R"({"type":7})"), "no type"},
      {"empty type", rawFrame(R"({"type":""})"), "no type"},
      {"not UTF-8", rawFrame("{\"type\":\"\xff\xfe\"}"), "malformed"},
      {"nested too deep", rawFrame(deep), "deeper than"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SocketPair pair;
    Channel receiver(pair.releaseFirst(), systemChannel());
    writeRaw(pair.second(), c.bytes);

    const ReceiveResult result = receiver.receive(kPatience);
    EXPECT_EQ(result.status, ReceiveResult::Status::error);
    EXPECT_NE(result.error.find(c.error), std::string::npos) << result.error;
    // An error shuts the connection as well as failing the call, because after a bad frame there
    // is no telling where the next one starts.
    EXPECT_TRUE(reachesEnd(pair.second(), kPatience)) << "the peer is not cut off";
    EXPECT_EQ(receiver.receive(0.0).status, ReceiveResult::Status::error) << "asked again";
    EXPECT_FALSE(receiver.send(Message("after")));
  }
}

TEST(ChannelTest, LimitsAdmitExactlyTheirSize) {
  struct Case {
    std::size_t headerBytes;
    std::size_t attachmentBytes;
    bool admitted;
  };
  // The limits are inclusive: 64 and 100 pass together, while 65 or 101 fails with the other part
  // well within bounds. 19 is the shortest header the helper can make.
  const std::vector<Case> cases = {
      {64, 100, true},
      {65, 0, false},
      {20, 101, false},
      {19, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.headerBytes) + " + " + std::to_string(c.attachmentBytes));
    SocketPair pair;
    Channel receiver(pair.releaseFirst(), limits(64, 100));
    const std::string header = headerOfLength(c.headerBytes);
    ASSERT_EQ(header.size(), c.headerBytes);
    // Written raw, so that only the receiver's limits are tested and no sender refuses first.
    writeRaw(pair.second(), rawFrame(header, std::string(c.attachmentBytes, 'a')));

    const ReceiveResult result = receiver.receive(kPatience);
    if (c.admitted) {
      ASSERT_EQ(result.status, ReceiveResult::Status::message) << result.error;
      EXPECT_EQ(result.message.attachment().size(), c.attachmentBytes);
    } else {
      EXPECT_EQ(result.status, ReceiveResult::Status::error);
      EXPECT_NE(result.error.find("over the limit"), std::string::npos) << result.error;
    }
  }
}

TEST(ChannelTest, SendRefusesWhatCannotBeSentAndStaysUsable) {
  struct Case {
    std::string name;
    Message message;
    std::string error;
  };
  // The last header comes to 19 + 64 = 83 bytes against a limit of 64, and the attachment is one
  // byte over its limit of 100.
  const std::vector<Case> cases = {
      {"no type", Message(), "without a type"},
      {"text that is not UTF-8", Message("x", {{"text", "\xff"}}), "cannot be encoded"},
      {"attachment over the limit", Message("x", nullptr, std::string(101, 'a')), "size limits"},
      {"header over the limit", Message("x", {{"p", std::string(64, 'p')}}), "size limits"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SocketPair pair;
    Channel sender(pair.releaseFirst(), limits(64, 100));
    Channel receiver(pair.releaseSecond(), systemChannel());

    EXPECT_FALSE(sender.send(c.message));
    EXPECT_NE(sender.lastError().find(c.error), std::string::npos) << sender.lastError();
    // A refusal comes before anything is written, so the stream is still at a frame boundary and
    // the channel can go on. A socket failure during a send is different: it ends sending for
    // good.
    ASSERT_TRUE(sender.send(Message("fine"))) << sender.lastError();
    EXPECT_EQ(receiver.receive(kPatience).message.type(), "fine") << "nothing else went out";
  }
}

TEST(ChannelTest, SocketTroubleWhileSending) {
  struct Case {
    std::string name;
    std::function<void(FaultySocketCalls&)> arrange;
    bool delivered;
    std::string error;
  };
  // Scripted answers are negative errno values or byte counts, used before the real calls take
  // over. An interruption or a full buffer must be retried, whereas a write that takes 0 bytes
  // counts as a failure, since retrying it could loop forever.
  const std::vector<Case> cases = {
      {"one byte per call", [](FaultySocketCalls& s) { s.sendAtMost = 1; }, true, ""},
      {"interrupted",
       [](FaultySocketCalls& s) {
         s.sendAnswers = {-EINTR, -EINTR};
       },
       true, ""},
      {"no room for a moment", [](FaultySocketCalls& s) { s.sendAnswers = {-EAGAIN}; }, true, ""},
      {"peer gone", [](FaultySocketCalls& s) { s.sendAnswers = {-EPIPE}; }, false, "Broken pipe"},
      {"nothing taken", [](FaultySocketCalls& s) { s.sendAnswers = {0}; }, false, "no bytes"},
  };
  const Message message("payload", {{"n", 1}}, noise(5000, 3));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FaultySocketCalls sockets;
    c.arrange(sockets);
    SocketPair pair;
    Channel sender(pair.releaseFirst(), optionsWith(&sockets));
    Channel receiver(pair.releaseSecond(), systemChannel());

    // Each tiny write costs the socket a whole buffer entry, so it fills long before 5000 bytes:
    // the receiver has to read while the sender writes.
    auto sending = std::async(std::launch::async, [&] { return sender.send(message); });
    // In the failing cases the first write already fails, so nothing arrives and a receive here
    // would only use up its patience.
    if (c.delivered) expectSameMessage(receiver.receive(kPatience), message);
    EXPECT_EQ(sending.get(), c.delivered);
    if (!c.delivered) {
      EXPECT_NE(sender.lastError().find(c.error), std::string::npos) << sender.lastError();
      // The stream may hold part of a frame now; nothing more may follow it.
      EXPECT_FALSE(sender.send(Message("later")));
    }
  }
}

TEST(ChannelTest, SocketTroubleWhileReceiving) {
  struct Case {
    std::string name;
    std::function<void(FaultySocketCalls&)> arrange;
    bool delivered;
    std::string error;
  };
  // Waiting and reading are separate calls, and each can be interrupted. A read that finds nothing
  // after a wake-up must go back to waiting, not be taken for the end of the stream.
  const std::vector<Case> cases = {
      {"one byte per call", [](FaultySocketCalls& s) { s.receiveAtMost = 1; }, true, ""},
      {"interrupted wait and read",
       [](FaultySocketCalls& s) {
         s.pollAnswers = {-EINTR};
         s.receiveAnswers = {-EINTR};
       },
       true, ""},
      {"woken with nothing to read", [](FaultySocketCalls& s) { s.receiveAnswers = {-EAGAIN}; },
       true, ""},
      {"connection reset", [](FaultySocketCalls& s) { s.receiveAnswers = {-ECONNRESET}; }, false,
       "Connection reset"},
      {"wait fails", [](FaultySocketCalls& s) { s.pollAnswers = {-EBADF}; }, false,
       "Bad file descriptor"},
  };
  const Message message("payload", {{"n", 2}}, noise(5000, 4));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FaultySocketCalls sockets;
    c.arrange(sockets);
    SocketPair pair;
    Channel sender(pair.releaseFirst(), systemChannel());
    Channel receiver(pair.releaseSecond(), optionsWith(&sockets));
    // About 5000 bytes in one ordinary write fit the socket's buffer, so this send can finish
    // before anyone reads and needs no second thread.
    ASSERT_TRUE(sender.send(message));

    const ReceiveResult result = receiver.receive(kPatience);
    if (c.delivered) {
      expectSameMessage(result, message);
    } else {
      EXPECT_EQ(result.status, ReceiveResult::Status::error);
      EXPECT_NE(result.error.find(c.error), std::string::npos) << result.error;
      EXPECT_EQ(sender.receive(kPatience).status, ReceiveResult::Status::endOfStream)
          << "the peer is not cut off";
    }
  }
}

// Writing to a closed peer raises SIGPIPE, which by default kills the process; the send has to
// report the error instead.
TEST(ChannelTest, SendingToAPeerThatIsGoneFailsWithoutEndingTheProcess) {
  SocketPair pair;
  Channel sender(pair.releaseFirst(), systemChannel());
  pair.closeSecond();

  EXPECT_FALSE(sender.send(Message("anyone there", nullptr, std::string(1 << 20, 'a'))));
  EXPECT_NE(sender.lastError().find("Broken pipe"), std::string::npos) << sender.lastError();
}

TEST(ChannelTest, ShutdownReleasesAReceiveWaitingInAnotherThread) {
  SocketPair pair;
  Channel channel(pair.releaseFirst(), systemChannel());
  // With no time limit, only the shutdown can end this receive. The test does not wait for the
  // thread to get there, so the result must be the same whether shutdown comes before or during
  // the wait.
  auto waiting = std::async(std::launch::async, [&] { return channel.receive(std::nullopt); });

  channel.shutdown();
  EXPECT_EQ(waiting.get().status, ReceiveResult::Status::endOfStream);
  EXPECT_TRUE(reachesEnd(pair.second(), kPatience)) << "the peer is told too";
}

TEST(ChannelTest, InputOnTheWakeSocketEndsAWaitWithoutLosingWhatComesAfter) {
  SocketPair pair;
  SocketPair wake;
  Channel channel(pair.releaseFirst(), systemChannel());
  // A wait with no end is released by the wake alone.
  auto waiting =
      std::async(std::launch::async, [&] { return channel.receive(std::nullopt, wake.first()); });
  writeRaw(wake.second(), "!");
  // A wake is reported as a timeout, so a caller cannot tell the two apart by status and has to
  // look at its wake socket.
  EXPECT_EQ(waiting.get().status, ReceiveResult::Status::timeout);

  // The wake byte is the caller's to take; a message on the channel still comes first.
  const Message sent("after", {{"n", 1}});
  writeRaw(pair.second(), rawFrame(sent.header().dump(), sent.attachment()));
  expectSameMessage(channel.receive(kPatience, wake.first()), sent);
}

// GoogleTest runs suites whose names end in DeathTest before the others, which keeps the forked
// check away from threads that other tests start.
TEST(ChannelDeathTest, AChannelWithoutItsSocketCallsOrClockStopsTheProcess) {
  ChannelOptions noSockets = systemChannel();
  noSockets.sockets = nullptr;
  // The descriptor -1 is enough because the check happens in the constructor, before any socket is
  // used.
  EXPECT_DEATH(Channel(-1, noSockets), "a channel was made without its socket calls");
  ChannelOptions noClock = systemChannel();
  noClock.clock = nullptr;
  EXPECT_DEATH(Channel(-1, noClock), "a channel was made without its clock");
}

}  // namespace
}  // namespace platform
