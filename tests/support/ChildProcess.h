#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

// A program started by a test, with its standard output readable through a pipe.
class ChildProcess {
 public:
  // Starts `program` with `args`; `extraEnv` entries (NAME=value) are added to the environment.
  // Its error output goes to a pipe `readErrors` reads, or with `errorsFile` into that file
  // (emptied first): a child that writes much there for a long while would otherwise stop once
  // the pipe is full, if nobody reads it.
  ChildProcess(const std::string& program, const std::vector<std::string>& args,
               const std::vector<std::string>& extraEnv = {},
               const std::optional<std::filesystem::path>& errorsFile = std::nullopt);
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // Kills the child if it still runs.
  ~ChildProcess();

  // Reads up to `count` bytes of its output; fewer only at end of output.
  std::string read(std::size_t count);
  // Its output up to the next newline (not kept), or to its end.
  std::string readLine();
  // The same of its error output; nothing when it goes to a file.
  std::string readErrors(std::size_t count);
  // Everything it writes until it exits.
  std::string readAll();
  void kill(int signal);
  // The wait status (as waitpid gives it).
  int wait();
  // The wait status once it has ended, waiting up to `seconds` for that; none while it still runs.
  std::optional<int> waitFor(double seconds);
  int pid() const { return pid_; }

  // Runs to completion; answers the exit code (or 128 + signal) and fills `output`.
  static int run(const std::string& program, const std::vector<std::string>& args,
                 std::string* output = nullptr, std::string* errors = nullptr,
                 const std::vector<std::string>& extraEnv = {});

 private:
  int pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  bool waited_ = false;
  int status_ = 0;
};

// Exit code of a wait status, or 128 + signal number when it was killed.
int exitCodeOf(int waitStatus);

}  // namespace testing_support
