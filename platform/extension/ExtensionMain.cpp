#include "platform/extension/ExtensionMain.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <memory>
#include <thread>

#include "platform/extension/Channel.h"
#include "platform/extension/Handshake.h"
#include "platform/foundation/LongRunningHeap.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/RunLoop.h"

namespace platform {
namespace {

constexpr std::string_view kChannelOption = "--channel-fd";

int usage(const std::string& program) {
  std::cerr << "usage: " << program << " " << kChannelOption << " N\n"
            << "  The device starts this extension and passes its end of the channel as "
               "descriptor N.\n";
  return 2;
}

// On a driven clock, moves the loop to the moment asked for, running what falls due on the way,
// and answers only then, so the host has everything that work sent before it hears back.
void advanceDrivenClock(const Message& message, Channel& channel, RunLoop& loop) {
  const auto seconds = message.header().find("seconds");
  const bool valid = seconds != message.header().end() && seconds->is_number() &&
                     std::isfinite(seconds->get<double>()) && seconds->get<double>() >= 0;
  if (!valid) {
    channel.send(Message::replyTo(message, "error",
                                  {{"reason", "advanceClock needs seconds, zero or more"}}));
    return;
  }
  loop.advance(seconds->get<double>());
  channel.send(
      Message::replyTo(message, "clockAdvanced", {{"now", loop.now().sinceReferenceDate}}));
}

// A loop on a clock of its own starting at `start`. Never destroyed, like the environment's own
// main loop: timers may still reach it while the process exits.
RunLoop& drivenLoop(Date start) {
  struct Driven {
    explicit Driven(Date at) : clock(at), loop(clock) {}
    ManualClock clock;
    RunLoop loop;
  };
  static auto* kept = new std::vector<std::unique_ptr<Driven>>();
  kept->push_back(std::make_unique<Driven>(start));
  return kept->back()->loop;
}

// Reads messages on its own thread and hands each to the session on the main run loop, so the
// session sees them in order and on the same thread as its timers. The next message is read only
// once the loop is idle again: what a message set off, background work handing its result back
// included, is over before the host's next step, so a reply always follows every effect of the
// messages before it.
std::string pumpMessages(Channel& channel, ExtensionSession& session, RunLoop& loop,
                         bool clockDriven) {
  std::string failure;
  std::atomic<bool> loopEnded{false};
  const auto settle = [&] {
    while (!loop.waitUntilIdle(std::chrono::milliseconds(50))) {
      if (loopEnded.load()) return;
    }
  };
  std::thread reader([&] {
    for (;;) {
      ReceiveResult result = channel.receive(std::nullopt);
      if (result.hasMessage() && clockDriven && result.message.type() == "advanceClock") {
        loop.post([&channel, &loop, message = std::move(result.message)] {
          advanceDrivenClock(message, channel, loop);
        });
        settle();
        continue;
      }
      // Answered from the loop, which has run everything before it by then: the host learns that
      // all a message set off has been sent without asking for anything costly.
      if (result.hasMessage() && result.message.type() == "sync") {
        loop.post([&channel, message = std::move(result.message)] {
          channel.send(Message::replyTo(message, "synced"));
        });
        settle();
        continue;
      }
      if (result.hasMessage() && result.message.type() != "terminate") {
        loop.post([&session, &channel, message = std::move(result.message)] {
          session.receive(message, channel);
        });
        settle();
        continue;
      }
      if (result.status == ReceiveResult::Status::error) failure = result.error;
      // Posted rather than called, so messages that came before it are handled first.
      loop.post([&loop] { loop.stop(); });
      return;
    }
  });
  loop.run();
  loopEnded.store(true);
  // The session may have stopped the loop itself; the reader must be gone before the channel.
  channel.shutdown();
  reader.join();
  return failure;
}

}  // namespace

std::optional<int> channelFdFromArguments(const std::vector<std::string>& arguments) {
  if (arguments.size() != 2 || arguments[0] != kChannelOption) return std::nullopt;
  const std::string& text = arguments[1];
  int fd = -1;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, fd);
  if (text.empty() || error != std::errc{} || stop != end || fd < 0) return std::nullopt;
  return fd;
}

std::optional<std::string> principalClassFromInfoPlist(std::string_view infoPlist) {
  const auto plist = PropertyList::parse(infoPlist);
  const PropertyList* extension = plist ? plist->find("NSExtension") : nullptr;
  const PropertyList* principal =
      extension ? extension->find("NSExtensionPrincipalClass") : nullptr;
  const std::string* name = principal ? principal->asString() : nullptr;
  if (name == nullptr || name->empty()) return std::nullopt;
  return *name;
}

int extensionMain(int argc, char** argv, std::string_view infoPlist,
                  const Environment& environment) {
  return extensionMain(argc, argv, infoPlist, environment, PrincipalClassRegistry::shared());
}

int extensionMain(int argc, char** argv, std::string_view infoPlist, const Environment& environment,
                  const PrincipalClassRegistry& registry) {
  // An extension lives as long as the device shows it.
  LongRunningHeap::giveBackLargeBuffers();
  // Before any thread starts: the message reader and the session read it.
  const Environment::Scope installed(environment);
  const std::string program =
      argc > 0 ? std::filesystem::path(argv[0]).filename().string() : "extension";
  const auto fd =
      channelFdFromArguments(std::vector<std::string>(argv + std::min(argc, 1), argv + argc));
  if (!fd) return usage(program);

  const auto principal = principalClassFromInfoPlist(infoPlist);
  if (!principal) {
    std::cerr << program
              << ": the property list names no NSExtensionPrincipalClass in its NSExtension "
                 "dictionary\n";
    return 1;
  }
  if (!registry.contains(*principal)) {
    std::cerr << program << ": no principal class named " << *principal << " is registered\n";
    return 1;
  }

  ChannelOptions channelOptions;
  channelOptions.sockets = environment.sockets;
  channelOptions.clock = environment.clock;
  Channel channel(*fd, channelOptions);
  std::optional<double> drivenClock;
  if (auto problem = Handshake::greetHost(
          channel, *principal, environment.processes->currentProcessId(), &drivenClock)) {
    std::cerr << program << ": " << *problem << "\n";
    return 1;
  }
  // The main loop only for this run, on the host's time.
  struct DrivenMain {
    explicit DrivenMain(std::optional<double> start) : installed(start.has_value()) {
      if (installed) RunLoop::setMain(&drivenLoop(Date{*start}));
    }
    ~DrivenMain() {
      if (installed) RunLoop::setMain(nullptr);
    }
    DrivenMain(const DrivenMain&) = delete;
    DrivenMain& operator=(const DrivenMain&) = delete;
    const bool installed;
  } drivenMain(drivenClock);
  std::unique_ptr<ExtensionSession> session = registry.create(*principal);
  if (!session) {
    std::cerr << program << ": the principal class " << *principal << " could not be created\n";
    return 1;
  }

  const std::string failure =
      pumpMessages(channel, *session, RunLoop::main(), drivenClock.has_value());
  session.reset();
  if (!failure.empty()) {
    std::cerr << program << ": the channel to the host failed: " << failure << "\n";
    return 1;
  }
  return 0;
}

}  // namespace platform
