/*
 * Starts child processes, signals them and collects their ends through POSIX and Linux calls.
 * Spawning builds the argument and environment strings first, then points C arrays into them for
 * posix_spawn. The process id it returns is what waiting and signalling take later. The object
 * keeps no record of its children: the kernel holds each exit status until one wait reaps it, so a
 * second wait finds nothing left to collect.
 */
#include "platform/foundation/ProcessCalls.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <string_view>

extern char** environ;

namespace platform {
namespace {

// An entry without '=' is its own name, since substr then runs to the end of the string.
std::string_view nameOf(std::string_view assignment) {
  return assignment.substr(0, assignment.find('='));
}

// Inherited entries named in `extra` are dropped before `extra` is appended: PATH=/bin with an
// extra PATH=/opt leaves only PATH=/opt. Names repeated within `extra` itself are all kept.
std::vector<std::string> environmentWith(const std::vector<std::string>& extra) {
  std::vector<std::string> result;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view name = nameOf(*entry);
    const bool replaced = std::any_of(extra.begin(), extra.end(),
                                      [&](const std::string& e) { return nameOf(e) == name; });
    if (!replaced) result.emplace_back(*entry);
  }
  result.insert(result.end(), extra.begin(), extra.end());
  return result;
}

// The pointers borrow from `strings`, which must stay alive and unmodified while they are used.
// The closing null marks the end of the array for exec.
std::vector<char*> pointersTo(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

class PosixProcessCalls final : public ProcessCalls {
 public:
  int spawn(const SpawnRequest& request) override {
    std::vector<std::string> argumentStrings{request.program.string()};
    argumentStrings.insert(argumentStrings.end(), request.arguments.begin(),
                           request.arguments.end());
    std::vector<std::string> environmentStrings = environmentWith(request.extraEnvironment);
    std::vector<char*> argv = pointersTo(argumentStrings);
    std::vector<char*> envp = pointersTo(environmentStrings);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptors from here up are closed in the child: from 3 normally, from 4 when 3 carries the
    // passed one.
    int lowestClosed = 3;
    if (request.passFd >= 0) {
      // dup2 onto the same number also clears close-on-exec, so the child keeps it either way.
      posix_spawn_file_actions_adddup2(&actions, request.passFd, SpawnRequest::kPassedDescriptor);
      lowestClosed = SpawnRequest::kPassedDescriptor + 1;
    }
    // File actions run in the order added, so a `passFd` of 0 is duplicated before standard input
    // is replaced here.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Whatever the host holds open (listening sockets, the store's files, other extensions'
    // channels) stays out of the extension, whether or not its opener asked for close-on-exec.
    posix_spawn_file_actions_addclosefrom_np(&actions, lowestClosed);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // Blocked and ignored signals would otherwise carry over from this process through exec.
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, argumentStrings[0].c_str(), &actions, &attributes,
                                 argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number instead of setting errno, so ENOENT (2) comes back as
    // -2.
    return rc == 0 ? static_cast<int>(pid) : -rc;
  }

  std::optional<ProcessExit> wait(int pid, std::optional<double> timeoutSeconds) override {
    int status = 0;
    if (!timeoutSeconds) {
      pid_t got;
      do {
        got = ::waitpid(pid, &status, 0);
      } while (got < 0 && errno == EINTR);
      return got == pid ? ProcessExit::fromWaitStatus(status) : ProcessExit{};
    }
    // Checking first answers for a child that has already ended, and makes a timeout of zero a
    // plain check.
    if (auto done = collect(pid)) return done;
    if (*timeoutSeconds <= 0) return std::nullopt;

    // A pidfd becomes readable when the child ends, so the wait needs neither SIGCHLD nor polling.
    // Kernels before 5.3 have none; there the child is only checked now, not waited for.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) return std::nullopt;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(*timeoutSeconds);
    for (;;) {
      // Recomputed on each pass, so a wait interrupted by signals still ends at the original
      // deadline.
      const double left =
          std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
      pollfd entry{pidfd, POLLIN, 0};
      // Rounding up keeps the last fraction of a millisecond from becoming a zero timeout: 0.0004
      // s left polls for 1 ms. The cap keeps the value within int.
      const int ready =
          ::poll(&entry, 1, static_cast<int>(std::min(std::ceil(std::max(left, 0.0) * 1000), 1e9)));
      if (ready < 0 && errno == EINTR) continue;
      break;
    }
    ::close(pidfd);
    // Whether poll saw the end, timed out or failed, the child's actual state decides the answer.
    return collect(pid);
  }

  int kill(int pid, int signal) override { return ::kill(pid, signal) == 0 ? 0 : -errno; }

  int currentProcessId() override { return static_cast<int>(::getpid()); }

  std::optional<std::filesystem::path> currentExecutable() override {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::nullopt;
    return path;
  }

  bool isExecutableFile(const std::filesystem::path& path) override {
    struct stat info {};
    // The regular-file test is needed because X_OK on a directory means search permission and
    // would succeed.
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
  }

 private:
  // The child's end if it has ended; unknown if it cannot be collected (already collected, or
  // not our child); nothing while it runs.
  static std::optional<ProcessExit> collect(int pid) {
    int status = 0;
    pid_t got;
    do {
      got = ::waitpid(pid, &status, WNOHANG);
    } while (got < 0 && errno == EINTR);
    // With WNOHANG, 0 means the child exists but has not ended.
    if (got == 0) return std::nullopt;
    if (got < 0) return ProcessExit{};
    return ProcessExit::fromWaitStatus(status);
  }
};

}  // namespace

ProcessCalls& ProcessCalls::real() {
  static PosixProcessCalls calls;
  return calls;
}

}  // namespace platform
