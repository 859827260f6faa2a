/*
 * Starts a program with posix_spawn and collects what it writes and how it ends. The constructor
 * keeps the read ends of the pipes in out_ and err_; the reading methods block on one of them at a
 * time, while run polls both together. The wait status goes through wait or waitFor, which keep it
 * in status_ and set waited_, so later calls answer from there and no signal goes to a pid already
 * reaped.
 */
#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

extern char** environ;

namespace testing_support {
namespace {

// Makes a single read, after poll has reported the descriptor. End of file or an error clears
// `open`; EINTR leaves it set, so run polls again.
void readAvailable(int fd, std::string& into, bool& open) {
  char buffer[65536];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n > 0) {
    into.append(buffer, static_cast<std::size_t>(n));
  } else if (n == 0 || errno != EINTR) {
    open = false;
  }
}

}  // namespace

// A child killed by SIGKILL (9) gives 137; a status that is neither an exit nor a death by signal
// gives -1.
int exitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const std::vector<std::string>& extraEnv,
                           const std::optional<std::filesystem::path>& errorsFile) {
  // errPipe stays at -1 when the errors go to a file, and err_ takes that over: readErrors and the
  // destructor test for it.
  int outPipe[2], errPipe[2] = {-1, -1};
  // Close-on-exec keeps these descriptors out of the started program; the copies dup2 makes at 1
  // and 2 do not carry the flag.
  if (::pipe2(outPipe, O_CLOEXEC) != 0 || (!errorsFile && ::pipe2(errPipe, O_CLOEXEC) != 0)) {
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  const std::string errorsPath = errorsFile ? errorsFile->string() : std::string();
  if (errorsFile) {
    posix_spawn_file_actions_addopen(&actions, 2, errorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
  } else {
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  }

  std::vector<std::string> argStrings{program};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers lead into the strings' own buffers, so argStrings must not change until the spawn
  // is done.
  for (auto& a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> envStrings;
  for (char** e = environ; *e; ++e) envStrings.emplace_back(*e);
  envStrings.insert(envStrings.end(), extraEnv.begin(), extraEnv.end());
  std::vector<char*> envp;
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);

  const int rc = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(outPipe[1]);
  // While the parent held a write end, reading would never come to end of file.
  if (errPipe[1] >= 0) ::close(errPipe[1]);
  out_ = outPipe[0];
  err_ = errPipe[0];
  if (rc != 0) throw std::runtime_error("cannot start " + program);
}

ChildProcess::~ChildProcess() {
  // Waiting after the kill reaps the child, so no zombie is left.
  if (!waited_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    wait();
  }
  if (out_ >= 0) ::close(out_);
  if (err_ >= 0) ::close(err_);
}

namespace {

std::string readFrom(int fd, std::size_t count) {
  std::string data;
  while (data.size() < count) {
    char buffer[4096];
    // Never asks for more than is still missing, so later bytes stay in the pipe for the next
    // call: of 5000, at most 4096 and then 904.
    const std::size_t want = std::min(sizeof buffer, count - data.size());
    const ssize_t n = ::read(fd, buffer, want);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    data.append(buffer, static_cast<std::size_t>(n));
  }
  return data;
}

}  // namespace

std::string ChildProcess::read(std::size_t count) { return readFrom(out_, count); }

// Reads byte by byte so that nothing after the newline is taken from the pipe and lost to the next
// read.
std::string ChildProcess::readLine() {
  std::string line;
  for (;;) {
    char c = 0;
    const ssize_t n = ::read(out_, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == '\n') break;
    line += c;
  }
  return line;
}

std::string ChildProcess::readErrors(std::size_t count) {
  return err_ >= 0 ? readFrom(err_, count) : std::string();
}

// The largest size_t serves as a count that is not reached, so only end of output or an error
// stops it.
std::string ChildProcess::readAll() { return read(static_cast<std::size_t>(-1)); }

void ChildProcess::kill(int signal) {
  if (!waited_) ::kill(pid_, signal);
}

int ChildProcess::wait() {
  if (waited_) return status_;
  while (::waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
  }
  waited_ = true;
  return status_;
}

std::optional<int> ChildProcess::waitFor(double seconds) {
  if (waited_) return status_;
  // A pidfd becomes readable when the child ends.
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  if (pidfd >= 0) {
    pollfd entry{pidfd, POLLIN, 0};
    while (::poll(&entry, 1, static_cast<int>(seconds * 1000)) < 0 && errno == EINTR) {
    }
    ::close(pidfd);
  }
  pid_t got;
  do {
    // WNOHANG answers 0 while the child runs; waited_ then stays false and a later call can still
    // reap it.
    got = ::waitpid(pid_, &status_, WNOHANG);
  } while (got < 0 && errno == EINTR);
  if (got != pid_) return std::nullopt;
  waited_ = true;
  return status_;
}

int ChildProcess::run(const std::string& program, const std::vector<std::string>& args,
                      std::string* output, std::string* errors,
                      const std::vector<std::string>& extraEnv) {
  ChildProcess child(program, args, extraEnv);
  std::string out, err;
  bool outOpen = true, errOpen = true;
  // Draining one pipe to its end first could block for good, with the child stuck writing to the
  // other, full one.
  while (outOpen || errOpen) {
    pollfd fds[2] = {{child.out_, POLLIN, 0}, {child.err_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // A pipe whose writer has gone may report POLLHUP alone; the read then returns 0 and clears
    // the flag.
    if (outOpen && (fds[0].revents & (POLLIN | POLLHUP))) readAvailable(child.out_, out, outOpen);
    if (errOpen && (fds[1].revents & (POLLIN | POLLHUP))) readAvailable(child.err_, err, errOpen);
  }
  if (output) *output = std::move(out);
  if (errors) *errors = std::move(err);
  return exitCodeOf(child.wait());
}

}  // namespace testing_support
