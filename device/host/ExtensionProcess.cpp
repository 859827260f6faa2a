/*
 * Runs an extension as a child process and talks to it over a socket pair. `launch` makes the
 * pair, starts the child and returns an object only after the handshake has been accepted; from
 * then on `send`, `receive` and `request` share the one channel. Every question about the child's
 * end goes through `waitForExit`, which remembers the status under a lock. That is why `terminate`
 * can be called again, as the destructor does.
 */
#include "device/host/ExtensionProcess.h"

#include <signal.h>

#include <algorithm>
#include <system_error>

#include "platform/extension/Handshake.h"

#ifndef TANDREL_EXTENSIONS_DIR
// Empty means that no build directory is known, and `locate` then leaves that candidate out.
#define TANDREL_EXTENSIONS_DIR ""
#endif

namespace device {
namespace {

// Keeps a name from leading out of the directories it is joined to: "a/b" and ".." are refused.
// The length 2 is given because the set holds a NUL, at which a plain literal would end.
bool isPlainFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

// The calls report failure as a negative errno, so the sign is turned back first: -2 gives the
// message for 2, ENOENT.
std::string describe(int negatedErrno) {
  return std::generic_category().message(-negatedErrno);
}

}  // namespace

ExtensionProcess::ExtensionProcess(std::unique_ptr<platform::Channel> channel,
                                   platform::ProcessCalls& processes, const platform::Clock& clock,
                                   int pid, double graceSeconds)
    : channel_(std::move(channel)),
      processes_(processes),
      clock_(clock),
      pid_(pid),
      graceSeconds_(graceSeconds) {}

ExtensionProcess::~ExtensionProcess() {
  // A child nobody collects would stay behind as a zombie for as long as the device runs.
  terminate();
}

std::unique_ptr<ExtensionProcess> ExtensionProcess::launch(const platform::Environment& environment,
                                                           const std::filesystem::path& executable,
                                                           std::string* error,
                                                           const ExtensionLaunchOptions& options) {
  platform::ProcessCalls& processes = *environment.processes;
  platform::SocketCalls& sockets = *environment.sockets;
  const platform::Clock& clock = *environment.clock;
  const std::string name = executable.filename().string();
  // Sets the message if the caller wanted one and returns null, so each failure below is a single
  // return.
  auto fail = [&](std::string message) {
    if (error) *error = std::move(message);
    return nullptr;
  };

  int fds[2];
  if (const int rc = sockets.socketPair(fds); rc < 0) {
    return fail("cannot make a channel for " + name + ": " + describe(rc));
  }
  platform::ChannelOptions channelOptions;
  channelOptions.sockets = &sockets;
  channelOptions.clock = &clock;
  auto channel = std::make_unique<platform::Channel>(fds[0], channelOptions);

  platform::SpawnRequest request;
  request.program = executable;
  // The child is told the fixed number of the passed descriptor, not `fds[1]`, which is this
  // process's number for it.
  request.arguments = {"--channel-fd", std::to_string(platform::SpawnRequest::kPassedDescriptor)};
  request.extraEnvironment = options.extraEnvironment;
  request.passFd = fds[1];
  const int pid = processes.spawn(request);
  // Only the child may hold that end: a copy here would keep the stream open after it died.
  sockets.close(fds[1]);
  if (pid < 0) return fail("cannot start " + executable.string() + ": " + describe(pid));

  // The child gets its owner before the handshake, so every way out from here on ends and collects
  // it.
  std::unique_ptr<ExtensionProcess> process(new ExtensionProcess(
      std::move(channel), processes, clock, pid, options.terminateGraceSeconds));
  const auto acceptance = platform::Handshake::welcomeExtension(
      *process->channel_, options.handshakeTimeoutSeconds, options.drivenClock);
  if (!acceptance.accepted) {
    // Ended here explicitly so that the message can include how it exited. The destructor then
    // finds the remembered status.
    const platform::ProcessExit exit = process->terminate();
    return fail(name + " did not start: " + acceptance.problem + " (" + exit.description() + ")");
  }
  process->principalClass_ = acceptance.principalClass;
  return process;
}

std::optional<std::filesystem::path> ExtensionProcess::locate(std::string_view name,
                                                              platform::ProcessCalls& processes) {
  return locate(name, processes, buildExtensionsDirectory());
}

std::optional<std::filesystem::path> ExtensionProcess::locate(
    std::string_view name, platform::ProcessCalls& processes,
    const std::filesystem::path& buildDirectory) {
  // Tries the directory of the running program first and the build directory second, and the first
  // executable file wins.
  if (!isPlainFileName(name)) return std::nullopt;
  std::vector<std::filesystem::path> candidates;
  if (const auto self = processes.currentExecutable()) {
    candidates.push_back(self->parent_path() / name);
  }
  if (!buildDirectory.empty()) candidates.push_back(buildDirectory / name);
  for (const auto& candidate : candidates) {
    if (processes.isExecutableFile(candidate)) return candidate;
  }
  return std::nullopt;
}

std::filesystem::path ExtensionProcess::buildExtensionsDirectory() {
  return TANDREL_EXTENSIONS_DIR;
}

bool ExtensionProcess::send(const platform::Message& message) {
  return channel_->send(message);
}

platform::ReceiveResult ExtensionProcess::receive(std::optional<double> timeoutSeconds,
                                                  std::optional<int> wakeFd) {
  return channel_->receive(timeoutSeconds, wakeFd);
}

platform::ReceiveResult ExtensionProcess::request(platform::Message message, double timeoutSeconds,
                                                  const MessageHandler& onOther) {
  const std::int64_t id = nextId_++;
  message.header()["id"] = id;
  if (!channel_->send(message)) return platform::ReceiveResult::failed(channel_->lastError());
  // The deadline is fixed once, so other messages do not extend the wait. With a timeout of 5
  // seconds, a message handled at second 2 leaves 3 for the reply.
  const double deadline = clock_.now().sinceReferenceDate + timeoutSeconds;
  for (;;) {
    const double left = std::max(0.0, deadline - clock_.now().sinceReferenceDate);
    platform::ReceiveResult result = channel_->receive(left);
    // Also returns a timeout or a failure, so callers must test for a message before using it.
    if (!result.hasMessage() || result.message.replyTo() == id) return result;
    // Messages that are not the reply have already left the channel; without a handler they are
    // dropped.
    if (onOther) onOther(result.message);
  }
}

// Goes from mild to forceful: look, ask, wait for the grace period, then kill.
platform::ProcessExit ExtensionProcess::terminate() {
  // A wait of 0 returns at once for a child that has already ended, and no message is sent to it.
  if (auto ended = waitForExit(0)) return *ended;
  // It may already be gone, or refused and cut off; then the send fails and the wait tells.
  channel_->send(platform::Message("terminate"));
  if (auto ended = waitForExit(graceSeconds_)) return *ended;
  processes_.kill(pid_, SIGKILL);
  // Waits without a limit, since SIGKILL cannot be caught or ignored. A default exit stands in if
  // the wait yields no status.
  return waitForExit(std::nullopt).value_or(platform::ProcessExit{});
}

std::optional<platform::ProcessExit> ExtensionProcess::exitStatus(double timeoutSeconds) {
  return waitForExit(timeoutSeconds);
}

std::optional<platform::ProcessExit> ExtensionProcess::waitForExit(
    std::optional<double> timeoutSeconds) {
  // The lock is held throughout the wait, so a second thread asking meanwhile waits for the first.
  // After a timeout `exit_` stays empty, and the next call waits again.
  std::lock_guard lock(exitMutex_);
  // A process id is collected once; asking the system again could name a stranger's process.
  if (!exit_) exit_ = processes_.wait(pid_, timeoutSeconds);
  return exit_;
}

}  // namespace device
