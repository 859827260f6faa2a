#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/ProcessExit.h"

namespace platform {

// What to start: `program` with `arguments` (argv[0] is the program's path), in this process's
// environment plus `extraEnvironment` ("NAME=value", replacing a variable of the same name).
// The child gets standard output and error from this process, standard input from /dev/null,
// `passFd` (when given) as its descriptor `kPassedDescriptor`, and no other descriptor; its signal
// mask is empty and every signal has its default action.
struct SpawnRequest {
  static constexpr int kPassedDescriptor = 3;

  std::filesystem::path program;
  std::vector<std::string> arguments;
  std::vector<std::string> extraEnvironment;
  int passFd = -1;
};

// Every process touch of the host goes through here, so tests can stand in for a child that
// greets, hangs or dies. Thread-safe.
class ProcessCalls {
 public:
  virtual ~ProcessCalls() = default;

  // The child's process id, or a negated errno value when it could not be started (a program that
  // is missing or not executable is reported here, not as a child that exits).
  virtual int spawn(const SpawnRequest& request) = 0;
  // Collects the child's end once it has ended, waiting up to `timeoutSeconds` (as long as it
  // takes when nothing). Nothing when it still runs at the deadline. Collects only once: ask
  // again after an answer and the status is unknown.
  virtual std::optional<ProcessExit> wait(int pid, std::optional<double> timeoutSeconds) = 0;
  // kill(2); 0 or a negated errno value.
  virtual int kill(int pid, int signal) = 0;

  virtual int currentProcessId() = 0;
  // The running executable's own path, when the system says.
  virtual std::optional<std::filesystem::path> currentExecutable() = 0;
  // Whether `path` is a regular file this process may execute.
  virtual bool isExecutableFile(const std::filesystem::path& path) = 0;

  // The system's calls. Lives for the whole process.
  static ProcessCalls& real();
};

}  // namespace platform
