// The keyboard's idle poll tick, as it asks the pasteboard (the change count alone), beside its
// peer measured in the same run: the read the tick made before, the count and every item. Both on
// pasteboards that differ in kind: nothing, a text, a 6 MB and a 20 MiB picture. Each run counts
// the bytes one tick reads from the pasteboard's file; the goal is a few KiB whatever was copied.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/RatioReporter.h"
#include "platform/foundation/FileSystem.h"
#include "platform/ui/pasteboard/Pasteboard.h"
#include "tests/support/TempDir.h"

namespace {

// The real file system, counting the bytes every read hands back.
class CountingFileSystem final : public platform::FileSystemWrapper {
 public:
  CountingFileSystem() : FileSystemWrapper(platform::FileSystem::real()) {}
  using FileSystemWrapper::readFile;
  std::optional<std::string> readFile(const platform::Path& p,
                                      const platform::ReadLimits& limits) override {
    auto bytes = FileSystemWrapper::readFile(p, limits);
    if (bytes) read += bytes->size();
    return bytes;
  }
  std::unique_ptr<platform::ReadableFile> openForReading(
      const platform::Path& p, const platform::ReadLimits& limits) override {
    auto file = FileSystemWrapper::openForReading(p, limits);
    if (!file) return nullptr;
    return std::make_unique<Counted>(std::move(file), read);
  }
  std::atomic<std::uint64_t> read{0};

 private:
  class Counted final : public platform::ReadableFile {
   public:
    Counted(std::unique_ptr<platform::ReadableFile> file, std::atomic<std::uint64_t>& read)
        : file_(std::move(file)), read_(read) {}
    std::optional<std::size_t> read(char* into, std::size_t room) override {
      const auto got = file_->read(into, room);
      if (got) read_ += *got;
      return got;
    }

   private:
    std::unique_ptr<platform::ReadableFile> file_;
    std::atomic<std::uint64_t>& read_;
  };
};

const char* const kKinds[] = {"empty", "text", "picture 6 MB", "picture 20 MiB"};

std::vector<platform::PasteboardItem> itemsOf(int kind) {
  const auto png = std::string(platform::Pasteboard::kPNGType);
  switch (kind) {
    case 1:
      return {{{std::string(platform::Pasteboard::kPlainTextType), "Bună ziua, ce mai faci?"}}};
    case 2:
      return {{{png, std::string(6'000'000, '\x5a')}}};
    case 3:
      return {{{png, std::string(std::size_t{20} << 20, '\x5a')}}};
    default:
      return {};
  }
}

template <typename Tick>
void poll(benchmark::State& state, Tick tick) {
  const int kind = static_cast<int>(state.range(0));
  testing_support::TempDir dir;
  const platform::Path file = dir.path() / "Pasteboard" / "general.pasteboard";
  platform::Pasteboard writer(platform::FileSystem::real(), file);
  if (!writer.setItems(itemsOf(kind))) {
    state.SkipWithError("cannot write the pasteboard");
    return;
  }
  CountingFileSystem counting;
  platform::Pasteboard polled(counting, file);
  for (auto _ : state) tick(polled);
  state.counters["bytes_per_tick"] =
      static_cast<double>(counting.read.load()) / static_cast<double>(state.iterations());
  state.SetLabel(kKinds[kind]);
}

void BM_IdlePollTick(benchmark::State& state) {
  poll(state, [](platform::Pasteboard& p) { benchmark::DoNotOptimize(p.changeCount()); });
}
void BM_PeerWholeReadTick(benchmark::State& state) {
  poll(state, [](platform::Pasteboard& p) { benchmark::DoNotOptimize(p.contents()); });
}

BENCHMARK(BM_IdlePollTick)
    ->DenseRange(0, 3)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->MinTime(0.5);
BENCHMARK(BM_PeerWholeReadTick)
    ->DenseRange(0, 3)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->MinTime(0.5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench_support::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  constexpr double kGoalBytes = 4096;
  std::printf("\nIdle poll tick, page cache warm (bytes read from the pasteboard's file):\n");
  const std::string arg = "/min_time:0.500/real_time";
  for (int kind = 0; kind < 4; ++kind) {
    const std::string range = "/" + std::to_string(kind);
    const auto ours = reporter.results().find("BM_IdlePollTick" + range + arg);
    const auto peer = reporter.results().find("BM_PeerWholeReadTick" + range + arg);
    if (ours == reporter.results().end() || peer == reporter.results().end()) continue;
    const double bytes = ours->second.counters.at("bytes_per_tick");
    std::printf("%-20s %10.0f B/tick (goal <= %.0f: %s); whole read %10.0f B/tick\n", kKinds[kind],
                bytes, kGoalBytes, bytes <= kGoalBytes ? "met" : "NOT met",
                peer->second.counters.at("bytes_per_tick"));
    reporter.printRatio(std::string("tick, ") + kKinds[kind] + ", count vs whole read",
                        "BM_IdlePollTick" + range + arg, "BM_PeerWholeReadTick" + range + arg, 0);
  }
  benchmark::Shutdown();
  return 0;
}
