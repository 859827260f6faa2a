#pragma once

#include <string>

namespace platform {

// How a child process ended.
struct ProcessExit {
  enum class Kind {
    exited,    // `code` is its exit code
    signaled,  // `code` is the signal that ended it
    unknown,   // its status could not be collected
  };

  Kind kind = Kind::unknown;
  int code = 0;

  static ProcessExit exited(int code) { return {Kind::exited, code}; }
  static ProcessExit signaled(int signal) { return {Kind::signaled, signal}; }
  // From a status as waitpid(2) reports it.
  static ProcessExit fromWaitStatus(int status);

  bool succeeded() const { return kind == Kind::exited && code == 0; }
  // "exit code 3", "signal 11", for a sentence like "the keyboard stopped (signal 11)".
  std::string description() const;

  friend bool operator==(const ProcessExit&, const ProcessExit&) = default;
};

}  // namespace platform
