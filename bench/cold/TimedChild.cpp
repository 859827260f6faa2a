/*
 * Runs a command as a child process and turns its exit status, resource usage and output into one
 * result. The child's streams are bound to files before it starts, so the parent has no pipe to
 * drain and can simply block in wait4. The clock stops as soon as that wait returns, and only then
 * are the figures converted and the output files read.
 */
#include "bench/cold/TimedChild.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>

extern char** environ;

namespace bench_cold {
namespace {

std::string readWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TimedChild TimedChild::run(const std::vector<std::string>& argv,
                           const std::filesystem::path& scratch) {
  TimedChild result;
  const std::filesystem::path outPath = scratch / "child.out";
  const std::filesystem::path errPath = scratch / "child.err";
  std::vector<char*> args;
  // posix_spawn wants a null-terminated array of char pointers. These borrow the storage of argv's
  // strings, which therefore have to stay unchanged until the spawn returns.
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);

  const auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  // posix_spawn returns the error number itself, so strerror gets that value and not errno. On
  // failure exitCode keeps its initial -1.
  const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    result.err = "cannot start " + argv[0] + ": " + std::strerror(spawned);
    return result;
  }
  int status = 0;
  rusage usage{};
  pid_t waited;
  // A signal delivered to the parent can interrupt the wait, which is then simply repeated.
  do {
    waited = wait4(pid, &status, 0, &usage);
  } while (waited < 0 && errno == EINTR);
  const auto end = std::chrono::steady_clock::now();

  result.milliseconds = std::chrono::duration<double, std::milli>(end - start).count();
  const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
  result.cpuMilliseconds = ms(usage.ru_utime) + ms(usage.ru_stime);
  // Linux gives ru_maxrss in units of 1024 bytes, so 50000 becomes 51.2 MB.
  result.peakResidentMB = double(usage.ru_maxrss) * 1024 / 1e6;
  result.minorFaults = usage.ru_minflt;
  result.majorFaults = usage.ru_majflt;
  if (waited == pid) {
    // A child killed by signal 9 yields 137, as in a shell.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  result.out = readWhole(outPath);
  result.err = readWhole(errPath);
  return result;
}

}  // namespace bench_cold
