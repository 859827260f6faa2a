// The yardstick for adding one clip from a fresh process: only the durable copy of the index, with
// no parsing or encoding at all. SOURCE is read a megabyte at a time and written to a temporary
// file beside TARGET, flushed to the disk, renamed over TARGET, and the directory flushed too: what
// any rewrite of a file of that size costs, from the same page cache the insertion reads.
// cold_durable_write_peer SOURCE TARGET
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

bool writeAll(int fd, const char* bytes, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t wrote = ::write(fd, bytes + done, count - done);
    if (wrote <= 0) return false;
    done += std::size_t(wrote);
  }
  return true;
}

bool copyAll(int from, int to) {
  std::vector<char> buffer(std::size_t{1} << 20);
  for (;;) {
    const ssize_t got = ::read(from, buffer.data(), buffer.size());
    if (got < 0) return false;
    if (got == 0) return true;
    if (!writeAll(to, buffer.data(), std::size_t(got))) return false;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: cold_durable_write_peer SOURCE TARGET\n");
    return 2;
  }
  const std::filesystem::path target = argv[2];
  const std::filesystem::path temporary = target.string() + ".peer-tmp";
  const int source = ::open(argv[1], O_RDONLY | O_CLOEXEC);
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (source < 0 || fd < 0 || !copyAll(source, fd) || ::fsync(fd) != 0 || ::close(fd) != 0 ||
      ::close(source) != 0) {
    std::perror("copy");
    return 1;
  }
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    std::perror("rename");
    return 1;
  }
  const int dir = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0 || ::fsync(dir) != 0 || ::close(dir) != 0) {
    std::perror("directory");
    return 1;
  }
  return 0;
}
