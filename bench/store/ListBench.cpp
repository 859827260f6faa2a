// The store panel's route and `store list --json` at large histories, each beside a sequential
// read of the same index file: the route's first, a middle and the last page of twenty, and
// searches (an ASCII word, a Romanian one, one found nowhere), each in a forked child whose peak
// memory is its own (the kernel's high-water mark reset as it starts); the way the route read
// before (every clip loaded, then filtered), in the same conditions; and the real
// `tandrel-device store list --json`, timed from outside with the peak wait4 reports, beside the
// way it listed before (every clip loaded, then encoded); and the clip with an id, as the panel's
// use and thumbnail routes find it (the newest, the oldest, one not held), beside how each found it
// before (use: every clip loaded; thumbnail: the newest 60, 1,000, then every clip). The history
// gets one clip by the store's own insertion, as a phone's history is written, and then its places
// (where each record lies) from a first page read once it has settled, timed on its own line. The
// runs of one round alternate with the peer's, all on a warm page cache. Pin it to two cores: taskset -c
// 4,5 list_bench.
//
// list_bench [--rounds N] [--sizes A,B,...] [--only TEXT] (only the lines whose label holds TEXT)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "device/serve/ClipSearch.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/UUID.h"
#include "platform/foundation/UnicodeText.h"
#include "store/ClipItemCoding.h"
#include "store/ClipboardStore.h"
#include "tests/support/TempDir.h"

namespace {

constexpr const char* kGroup = "group.app.tandrel";
constexpr std::size_t kPage = 20;
constexpr double kTimeGoal = 2;       // ours over the sequential read, at most
constexpr double kListLimitMiB = 64;  // store list --json's peak

struct Run {
  double ms = 0;
  double peakMiB = 0;
  bool ok = false;
};

double medianOf(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

struct Series {
  std::vector<double> ms;
  std::vector<double> peak;
  bool failed = false;
  void add(const Run& run) {
    if (!run.ok) failed = true;
    ms.push_back(run.ms);
    peak.push_back(run.peakMiB);
  }
  double medianMs() const { return medianOf(ms); }
  double medianPeak() const { return medianOf(peak); }
};

double ownPeakMiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024;
  }
  return 0;
}

// `job` in a forked child: its time, and its peak resident memory from the moment it started (the
// pages it shares with this process counted only once it touches them).
Run inChild(const std::function<bool()>& job) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    // Resets the high-water mark to what is resident now.
    if (std::FILE* refs = std::fopen("/proc/self/clear_refs", "w")) {
      std::fputs("5", refs);
      std::fclose(refs);
    }
    const auto start = std::chrono::steady_clock::now();
    const bool ok = job();
    const auto end = std::chrono::steady_clock::now();
    Run run;
    run.ok = ok;
    run.ms = std::chrono::duration<double, std::milli>(end - start).count();
    run.peakMiB = ownPeakMiB();
    [[maybe_unused]] const auto written = ::write(fds[1], &run, sizeof run);
    ::_exit(0);
  }
  ::close(fds[1]);
  Run run;
  if (pid < 0 || ::read(fds[0], &run, sizeof run) != static_cast<ssize_t>(sizeof run)) run = {};
  ::close(fds[0]);
  int status = 0;
  if (pid > 0) ::waitpid(pid, &status, 0);
  return run;
}

// A program run to its end, its standard output thrown away: time from just before the spawn to
// its collection, and the peak wait4 reports.
Run command(const std::vector<std::string>& argv) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid) return {};
  Run run;
  run.ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  run.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024;
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

// The peer: the whole file read in order, a MiB at a time, as any reader of it must at least.
bool readSequentially(const platform::Path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  std::vector<char> buffer(std::size_t{1} << 20);
  std::size_t total = 0;
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got <= 0) break;
    total += static_cast<std::size_t>(got);
  }
  ::close(fd);
  return total > 0;
}

// Writes an index of `count` realistic clips, newest first, with the store's own index maker.
bool makeIndex(std::size_t count, const platform::Path& path) {
  const Run made = command({STORE_MAKE_INDEX_EXE, std::to_string(count), path.string()});
  return made.ok;
}

class ListBench {
 public:
  ListBench(int rounds, std::vector<std::size_t> sizes, std::string only)
      : rounds_(rounds), sizes_(std::move(sizes)), only_(std::move(only)) {}

  int run() {
    std::printf("list_bench: %d rounds, medians; ms and peak MiB of each run's own process\n",
                rounds_);
    int failures = 0;
    for (const std::size_t clips : sizes_) failures += measure(clips);
    return failures == 0 ? 0 : 1;
  }

 private:
  int measure(std::size_t clips) {
    testing_support::TempDir dir;
    const platform::Path container = dir.path() / "AppGroups" / kGroup;
    std::filesystem::create_directories(container);
    const platform::Path index = container / "index.json";
    if (!makeIndex(clips, index)) {
      std::printf("could not make an index of %zu clips\n", clips);
      return 1;
    }
    const auto bytes = std::filesystem::file_size(index);
    const platform::Path root = dir.path();
    const auto page = [root](std::size_t offset, std::string query) {
      return [root, offset, query] {
        platform::Environment environment = platform::Environment::live();
        environment.deviceRoot = root;
        store::ClipboardStore history(environment, kGroup);
        const device::ClipSearch search(query);
        const auto found = search.page(history, offset, kPage);
        return found.total > 0 && (found.items.size() == kPage || offset >= found.matching);
      };
    };
    // What the route did before: every clip loaded and sorted, then filtered, each text and title
    // upper-cased whole.
    const auto pageBefore = [root](std::size_t offset, std::string query) {
      return [root, offset, query] {
        platform::Environment environment = platform::Environment::live();
        environment.deviceRoot = root;
        store::ClipboardStore history(environment, kGroup);
        const std::string folded = platform::UnicodeText::uppercased(query);
        const auto matches = [&](const store::ClipItem& item) {
          if (folded.empty()) return true;
          const auto holds = [&](const std::string& text) {
            return platform::UnicodeText::uppercased(text).find(folded) != std::string::npos;
          };
          return holds(item.displayTitle()) || (item.text && holds(*item.text));
        };
        std::vector<store::ClipItem> items = history.loadItems();
        std::vector<store::ClipItem> kept;
        std::size_t matching = 0;
        for (store::ClipItem& item : items) {
          if (!matches(item)) continue;
          if (matching >= offset && kept.size() < kPage) kept.push_back(std::move(item));
          ++matching;
        }
        return !items.empty();
      };
    };
    const auto listBefore = [root] {
      platform::Environment environment = platform::Environment::live();
      environment.deviceRoot = root;
      store::ClipboardStore history(environment, kGroup);
      const auto encoded = store::encodeClipItems(history.loadItems());
      if (!encoded) return false;
      std::FILE* null = std::fopen("/dev/null", "w");
      std::fwrite(encoded->data(), 1, encoded->size(), null);
      std::fclose(null);
      return true;
    };
    // The ids asked for: the newest clip's, the oldest's, and one the index does not hold.
    const auto idAt = [&](std::size_t offset) {
      platform::Environment environment = platform::Environment::live();
      environment.deviceRoot = root;
      store::ClipboardStore history(environment, kGroup);
      const auto found = history.loadPage(offset, 1, [](const store::ClipItem&) { return true; });
      return found.items.empty() ? platform::UUID{} : found.items.front().id;
    };
    // A history this store wrote: one clip added, as a capture adds it, so that the digest vouches
    // every record in the writer's own form. The places beside the index are then written by the
    // first checked pass over it once settled past the file system's tick (a reader's pass cannot
    // tell a same-size change within it): that first pass is timed on its own, and every run
    // after it finds them current.
    {
      platform::Environment environment = platform::Environment::live();
      environment.deviceRoot = root;
      store::ClipboardStore(environment, kGroup).addTextClip("list_bench", store::ClipKind::text);
    }
    std::this_thread::sleep_for(platform::FileStatus::kSettledAfter + std::chrono::milliseconds(100));
    const Run firstPass = inChild(page(0, ""));
    const platform::UUID newestID = idAt(0);
    const platform::UUID oldestID = idAt(clips - 1);
    const platform::UUID absentID = platform::UUIDSource::system().next();
    const auto byID = [root](platform::UUID id, bool held) {
      return [root, id, held] {
        platform::Environment environment = platform::Environment::live();
        environment.deviceRoot = root;
        store::ClipboardStore history(environment, kGroup);
        return history.findItem(id).has_value() == held;
      };
    };
    const auto useBefore = [root](platform::UUID id) {
      return [root, id] {
        platform::Environment environment = platform::Environment::live();
        environment.deviceRoot = root;
        store::ClipboardStore history(environment, kGroup);
        for (const store::ClipItem& item : history.loadItems()) {
          if (item.id == id) return true;
        }
        return false;
      };
    };
    const auto thumbnailBefore = [root](platform::UUID id) {
      return [root, id] {
        platform::Environment environment = platform::Environment::live();
        environment.deviceRoot = root;
        store::ClipboardStore history(environment, kGroup);
        for (const std::size_t newest :
             {std::size_t{60}, std::size_t{1000}, std::numeric_limits<std::size_t>::max()}) {
          const auto items = history.loadNewestItems(newest);
          for (const store::ClipItem& item : items) {
            if (item.id == id) return true;
          }
          if (items.size() < newest) break;
        }
        return false;
      };
    };
    const std::string device = TANDREL_DEVICE_EXE;
    const std::vector<std::string> list = {device,  "--root", root.string(),
                                           "store", "list",   "--json"};

    struct Job {
      std::string label;
      std::function<Run()> run;
      bool timeGoal;  // within kTimeGoal of the peer
      bool listGoal;  // within kListLimitMiB
    };
    const std::size_t middle = clips / 2;
    const std::size_t last = clips - kPage;
    std::vector<Job> jobs = {
        {"route: first page", [&] { return inChild(page(0, "")); }, true, false},
        {"route: middle page (offset " + std::to_string(middle) + ")",
         [&] { return inChild(page(middle, "")); }, true, false},
        {"route: last page (offset " + std::to_string(last) + ")",
         [&] { return inChild(page(last, "")); }, true, false},
        {"route: search 'draft', first page", [&] { return inChild(page(0, "draft")); }, true,
         false},
        {"route: search 'ÎNTÂLNIRE' (not ASCII), first page",
         [&] { return inChild(page(0, "ÎNTÂLNIRE")); }, true, false},
        {"route: search 'nowhere'", [&] { return inChild(page(0, "nowhere")); }, true, false},
        {"before: route first page, all loaded", [&] { return inChild(pageBefore(0, "")); }, false,
         false},
        {"before: route search 'draft', all loaded",
         [&] { return inChild(pageBefore(0, "draft")); }, false, false},
        {"store list --json (tandrel-device)", [&] { return command(list); }, false, true},
        {"before: list --json, all loaded and encoded", [&] { return inChild(listBefore); }, false,
         false},
        {"use/thumbnail by id: the newest clip", [&] { return inChild(byID(newestID, true)); },
         true, false},
        {"use/thumbnail by id: the oldest clip", [&] { return inChild(byID(oldestID, true)); },
         true, false},
        {"use/thumbnail by id: an id not held", [&] { return inChild(byID(absentID, false)); },
         true, false},
        {"before: use by id, all loaded (the oldest)", [&] { return inChild(useBefore(oldestID)); },
         false, false},
        {"before: thumbnail by id, 60/1000/all (the oldest)",
         [&] { return inChild(thumbnailBefore(oldestID)); }, false, false},
    };
    std::erase_if(jobs, [&](const Job& job) { return job.label.find(only_) == std::string::npos; });
    Series peer;
    std::vector<Series> ours(jobs.size());
    // Warms the cache for everyone alike.
    inChild([&] { return readSequentially(index); });
    for (int round = 0; round < rounds_; ++round) {
      for (std::size_t j = 0; j < jobs.size(); ++j) {
        peer.add(inChild([&] { return readSequentially(index); }));
        ours[j].add(jobs[j].run());
      }
    }
    std::printf("\n%zu clips, index %.1f MB\n", clips, static_cast<double>(bytes) / 1e6);
    std::printf("  %-52s %9.1f ms  peak %7.1f MiB\n", "peer: sequential read of index.json",
                peer.medianMs(), peer.medianPeak());
    std::printf("  %-52s %9.1f ms  peak %7.1f MiB%s\n",
                "first page, index not yet placed (writes the places)", firstPass.ms,
                firstPass.peakMiB, firstPass.ok ? "" : "  FAILED");
    int failures = peer.failed || !firstPass.ok ? 1 : 0;
    for (std::size_t j = 0; j < jobs.size(); ++j) {
      // Padded to its width in characters, not bytes.
      const auto shown = static_cast<int>(std::count_if(jobs[j].label.begin(), jobs[j].label.end(),
                                                        [](char c) { return (c & 0xC0) != 0x80; }));
      const int pad = 52 + static_cast<int>(jobs[j].label.size()) - shown;
      std::printf("  %-*s %9.1f ms  peak %7.1f MiB%s", pad, jobs[j].label.c_str(),
                  ours[j].medianMs(), ours[j].medianPeak(), ours[j].failed ? "  FAILED" : "");
      if (jobs[j].timeGoal) {
        const double ratio = ours[j].medianMs() / peer.medianMs();
        std::printf("  ours/peer %5.2f (goal <= %.0f: %s)", ratio, kTimeGoal,
                    ratio <= kTimeGoal ? "met" : "NOT met");
      }
      if (jobs[j].listGoal) {
        std::printf("  (goal <= %.0f MiB: %s)", kListLimitMiB,
                    ours[j].medianPeak() <= kListLimitMiB ? "met" : "NOT met");
      }
      std::printf("\n");
      if (ours[j].failed) ++failures;
    }
    return failures;
  }

  int rounds_;
  std::vector<std::size_t> sizes_;
  std::string only_;
};

}  // namespace

int main(int argc, char** argv) {
  int rounds = 3;
  std::vector<std::size_t> sizes = {100000, 1000000};
  std::string only;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--rounds") {
      rounds = std::max(1, std::atoi(argv[i + 1]));
    } else if (option == "--sizes") {
      sizes.clear();
      std::stringstream list(argv[i + 1]);
      for (std::string size; std::getline(list, size, ',');) sizes.push_back(std::stoull(size));
    } else if (option == "--only") {
      only = argv[i + 1];
    } else {
      std::fprintf(stderr, "usage: list_bench [--rounds N] [--sizes A,B,...] [--only TEXT]\n");
      return 2;
    }
  }
  return ListBench(rounds, sizes, only).run();
}
