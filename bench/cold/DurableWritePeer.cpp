// The yardstick for adding one clip from a fresh process: only the durable replacement of a file
// of the index's size, with no reading or encoding at all. COUNT bytes are written to a temporary
// file beside TARGET, flushed to the disk, renamed over TARGET, and the directory flushed too.
// cold_durable_write_peer TARGET COUNT
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

bool writeAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote <= 0) return false;
    done += std::size_t(wrote);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: cold_durable_write_peer TARGET COUNT\n");
    return 2;
  }
  const std::filesystem::path target = argv[1];
  const std::string bytes(std::strtoull(argv[2], nullptr, 10), ' ');
  const std::filesystem::path temporary = target.string() + ".peer-tmp";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0 || !writeAll(fd, bytes) || ::fsync(fd) != 0 || ::close(fd) != 0) {
    std::perror("write");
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
