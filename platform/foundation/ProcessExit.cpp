/*
 * Sorts the status word that waitpid fills in into an exit code or a signal number, and words the
 * result for messages.
 */
#include "platform/foundation/ProcessExit.h"

#include <sys/wait.h>

namespace platform {

ProcessExit ProcessExit::fromWaitStatus(int status) {
  if (WIFEXITED(status)) return exited(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return signaled(WTERMSIG(status));
  // A stopped or continued child matches neither test and stays unknown with code 0.
  return {};
}

std::string ProcessExit::description() const {
  switch (kind) {
    case Kind::exited:
      return "exit code " + std::to_string(code);
    case Kind::signaled:
      return "signal " + std::to_string(code);
    case Kind::unknown:
      break;
  }
  return "status unknown";
}

}  // namespace platform
