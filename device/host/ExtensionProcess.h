#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/extension/Channel.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/ProcessCalls.h"
#include "platform/foundation/ProcessExit.h"

namespace device {

struct ExtensionLaunchOptions {
  double handshakeTimeoutSeconds = 10;
  // How long `terminate` lets the extension end on its own before killing it.
  double terminateGraceSeconds = 2;
  // "NAME=value" entries added to the device's own environment for the extension.
  std::vector<std::string> extraEnvironment;
  // When set, the extension's main run loop starts at this moment (seconds since the reference
  // date) and moves only when the device advances it (see platform::Handshake); otherwise it runs
  // on the wall clock.
  std::optional<double> drivenClock;
};

// An extension executable running as the device's child, and the channel to it.
//
// The child gets its end of a socket pair as descriptor 3 (`--channel-fd 3`) and no other
// descriptor of the device's. Once it has greeted the device (see platform::Handshake) the device
// talks to it through `send`, `receive` and `request`. If it crashes, the channel ends and
// `exitStatus` tells how, so the device can say so and carry on.
//
// Executables are found by `locate`: first beside the running tandrel-device (an installed
// device keeps its extensions next to it), then in the directory the build puts extensions in
// (the TANDREL_EXTENSIONS_DIR CMake setting, by default <build>/extensions).
class ExtensionProcess {
 public:
  using MessageHandler = std::function<void(const platform::Message&)>;

  // Starts `executable` through the environment's process and socket calls and waits for its
  // hello, timed by its clock. Null, with `*error` saying why (and how the child ended, when it
  // was started), if it cannot be started or does not complete the handshake; such a child is
  // stopped and collected before this returns.
  static std::unique_ptr<ExtensionProcess> launch(const platform::Environment& environment,
                                                  const std::filesystem::path& executable,
                                                  std::string* error,
                                                  const ExtensionLaunchOptions& options = {});

  // The executable called `name`, beside the running executable or else in `buildDirectory`
  // (the build's extensions directory when not given). Nothing when neither holds an executable
  // file of that name, or when `name` is not a plain file name (empty, ".", "..", or holding a
  // "/").
  static std::optional<std::filesystem::path> locate(std::string_view name,
                                                     platform::ProcessCalls& processes);
  static std::optional<std::filesystem::path> locate(std::string_view name,
                                                     platform::ProcessCalls& processes,
                                                     const std::filesystem::path& buildDirectory);
  // TANDREL_EXTENSIONS_DIR as it was when the device was built.
  static std::filesystem::path buildExtensionsDirectory();

  ExtensionProcess(const ExtensionProcess&) = delete;
  ExtensionProcess& operator=(const ExtensionProcess&) = delete;
  // Terminates the child if it has not ended yet.
  ~ExtensionProcess();

  int pid() const { return pid_; }
  // The principal class the extension named in its hello.
  const std::string& principalClass() const { return principalClass_; }

  // Safe from several threads at once.
  bool send(const platform::Message& message);
  // With `wakeFd`, input there ends the wait early, answered as a timeout (see Channel::receive).
  platform::ReceiveResult receive(std::optional<double> timeoutSeconds,
                                  std::optional<int> wakeFd = std::nullopt);
  // Sends `message` with a fresh "id" and waits up to `timeoutSeconds` for the message whose
  // "replyTo" matches it. Every other message that comes first goes to `onOther`, in the order it
  // came. Answers the reply, or the timeout, end of stream or error that came instead.
  platform::ReceiveResult request(platform::Message message, double timeoutSeconds,
                                  const MessageHandler& onOther);

  // Sends "terminate", gives the child the grace period to end, then kills it. Answers how it
  // ended; once it has ended, answers that without sending anything.
  platform::ProcessExit terminate();
  // How the child ended, waiting up to `timeoutSeconds` for it (0 only looks); nothing while it
  // still runs.
  std::optional<platform::ProcessExit> exitStatus(double timeoutSeconds = 0);

  platform::Channel& channel() { return *channel_; }

 private:
  ExtensionProcess(std::unique_ptr<platform::Channel> channel, platform::ProcessCalls& processes,
                   const platform::Clock& clock, int pid, double graceSeconds);
  std::optional<platform::ProcessExit> waitForExit(std::optional<double> timeoutSeconds);

  std::unique_ptr<platform::Channel> channel_;
  platform::ProcessCalls& processes_;
  const platform::Clock& clock_;
  const int pid_;
  const double graceSeconds_;
  std::string principalClass_;
  std::atomic<std::int64_t> nextId_{1};

  std::mutex exitMutex_;
  std::optional<platform::ProcessExit> exit_;
};

}  // namespace device
