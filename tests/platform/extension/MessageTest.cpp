/*
 * Checks the rules a message keeps about its JSON header: the type comes from the constructor's
 * argument, a reply is tied to its request by id, and an id is read only when it is a true 64-bit
 * integer.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/extension/Message.h"

namespace platform {
namespace {

TEST(MessageTest, TypeIsAlwaysTheOneGivenAndFieldsMustBeAnObject) {
  const Message message("echo", {{"type", "sneaky"}, {"n", 1}});
  EXPECT_EQ(message.type(), "echo");
  EXPECT_EQ(message.header().at("n"), 1);
  EXPECT_EQ(Message("bare").header(), (nlohmann::json{{"type", "bare"}}));
  EXPECT_THROW(Message("x", nlohmann::json::array({1, 2})), std::invalid_argument);
}

TEST(MessageTest, AReplyCarriesTheRequestsIdAsReplyTo) {
  Message request("ask");
  request.header()["id"] = 41;
  const Message reply = Message::replyTo(request, "answer", {{"ok", true}}, "bytes");
  EXPECT_EQ(reply.type(), "answer");
  EXPECT_EQ(reply.replyTo(), 41);
  // The request's id moves to `replyTo`; the reply gets no id of its own, so it does not itself
  // look like a request.
  EXPECT_EQ(reply.id(), std::nullopt);
  EXPECT_EQ(reply.attachment(), "bytes");

  // Answering a message that asked nothing claims to answer nothing, whatever the fields say.
  const Message unasked = Message::replyTo(Message("tell"), "answer", {{"replyTo", 5}});
  EXPECT_EQ(unasked.replyTo(), std::nullopt);
}

TEST(MessageTest, IntegerFieldsAreOnlyIntegersThatFit) {
  struct Case {
    std::string name;
    nlohmann::json value;
    std::optional<std::int64_t> expected;
  };
  // The largest value is 2^63 - 1, so 2^63 is the first that does not fit. It must give nothing
  // rather than wrap to a negative id.
  const std::vector<Case> cases = {
      {"integer", 7, 7},
      {"negative", -2, -2},
      {"largest", std::numeric_limits<std::int64_t>::max(),
       std::numeric_limits<std::int64_t>::max()},
      {"too large", std::uint64_t{1} << 63, std::nullopt},
      {"fraction", 7.5, std::nullopt},
      {"digits in a string", "7", std::nullopt},
      {"null", nullptr, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Message message("x");
    message.header()["id"] = c.value;
    EXPECT_EQ(message.id(), c.expected);
  }
}

}  // namespace
}  // namespace platform
