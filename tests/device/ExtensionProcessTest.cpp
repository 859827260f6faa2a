/*
 * Exercises how a host launches, talks to and ends an extension child process over a message
 * channel. The first half replaces the process calls with a fake whose child end of the channel is
 * held by the test itself. A script fills the socket during spawn, launch reads what is already
 * there, and the fake then records waits, signals and received messages for the assertions. The
 * second half runs a real echo extension through the system's calls, covering what a fake cannot
 * show: inherited descriptors, a real crash, a large attachment. In the fake tests the
 * FakeProcesses must be declared before the environment and the launched process, since both
 * depend on it until they are destroyed.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <set>

#include "device/host/ExtensionProcess.h"
#include "platform/foundation/Environment.h"

namespace device {
namespace {

using platform::Channel;
using platform::Message;
using platform::ProcessExit;
using platform::ReceiveResult;

// An upper limit in seconds, not a delay: a receive returns as soon as its message arrives, so a
// generous value only costs time when something has gone wrong.
constexpr double kPatience = 30;

// The system's sockets, `processes` for the children, and a clock that stands still: every wait
// these tests make is answered by the fake or by bytes already sent.
struct FakeEnvironment {
  // The environment stores the address of this object's own clock, so a copied FakeEnvironment
  // would still point at the clock of the original. It also points at `processes`, which has to
  // outlive it.
  explicit FakeEnvironment(platform::ProcessCalls& processes)
      : environment{&platform::FileSystem::real(),   &clock,
                    &platform::UUIDSource::system(), &processes,
                    &platform::SocketCalls::real(),  "/nonexistent/device"} {}

  platform::ManualClock clock;
  platform::Environment environment;
};

// The system's own calls, for the real echo extension.
platform::Environment systemEnvironment() {
  return platform::Environment{&platform::FileSystem::real(),   &platform::Clock::system(),
                               &platform::UUIDSource::system(), &platform::ProcessCalls::real(),
                               &platform::SocketCalls::real(),  "/nonexistent/device"};
}

// Stands in for the child: the test's script speaks for the extension on its end of the channel,
// and the child "ends" when it hears a message named in `endsOn`, when killed, or when the test
// says so. Single-threaded; socket buffers hold what either side says before the other listens.
class FakeProcesses final : public platform::ProcessCalls {
 public:
  int spawn(const platform::SpawnRequest& request) override {
    // Recorded before the failure check, so a start that is refused still leaves its request to
    // inspect.
    spawned.push_back(request);
    // A negative answer is a negated errno, as in -ENOENT. No channel is made then, and `child`
    // stays null.
    if (spawnAnswer < 0) return spawnAnswer;
    platform::ChannelOptions options;
    options.sockets = &platform::SocketCalls::real();
    options.clock = &platform::Clock::system();
    // A duplicate gives the fake a descriptor of its own, so the child's end stays open even after
    // the launcher closes the one it passed.
    child = std::make_unique<Channel>(::fcntl(request.passFd, F_DUPFD_CLOEXEC, 0), options);
    // The script runs before spawn returns. A hello it sends is therefore already in the socket
    // buffer when launch starts to read, which is why a handshake timeout of zero can still
    // succeed.
    if (script) script(*child);
    return spawnAnswer;
  }

  // Does not sleep. It notes the timeout, reads what the child has been sent, and answers from
  // `ended`, so a "terminate" sent just before the wait takes effect within that same wait.
  std::optional<ProcessExit> wait(int pid, std::optional<double> timeoutSeconds) override {
    EXPECT_EQ(pid, spawnAnswer);
    waits.push_back(timeoutSeconds);
    listen();
    if (ended) return ended;
    // No timeout means waiting without limit. A real wait would hang here, so the fake fails the
    // test and returns a default exit to let it finish.
    if (!timeoutSeconds) {
      ADD_FAILURE() << "waiting forever for a child that never ends";
      return ProcessExit{};
    }
    return std::nullopt;
  }

  // Only SIGKILL ends the fake child; another signal is just recorded. An end that was already set
  // stays, so killing a crashed child does not rewrite how it died.
  int kill(int, int signal) override {
    signals.push_back(signal);
    if (signal == SIGKILL && !ended) ended = ProcessExit::signaled(SIGKILL);
    return 0;
  }

  int currentProcessId() override { return 1; }
  std::optional<std::filesystem::path> currentExecutable() override { return self; }
  bool isExecutableFile(const std::filesystem::path& path) override {
    return executables.count(path) > 0;
  }

  // Everything the child has been sent so far.
  void listen() {
    // Takes messages with a zero timeout until none is waiting. After a failed spawn there is no
    // child, and the loop does not run.
    while (child) {
      ReceiveResult result = child->receive(0.0);
      if (!result.hasMessage()) break;
      const std::string type(result.message.type());
      heard.push_back(type);
      // The first ending message decides the exit status. Later ones are still added to `heard`.
      if (!ended && endsOn.count(type)) ended = endsOn.at(type);
    }
  }

  std::function<void(Channel&)> script;
  int spawnAnswer = 4242;
  // Maps a message type to the status the child ends with on hearing it. Left empty, the child
  // ignores requests and has to be killed.
  std::map<std::string, ProcessExit> endsOn;
  // May be set by the test to stand for a child that is already dead. It is not cleared when
  // reported, so repeated collection shows up in `waits`, not here.
  std::optional<ProcessExit> ended;
  std::optional<std::filesystem::path> self;
  std::set<std::filesystem::path> executables;

  std::unique_ptr<Channel> child;
  std::vector<platform::SpawnRequest> spawned;
  std::vector<std::optional<double>> waits;
  std::vector<int> signals;
  std::vector<std::string> heard;
};

// Protocol 1 is what launch accepts in these tests, and 2 is what it refuses. The pid matches the
// default `spawnAnswer`.
Message hello(int protocol = 1) {
  return Message("hello",
                 {{"protocol", protocol}, {"principalClass", "FakeSession"}, {"pid", 4242}});
}

// Keeps only the message types, in order; headers and attachments are dropped.
std::vector<std::string> contentsOf(const std::vector<Message>& messages) {
  std::vector<std::string> types;
  for (const auto& m : messages) types.emplace_back(m.type());
  return types;
}

TEST(ExtensionProcessTest, LaunchSucceedsOnlyWithAGreetingAndCollectsAChildThatFailed) {
  struct Case {
    std::string name;
    std::function<void(Channel&)> script;
    std::map<std::string, ProcessExit> endsOn;
    std::optional<ProcessExit> endedAtStart;
    int spawnAnswer;
    std::vector<std::string> errorParts;  // empty: launched
    std::vector<int> signals;
  };
  // A refused child exits with 1 and one asked to terminate exits with 0, so the "(exit code 1)"
  // expected in the error shows which message ended it.
  const auto refusedEndsIt = std::map<std::string, ProcessExit>{
      {"refused", ProcessExit::exited(1)}, {"terminate", ProcessExit::exited(0)}};
  const std::vector<Case> cases = {
      {"greets", [](Channel& c) { c.send(hello()); }, refusedEndsIt, {}, 4242, {}, {}},
      {"speaks another protocol",
       [](Channel& c) { c.send(hello(2)); },
       refusedEndsIt,
       {},
       4242,
       {"Fake did not start", "refused: protocol 2 is not supported", "(exit code 1)"},
       {}},
      {"leaves without a hello",
       [](Channel& c) { c.shutdown(); },
       {},
       ProcessExit::exited(3),
       4242,
       {"without a hello", "(exit code 3)"},
       {}},
      {"says nothing", nullptr, {}, {}, 4242, {"no hello in time", "(signal 9)"}, {SIGKILL}},
      {"cannot be started",
       nullptr,
       {},
       {},
       -ENOENT,
       {"cannot start /opt/ext/Fake", "No such file or directory"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeProcesses processes;
    processes.script = c.script;
    processes.endsOn = c.endsOn;
    processes.ended = c.endedAtStart;
    processes.spawnAnswer = c.spawnAnswer;
    FakeEnvironment fake(processes);
    ExtensionLaunchOptions options;
    // Greetings are buffered during spawn, so zero is enough for them, and the silent child runs
    // out of time at once. That case then goes through the kill: SIGKILL sets `ended`, the wait
    // returns it, and the error carries "(signal 9)".
    options.handshakeTimeoutSeconds = 0;

    std::string error;
    auto process = ExtensionProcess::launch(fake.environment, "/opt/ext/Fake", &error, options);

    ASSERT_EQ(processes.spawned.size(), 1u);
    EXPECT_EQ(processes.spawned[0].program, "/opt/ext/Fake");
    // The child finds its channel at descriptor 3, right after the standard streams, whatever
    // number the descriptor had in the host.
    EXPECT_EQ(processes.spawned[0].arguments, (std::vector<std::string>{"--channel-fd", "3"}));
    if (c.errorParts.empty()) {
      ASSERT_NE(process, nullptr) << error;
      EXPECT_EQ(process->principalClass(), "FakeSession");
      EXPECT_EQ(process->pid(), 4242);
      // The fake reads its end only when asked, so the welcome that launch sent has to be pulled
      // in before `heard` is compared.
      processes.listen();
      EXPECT_EQ(processes.heard, (std::vector<std::string>{"welcome"}));
    } else {
      EXPECT_EQ(process, nullptr);
      // The fake gives out a child's end only through wait, so an exit code or signal in the error
      // also shows that launch collected the child.
      for (const auto& part : c.errorParts) {
        EXPECT_NE(error.find(part), std::string::npos) << error;
      }
      if (c.spawnAnswer > 0) {
        EXPECT_TRUE(processes.ended.has_value()) << "the child is collected";
      }
    }
    EXPECT_EQ(processes.signals, c.signals);
  }
}

TEST(ExtensionProcessTest, TerminateAsksThenWaitsThenKills) {
  struct Case {
    std::string name;
    std::map<std::string, ProcessExit> endsOn;
    std::optional<ProcessExit> endedBefore;
    ProcessExit expected;
    std::vector<std::optional<double>> waits;
    std::vector<int> signals;
    std::vector<std::string> heard;
  };
  // The expected waits trace the stages. 0.0 is a look at whether the child has already ended, 2.5
  // is the grace period after "terminate", and an empty timeout is the unlimited wait after
  // SIGKILL. A child found dead at the first look is neither asked nor killed.
  const std::vector<Case> cases = {
      {"ends when asked",
       {{"terminate", ProcessExit::exited(0)}},
       {},
       ProcessExit::exited(0),
       {0.0, 2.5},
       {},
       {"welcome", "terminate"}},
      {"ignores the request",
       {},
       {},
       ProcessExit::signaled(SIGKILL),
       {0.0, 2.5, std::nullopt},
       {SIGKILL},
       {"welcome", "terminate"}},
      {"already crashed",
       {},
       ProcessExit::signaled(SIGSEGV),
       ProcessExit::signaled(SIGSEGV),
       {0.0},
       {},
       {"welcome"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeProcesses processes;
    processes.script = [](Channel& child) { child.send(hello()); };
    processes.endsOn = c.endsOn;
    FakeEnvironment fake(processes);
    ExtensionLaunchOptions options;
    options.terminateGraceSeconds = 2.5;
    std::string error;
    auto process = ExtensionProcess::launch(fake.environment, "/opt/ext/Fake", &error, options);
    ASSERT_NE(process, nullptr) << error;
    // Set only after launch, because the child has to get through the handshake alive before it
    // can be found crashed.
    processes.ended = c.endedBefore;

    EXPECT_EQ(process->terminate(), c.expected);
    // The repeated calls must answer from the remembered status. Once a real child has been
    // collected its pid may belong to another process, so waiting or signalling again would be
    // wrong.
    EXPECT_EQ(process->terminate(), c.expected) << "asked twice";
    EXPECT_EQ(process->exitStatus(), c.expected);
    EXPECT_EQ(processes.waits, c.waits) << "a child is collected once";
    EXPECT_EQ(processes.signals, c.signals);
    // Catches anything sent after the last wait, so the crashed case also proves that no
    // "terminate" followed.
    processes.listen();
    EXPECT_EQ(processes.heard, c.heard);
  }
}

TEST(ExtensionProcessTest, DroppingTheProcessStopsAndCollectsTheChild) {
  FakeProcesses processes;
  processes.script = [](Channel& child) { child.send(hello()); };
  FakeEnvironment fake(processes);
  std::string error;
  auto process = ExtensionProcess::launch(fake.environment, "/opt/ext/Fake", &error);
  ASSERT_NE(process, nullptr) << error;

  // With `endsOn` empty the child ignores a request to end, so destroying the process has to go as
  // far as the kill and the unlimited wait.
  process.reset();
  EXPECT_EQ(processes.ended, ProcessExit::signaled(SIGKILL));
  EXPECT_EQ(processes.waits.back(), std::nullopt) << "collected after the kill";
}

TEST(ExtensionProcessTest, RequestPassesOnEverythingElseInOrderUntilTimeOrTheReply) {
  FakeProcesses processes;
  processes.script = [](Channel& child) {
    child.send(hello());
    child.send(Message("keyboardHeight", {{"points", 260}}));
    child.send(Message("haptic"));
    child.send(Message("late", {{"replyTo", 999}}));
  };
  FakeEnvironment fake(processes);
  std::string error;
  auto process = ExtensionProcess::launch(fake.environment, "/opt/ext/Fake", &error);
  ASSERT_NE(process, nullptr) << error;

  std::vector<Message> others;
  // Launch consumed the hello, leaving three messages in the buffer. "late" answers id 999, which
  // is not this request's, so it is passed on like the others. With nothing left and no time
  // allowed, the result is a timeout.
  const ReceiveResult result = process->request(Message("textDidChange"), 0.0,
                                                [&](const Message& m) { others.push_back(m); });
  EXPECT_EQ(result.status, ReceiveResult::Status::timeout);
  EXPECT_EQ(contentsOf(others), (std::vector<std::string>{"keyboardHeight", "haptic", "late"}));

  // The request went out with an id of its own.
  ASSERT_NE(processes.child, nullptr);
  ReceiveResult sent = processes.child->receive(kPatience);  // welcome
  sent = processes.child->receive(kPatience);
  EXPECT_EQ(sent.message.type(), "textDidChange");
  // The message was built without an id, so request must have added the one that a reply would
  // name.
  EXPECT_TRUE(sent.message.id().has_value());
}

TEST(ExtensionProcessTest, LocatePrefersTheDevicesOwnDirectoryThenTheBuildsAndOnlyPlainNames) {
  struct Case {
    std::string name;
    std::string asked;
    std::set<std::filesystem::path> executables;
    std::optional<std::filesystem::path> found;
  };
  // The rejected names list as executable the very path that joining would produce: joining an
  // empty name gives "/opt/tandrel/bin/", and joining an absolute path gives that path itself.
  // Only a check on the name can turn them down, not a missing file.
  const std::vector<Case> cases = {
      {"beside the device wins",
       "TandrelKeyboard",
       {"/opt/tandrel/bin/TandrelKeyboard", "/build/extensions/TandrelKeyboard"},
       "/opt/tandrel/bin/TandrelKeyboard"},
      {"else the build's directory",
       "TandrelKeyboard",
       {"/build/extensions/TandrelKeyboard"},
       "/build/extensions/TandrelKeyboard"},
      {"neither", "TandrelKeyboard", {"/build/extensions/TandrelWidget"}, std::nullopt},
      {"a path is not a name",
       "../bin/TandrelKeyboard",
       {"/opt/tandrel/bin/TandrelKeyboard", "/opt/tandrel/bin/../bin/TandrelKeyboard"},
       std::nullopt},
      {"an absolute path is not a name",
       "/opt/tandrel/bin/TandrelKeyboard",
       {"/opt/tandrel/bin/TandrelKeyboard"},
       std::nullopt},
      {"parent directory", "..", {"/opt/tandrel/bin/.."}, std::nullopt},
      {"empty", "", {"/opt/tandrel/bin/"}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeProcesses processes;
    processes.self = "/opt/tandrel/bin/tandrel-device";
    processes.executables = c.executables;
    EXPECT_EQ(ExtensionProcess::locate(c.asked, processes, "/build/extensions"), c.found);
  }
}

// The real echo extension, started as a child process.
class EchoExtensionTest : public ::testing::Test {
 protected:
  // Returns null after recording the reason, so callers assert on the result before using it.
  static std::unique_ptr<ExtensionProcess> launchEcho() {
    std::string error;
    auto process = ExtensionProcess::launch(systemEnvironment(), ECHO_EXTENSION_PATH, &error);
    EXPECT_NE(process, nullptr) << error;
    return process;
  }

  static void expectEchoWorks(ExtensionProcess& process) {
    const ReceiveResult reply =
        process.request(Message("echo", {{"word", "still here"}}), kPatience, nullptr);
    ASSERT_EQ(reply.status, ReceiveResult::Status::message) << reply.error;
    EXPECT_EQ(reply.message.header().value("word", ""), "still here");
  }
};

TEST_F(EchoExtensionTest, EchoesAMegabyteAttachmentByteForByte) {
  auto process = launchEcho();
  ASSERT_NE(process, nullptr);
  EXPECT_EQ(process->principalClass(), "EchoSession");
  std::string image(1 << 20, '\0');
  // Makes each byte depend on its position: 0, 16, 32, 49 and so on, repeating every 2048 bytes.
  // Zeros and values above 127 occur too, so text handling or a small shift would show.
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>((i * 131) >> 3);

  const ReceiveResult reply = process->request(
      Message("echo", {{"format", "png"}, {"scale", 3}}, image), kPatience, nullptr);

  ASSERT_EQ(reply.status, ReceiveResult::Status::message) << reply.error;
  EXPECT_EQ(reply.message.type(), "echoed");
  EXPECT_EQ(reply.message.header().value("format", ""), "png");
  EXPECT_EQ(reply.message.header().value("scale", 0), 3);
  EXPECT_EQ(reply.message.attachment().size(), image.size());
  // Compared inside EXPECT_TRUE so that a mismatch does not print a megabyte of binary data.
  EXPECT_TRUE(reply.message.attachment() == image) << "attachment bytes differ";
  EXPECT_EQ(process->terminate(), ProcessExit::exited(0));
}

TEST_F(EchoExtensionTest, RequestHandsMessagesThatCameFirstToOnOtherInOrder) {
  auto process = launchEcho();
  ASSERT_NE(process, nullptr);
  // Answers to messages sent earlier, without an id, arrive before the reply that is waited for.
  ASSERT_TRUE(process->send(Message("echo", {{"n", 1}})));
  ASSERT_TRUE(process->send(Message("echo", {{"n", 2}})));

  std::vector<int> others;
  const ReceiveResult reply =
      process->request(Message("echo", {{"n", 3}}), kPatience, [&](const Message& m) {
        others.push_back(m.header().value("n", 0));
        // A plain send adds no id, so its echo names no request. That is how request tells these
        // two from the answer to n = 3.
        EXPECT_EQ(m.replyTo(), std::nullopt);
      });

  ASSERT_EQ(reply.status, ReceiveResult::Status::message) << reply.error;
  EXPECT_EQ(reply.message.header().value("n", 0), 3);
  EXPECT_EQ(others, (std::vector<int>{1, 2}));
  EXPECT_EQ(process->receive(0.0).status, ReceiveResult::Status::timeout) << "nothing left over";
}

TEST_F(EchoExtensionTest, TimersRunOnTheExtensionsMainRunLoop) {
  auto process = launchEcho();
  ASSERT_NE(process, nullptr);
  ASSERT_TRUE(process->send(Message("timer", {{"after", 0.05}, {"token", "t-1"}})));

  // Nothing more is sent after the timer request, so the message can arrive only if the
  // extension's loop keeps running timers while its channel is idle.
  const ReceiveResult fired = process->receive(kPatience);
  ASSERT_EQ(fired.status, ReceiveResult::Status::message) << fired.error;
  EXPECT_EQ(fired.message.type(), "timerFired");
  EXPECT_EQ(fired.message.header().value("token", ""), "t-1");
}

TEST_F(EchoExtensionTest, TheChildHoldsOnlyItsChannelAndTheStandardStreams) {
  // A descriptor the device opened without close-on-exec must still stay out of the child.
  int leaky[2];
  ASSERT_EQ(::pipe(leaky), 0);
  // The pipe has to be open while the child is spawned, since that is when descriptors are
  // inherited. Both ends are closed before the assertion so that a failed launch does not leave
  // them open.
  auto process = launchEcho();
  ::close(leaky[0]);
  ::close(leaky[1]);
  ASSERT_NE(process, nullptr);

  const ReceiveResult reply = process->request(Message("descriptors"), kPatience, nullptr);
  ASSERT_EQ(reply.status, ReceiveResult::Status::message) << reply.error;
  EXPECT_EQ(reply.message.header().value("open", std::vector<int>{}),
            (std::vector<int>{0, 1, 2, 3}));
}

TEST_F(EchoExtensionTest, ACrashIsReportedAsASignalAndTheHostCarriesOn) {
  auto crashing = launchEcho();
  ASSERT_NE(crashing, nullptr);
  ASSERT_TRUE(crashing->send(Message("crash")));

  // The child's end of the channel closes when it dies, which the host sees as end of stream. The
  // exit status can become available slightly later, hence the patient wait that follows.
  EXPECT_EQ(crashing->receive(kPatience).status, ReceiveResult::Status::endOfStream);
  const auto ended = crashing->exitStatus(kPatience);
  ASSERT_TRUE(ended.has_value());
  EXPECT_EQ(*ended, ProcessExit::signaled(SIGABRT));
  EXPECT_EQ(ended->description(), "signal " + std::to_string(SIGABRT));
  // Writing to the dead child fails quietly instead of ending the host with SIGPIPE.
  EXPECT_FALSE(crashing->send(Message("echo", nullptr, std::string(1 << 20, 'x'))));
  // The crash was already collected, so terminate reports SIGABRT again instead of a status of its
  // own.
  EXPECT_EQ(crashing->terminate(), ProcessExit::signaled(SIGABRT));

  auto next = launchEcho();
  ASSERT_NE(next, nullptr);
  expectEchoWorks(*next);
}

TEST_F(EchoExtensionTest, EndsWithStatusZeroWhenLetGo) {
  struct Case {
    std::string name;
    std::function<std::optional<ProcessExit>(ExtensionProcess&)> letGo;
  };
  const std::vector<Case> cases = {
      {"terminate", [](ExtensionProcess& p) { return p.terminate(); }},
      {"the device closes the channel",
       [](ExtensionProcess& p) {
         // No "terminate" is sent on this path. The extension has to take the end of its channel
         // as the signal to finish, and still exit with zero.
         p.channel().shutdown();
         return p.exitStatus(kPatience);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto process = launchEcho();
    ASSERT_NE(process, nullptr);
    expectEchoWorks(*process);
    EXPECT_EQ(c.letGo(*process), ProcessExit::exited(0));
  }
}

// The real counterpart of the scripted -ENOENT case: the failure must come back from launch
// itself, with the system's reason in the error.
TEST_F(EchoExtensionTest, AnExecutableThatIsNotThereIsNotStarted) {
  std::string error;
  auto process = ExtensionProcess::launch(systemEnvironment(),
                                          std::string(ECHO_EXTENSION_PATH) + ".missing", &error);
  EXPECT_EQ(process, nullptr);
  EXPECT_NE(error.find("cannot start"), std::string::npos) << error;
  EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
}

}  // namespace
}  // namespace device
