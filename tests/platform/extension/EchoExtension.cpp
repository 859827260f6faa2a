// A tiny extension for the extension runtime's tests: it answers what the host sends, so a test
// can see the channel, the handshake and the run loop work in a real child process.
#include <fcntl.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "EchoExtensionInfoPlist.h"
#include "platform/extension/ExtensionMain.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"

namespace {

// The descriptors open in this process (the listing's own descriptor is closed by then).
std::vector<int> openDescriptors() {
  std::vector<int> listed;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    listed.push_back(std::stoi(entry.path().filename().string()));
  }
  std::vector<int> open;
  for (int fd : listed) {
    if (::fcntl(fd, F_GETFD) != -1) open.push_back(fd);
  }
  return open;
}

// "echo": answers "echoed" with the same fields and attachment (and "replyTo" for an "id").
// "timer": after "after" seconds on the main run loop, sends "timerFired" with the same "token".
// "descriptors": answers with the descriptors it holds open.
// "crash": aborts.
class EchoSession final : public platform::ExtensionSession {
 public:
  void receive(const platform::Message& message, platform::Channel& channel) override {
    const auto& header = message.header();
    if (message.type() == "echo") {
      platform::Message reply =
          platform::Message::replyTo(message, "echoed", header, message.attachment());
      reply.header().erase("id");
      channel.send(reply);
    } else if (message.type() == "timer") {
      const auto after = header.find("after");
      const double seconds = after != header.end() && after->is_number() ? after->get<double>() : 0;
      const auto token = header.find("token");
      nlohmann::json tokenValue = token != header.end() ? *token : nlohmann::json();
      platform::Timer::scheduled(
          platform::RunLoop::main(), seconds, false, [&channel, tokenValue](platform::Timer&) {
            channel.send(platform::Message("timerFired", {{"token", tokenValue}}));
          });
    } else if (message.type() == "descriptors") {
      channel.send(
          platform::Message::replyTo(message, "descriptors", {{"open", openDescriptors()}}));
    } else if (message.type() == "crash") {
      std::abort();
    } else {
      channel.send(platform::Message::replyTo(message, "unknown", {{"received", message.type()}}));
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  platform::PrincipalClassRegistry::shared().add<EchoSession>("EchoSession");
  return platform::extensionMain(argc, argv, EchoExtensionInfoPlist(),
                                 platform::Environment::live());
}
