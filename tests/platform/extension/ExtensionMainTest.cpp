#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <future>
#include <optional>

#include "platform/extension/Channel.h"
#include "platform/extension/ExtensionMain.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "tests/platform/extension/SocketPair.h"
#include "tests/support/ChildProcess.h"

namespace platform {
namespace {

using testing_support::ChildProcess;
using testing_support::SocketPair;
using testing_support::systemChannel;

// The system's socket and process calls and nothing else: the entry must not touch files.
Environment channelOnly() {
  Environment environment;
  environment.sockets = &SocketCalls::real();
  environment.processes = &ProcessCalls::real();
  environment.clock = &Clock::system();
  return environment;
}

constexpr double kPatience = 30;

std::string infoPlistWith(const std::string& extensionEntries) {
  return R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>CFBundleIdentifier</key><string>app.tandrel.test</string>
  )" + extensionEntries +
         "\n</dict></plist>";
}

TEST(ExtensionMainTest, TakesTheChannelOnlyFromExactlyChannelFdAndANumber) {
  struct Case {
    std::vector<std::string> arguments;
    std::optional<int> fd;
  };
  const std::vector<Case> cases = {
      {{"--channel-fd", "3"}, 3},
      {{"--channel-fd", "0"}, 0},
      {{"--channel-fd", "117"}, 117},
      {{}, std::nullopt},
      {{"--channel-fd"}, std::nullopt},
      {{"--channel-fd", ""}, std::nullopt},
      {{"--channel-fd", "-1"}, std::nullopt},
      {{"--channel-fd", "3x"}, std::nullopt},
      {{"--channel-fd", " 3"}, std::nullopt},
      {{"--channel-fd", "99999999999"}, std::nullopt},
      {{"--channel-fd=3"}, std::nullopt},
      {{"--channel-fd", "3", "--verbose"}, std::nullopt},
      {{"3", "--channel-fd"}, std::nullopt},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const auto& a : c.arguments) shown += "[" + a + "]";
    EXPECT_EQ(channelFdFromArguments(c.arguments), c.fd) << shown;
  }
}

TEST(ExtensionMainTest, PrincipalClassComesFromTheExtensionDictionary) {
  struct Case {
    std::string name;
    std::string plist;
    std::optional<std::string> principal;
  };
  const std::vector<Case> cases = {
      {"named",
       infoPlistWith("<key>NSExtension</key><dict><key>NSExtensionPrincipalClass</key>"
                     "<string>KeyboardViewController</string></dict>"),
       "KeyboardViewController"},
      {"at the top level instead",
       infoPlistWith("<key>NSExtensionPrincipalClass</key><string>KeyboardViewController</string>"),
       std::nullopt},
      {"no extension dictionary", infoPlistWith(""), std::nullopt},
      {"extension entry not a dictionary",
       infoPlistWith("<key>NSExtension</key><string>KeyboardViewController</string>"),
       std::nullopt},
      {"class not a string",
       infoPlistWith("<key>NSExtension</key><dict><key>NSExtensionPrincipalClass</key>"
                     "<integer>7</integer></dict>"),
       std::nullopt},
      {"class empty",
       infoPlistWith("<key>NSExtension</key><dict><key>NSExtensionPrincipalClass</key>"
                     "<string></string></dict>"),
       std::nullopt},
      {"not a property list", "NSExtensionPrincipalClass = KeyboardViewController", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(principalClassFromInfoPlist(c.plist), c.principal);
  }
}

class NeverCreated final : public ExtensionSession {
 public:
  void receive(const Message&, Channel&) override { ADD_FAILURE() << "no session should run"; }
};

TEST(ExtensionMainTest, StopsBeforeTheHostWhenItCannotNameARegisteredClass) {
  struct Case {
    std::string name;
    std::string plist;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"no principal class", infoPlistWith(""),
       "the property list names no NSExtensionPrincipalClass in its NSExtension dictionary"},
      {"class not registered",
       infoPlistWith("<key>NSExtension</key><dict><key>NSExtensionPrincipalClass</key>"
                     "<string>Unknown</string></dict>"),
       "no principal class named Unknown is registered"},
  };
  PrincipalClassRegistry registry;
  registry.add<NeverCreated>("Known");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SocketPair pair;
    std::string fd = std::to_string(pair.first());
    std::string program = "/somewhere/TestExtension", option = "--channel-fd";
    char* argv[] = {program.data(), option.data(), fd.data(), nullptr};

    testing::internal::CaptureStderr();
    const int code = extensionMain(3, argv, c.plist, channelOnly(), registry);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 1);
    EXPECT_NE(errors.find("TestExtension: " + c.error), std::string::npos) << errors;
    // Nothing was said to the host: it will see an extension that ended without a hello.
    Channel host(pair.releaseSecond(), systemChannel());
    EXPECT_EQ(host.receive(0.0).status, ReceiveResult::Status::timeout);
  }
}

TEST(ExtensionMainTest, AnythingButAChannelGivesUsageAndStatusTwo) {
  const std::vector<std::vector<std::string>> cases = {
      {}, {"--channel-fd"}, {"--channel-fd", "three"}, {"--help"}, {"--channel-fd", "3", "extra"},
  };
  for (const auto& arguments : cases) {
    std::string errors;
    const int code = ChildProcess::run(ECHO_EXTENSION_PATH, arguments, nullptr, &errors);
    EXPECT_EQ(code, 2) << arguments.size() << " arguments";
    EXPECT_NE(errors.find("usage: EchoExtension --channel-fd N"), std::string::npos) << errors;
  }
}

// The test plays the host by hand against the real echo extension, to see how the extension ends
// for each answer to its hello and each way the host lets it go.
TEST(ExtensionMainTest, EndsCleanlyWhenLetGoAndWithAReasonWhenTurnedAway) {
  struct Case {
    std::string name;
    std::function<void(Channel& host)> act;
    int code;
    std::string error;
  };
  const Message welcome("welcome", {{"protocol", 1}});
  const std::vector<Case> cases = {
      {"welcomed, then told to terminate",
       [&](Channel& host) {
         host.send(welcome);
         host.send(Message("terminate"));
       },
       0, ""},
      {"welcomed, then the host closes",
       [&](Channel& host) {
         host.send(welcome);
         host.shutdown();
       },
       0, ""},
      {"refused",
       [](Channel& host) {
         host.send(Message("refused", {{"reason", "keyboards are off"}}));
       },
       1, "EchoExtension: the host refused this extension: keyboards are off"},
      {"welcomed in another protocol",
       [](Channel& host) {
         host.send(Message("welcome", {{"protocol", 2}}));
       },
       1, "the host speaks protocol 2; this extension speaks protocol 1"},
      {"no answer", [](Channel& host) { host.shutdown(); }, 1,
       "closed the channel without answering"},
      {"welcomed, then sent garbage",
       [&](Channel& host) {
         host.send(welcome);
         testing_support::writeRaw(host.fd(), "\xff\xff\xff\xff");
       },
       1, "the channel to the host failed: a message header of 4294967295 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SocketPair pair;
    // The child inherits its end; the host's end stays ours alone, or the child would hold it open.
    ASSERT_EQ(::fcntl(pair.second(), F_SETFD, 0), 0);
    Channel host(pair.releaseFirst(), systemChannel());
    const std::vector<std::string> arguments = {"--channel-fd", std::to_string(pair.second())};
    auto extension = std::async(std::launch::async, [&] {
      std::string errors;
      const int code = ChildProcess::run(ECHO_EXTENSION_PATH, arguments, nullptr, &errors);
      return std::pair(code, errors);
    });

    const ReceiveResult hello = host.receive(kPatience);
    ASSERT_EQ(hello.message.type(), "hello") << hello.error;
    EXPECT_EQ(hello.message.header().value("principalClass", ""), "EchoSession");
    EXPECT_GT(hello.message.integerField("pid").value_or(0), 0);
    // The child has its copy now; ours would keep the stream open after the child is gone.
    pair.closeSecond();
    c.act(host);

    const auto [code, errors] = extension.get();
    EXPECT_EQ(code, c.code) << errors;
    EXPECT_NE(errors.find(c.error), std::string::npos) << errors;
    if (c.code == 0) {
      EXPECT_EQ(errors, "");
    }
  }
}

// Says every process is 4242 and can do nothing else.
class FixedProcessId final : public ProcessCalls {
 public:
  int spawn(const SpawnRequest&) override { return -ENOSYS; }
  std::optional<ProcessExit> wait(int, std::optional<double>) override { return std::nullopt; }
  int kill(int, int) override { return -ENOSYS; }
  int currentProcessId() override { return 4242; }
  std::optional<std::filesystem::path> currentExecutable() override { return std::nullopt; }
  bool isExecutableFile(const std::filesystem::path&) override { return false; }
};

class Quiet final : public ExtensionSession {
 public:
  void receive(const Message&, Channel&) override {}
};

// A principal class is made by name with nothing to hand it, so whatever it reaches for comes
// from the environment the entry installed; the hello names the environment's process.
TEST(ExtensionMainTest, RunsThePrincipalClassInTheEnvironmentItIsHanded) {
  FixedProcessId processes;
  Environment environment = channelOnly();
  environment.processes = &processes;
  environment.deviceRoot = "/device/under/test";
  std::optional<Path> seenRoot;
  PrincipalClassRegistry registry;
  registry.add("Recorder", [&] {
    seenRoot = Environment::current().deviceRoot;
    return std::make_unique<Quiet>();
  });
  SocketPair pair;
  Channel host(pair.releaseSecond(), systemChannel());
  auto hostSide = std::async(std::launch::async, [&] {
    const ReceiveResult hello = host.receive(kPatience);
    host.send(Message("welcome", {{"protocol", 1}}));
    host.send(Message("terminate"));
    return hello.message.integerField("pid");
  });
  // The entry's channel owns this end from now on.
  std::string fd = std::to_string(pair.releaseFirst());
  std::string program = "TestExtension", option = "--channel-fd";
  char* argv[] = {program.data(), option.data(), fd.data(), nullptr};
  const std::string plist = infoPlistWith(
      "<key>NSExtension</key><dict><key>NSExtensionPrincipalClass</key>"
      "<string>Recorder</string></dict>");

  EXPECT_EQ(extensionMain(3, argv, plist, environment, registry), 0);
  EXPECT_EQ(hostSide.get(), 4242);
  EXPECT_EQ(seenRoot, Path("/device/under/test"));
  EXPECT_FALSE(Environment::isInstalled()) << "installed for the run only";
}

// Starts a timer on the main loop every quarter second; each firing reports the loop's moment and
// queues a follow-up block, which reports too. "now" asks for the loop's moment.
class Ticker final : public ExtensionSession {
 public:
  void receive(const Message& message, Channel& channel) override {
    if (message.type() == "now") {
      channel.send(
          Message::replyTo(message, "now", {{"at", RunLoop::main().now().sinceReferenceDate}}));
    }
    if (message.type() != "start") return;
    timer_ = Timer::scheduled(RunLoop::main(), 0.25, true, [&channel](Timer&) {
      RunLoop& loop = RunLoop::main();
      channel.send(Message("tick", {{"at", loop.now().sinceReferenceDate}}));
      loop.post([&channel, &loop] {
        channel.send(Message("followUp", {{"at", loop.now().sinceReferenceDate}}));
      });
    });
  }
  ~Ticker() override {
    if (timer_) timer_->invalidate();
  }

 private:
  std::shared_ptr<Timer> timer_;
};

// What the extension sent up to and including the answer to request `id`, as "type@at".
std::vector<std::string> until(Channel& host, std::int64_t id) {
  std::vector<std::string> seen;
  for (;;) {
    const ReceiveResult result = host.receive(kPatience);
    if (!result.hasMessage()) {
      seen.push_back("(channel ended)");
      return seen;
    }
    const nlohmann::json& header = result.message.header();
    std::string entry(result.message.type());
    for (const char* field : {"at", "now"}) {
      if (header.contains(field)) entry += "@" + std::to_string(header[field].get<double>());
    }
    if (result.message.type() == "error") entry += ": " + header.value("reason", "");
    seen.push_back(entry);
    if (result.message.replyTo() == id) return seen;
  }
}

// Runs the entry on one end of a channel, welcomed (on `drivenClock` when given) by a host that
// then does `host` and ends the run.
void runHosted(const PrincipalClassRegistry& registry, const std::string& plist,
               std::optional<double> drivenClock, const std::function<void(Channel&)>& host) {
  SocketPair pair;
  Channel hostEnd(pair.releaseSecond(), systemChannel());
  auto hostSide = std::async(std::launch::async, [&] {
    hostEnd.receive(kPatience);
    nlohmann::json welcome = {{"protocol", 1}};
    if (drivenClock) welcome["drivenClock"] = *drivenClock;
    hostEnd.send(Message("welcome", welcome));
    host(hostEnd);
    hostEnd.send(Message("terminate"));
  });
  std::string fd = std::to_string(pair.releaseFirst());
  std::string program = "TestExtension", option = "--channel-fd";
  char* argv[] = {program.data(), option.data(), fd.data(), nullptr};
  EXPECT_EQ(extensionMain(3, argv, plist, channelOnly(), registry), 0);
  hostSide.get();
}

// On a driven clock the main loop moves only when the host says, runs every timer due on the way
// and the work each one queued, and answers after all they sent; on the wall clock it keeps the
// wall's time and advanceClock means nothing to the entry.
TEST(ExtensionMainTest, AHostThatDrivesTheClockHearsEverythingDueBeforeItsAnswer) {
  PrincipalClassRegistry registry;
  registry.add("Ticker", [] { return std::make_unique<Ticker>(); });
  const std::string plist = infoPlistWith(
      "<key>NSExtension</key><dict><key>NSExtensionPrincipalClass</key>"
      "<string>Ticker</string></dict>");
  const auto play = [&](std::optional<double> drivenClock,
                        const std::function<void(Channel&)>& host) {
    runHosted(registry, plist, drivenClock, host);
  };

  play(100, [](Channel& host) {
    host.send(Message("start"));
    host.send(Message("advanceClock", {{"id", 1}, {"seconds", 0.6}}));
    EXPECT_EQ(until(host, 1),
              (std::vector<std::string>{"tick@100.250000", "followUp@100.250000", "tick@100.500000",
                                        "followUp@100.500000", "clockAdvanced@100.600000"}));
    // Nothing is due yet: zero only waits for the loop to catch up.
    host.send(Message("advanceClock", {{"id", 2}, {"seconds", 0}}));
    EXPECT_EQ(until(host, 2), (std::vector<std::string>{"clockAdvanced@100.600000"}));
    // A timer due exactly at the end of the span fires within it.
    host.send(Message("advanceClock", {{"id", 3}, {"seconds", 0.15}}));
    EXPECT_EQ(until(host, 3), (std::vector<std::string>{"tick@100.750000", "followUp@100.750000",
                                                        "clockAdvanced@100.750000"}));
    for (const nlohmann::json& bad : {nlohmann::json(-1), nlohmann::json("1"), nlohmann::json()}) {
      host.send(Message("advanceClock", {{"id", 4}, {"seconds", bad}}));
      EXPECT_EQ(until(host, 4),
                (std::vector<std::string>{"error: advanceClock needs seconds, zero or more"}));
    }
  });
  // The next run is on the wall clock again: the driven loop was the main loop for one run only.

  play(std::nullopt, [](Channel& host) {
    const double before = Clock::system().now().sinceReferenceDate;
    host.send(Message("advanceClock", {{"id", 1}, {"seconds", 5}}));
    host.send(Message("now", {{"id", 2}}));
    const ReceiveResult answer = host.receive(kPatience);
    ASSERT_TRUE(answer.hasMessage());
    EXPECT_EQ(answer.message.type(), "now") << "advanceClock is the session's business here";
    const double at = answer.message.header().value("at", 0.0);
    EXPECT_GE(at, before);
    EXPECT_LT(at, Clock::system().now().sinceReferenceDate + 1);
  });
}

// "work" sends one message now and queues two more, the second queued by the first.
class Worker final : public ExtensionSession {
 public:
  void receive(const Message& message, Channel& channel) override {
    if (message.type() != "work") return;
    channel.send(Message("started"));
    RunLoop::main().post([&channel] {
      channel.send(Message("queued"));
      RunLoop::main().post([&channel] { channel.send(Message("queuedByQueued")); });
    });
  }
};

// The session never sees a sync; its answer comes after all that the messages before it set off,
// on the wall clock as on a driven one.
TEST(ExtensionMainTest, ASyncIsAnsweredAfterEverythingTheMessagesBeforeItQueued) {
  PrincipalClassRegistry registry;
  registry.add("Worker", [] { return std::make_unique<Worker>(); });
  const std::string plist = infoPlistWith(
      "<key>NSExtension</key><dict><key>NSExtensionPrincipalClass</key>"
      "<string>Worker</string></dict>");
  for (const std::optional<double> drivenClock : {std::optional<double>(), std::optional(100.0)}) {
    runHosted(registry, plist, drivenClock, [&](Channel& host) {
      host.send(Message("work"));
      host.send(Message("sync", {{"id", 1}}));
      EXPECT_EQ(until(host, 1),
                (std::vector<std::string>{"started", "queued", "queuedByQueued", "synced"}))
          << (drivenClock ? "on a driven clock" : "on the wall clock");
    });
  }
}

}  // namespace
}  // namespace platform
