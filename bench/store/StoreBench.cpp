// loadItems and insertion at 1k, 10k and 100k clips, each beside a peer measured in the same run:
// nlohmann::json parsing the same index bytes, and a plain durable rewrite of the same bytes.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "bench/store/RealisticHistory.h"
#include "bench/support/RatioReporter.h"
#include "platform/foundation/FileSystem.h"
#include "store/ClipItemCoding.h"
#include "store/ClipboardStore.h"
#include "tests/support/TempDir.h"

namespace {

using store::ClipItem;
using store::ClipKind;

constexpr const char* kGroup = "group.bench";

// One container with an index of `count` clips, made once per size.
struct Fixture {
  explicit Fixture(std::size_t count) : container(dir.path() / "AppGroups" / kGroup) {
    std::filesystem::create_directories(container);
    bytes = *store::encodeClipItems(bench_store::realisticHistory(count));
    reset();
    store = freshStore();
  }
  std::unique_ptr<store::ClipboardStore> freshStore() const {
    platform::Environment environment = platform::Environment::live();
    environment.deviceRoot = dir.path();
    return std::make_unique<store::ClipboardStore>(environment, kGroup);
  }
  void reset() { platform::writeFileAtomically(platform::FileSystem::real(), index(), bytes); }
  platform::Path index() const { return container / "index.json"; }

  testing_support::TempDir dir;
  platform::Path container;
  std::string bytes;
  std::unique_ptr<store::ClipboardStore> store;
};

Fixture& fixture(std::size_t count) {
  static std::map<std::size_t, std::unique_ptr<Fixture>> fixtures;
  auto& slot = fixtures[count];
  if (!slot) slot = std::make_unique<Fixture>(count);
  return *slot;
}

void setCounters(benchmark::State& state, const Fixture& f) {
  state.counters["bytes_per_clip"] =
      static_cast<double>(f.bytes.size()) / static_cast<double>(state.range(0));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(f.bytes.size()));
}

void BM_LoadItems(benchmark::State& state) {
  auto& f = fixture(static_cast<std::size_t>(state.range(0)));
  f.reset();
  for (auto _ : state) {
    auto items = f.store->loadItems();
    if (items.size() != static_cast<std::size_t>(state.range(0))) state.SkipWithError("bad load");
    benchmark::DoNotOptimize(items);
  }
  setCounters(state, f);
}

void BM_PeerNlohmannParse(benchmark::State& state) {
  auto& f = fixture(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto json = nlohmann::json::parse(f.bytes);
    benchmark::DoNotOptimize(json);
  }
  setCounters(state, f);
}

// What `store add-text` does: the duplicate test, then the insertion. Warm: the store has seen
// the index before, as in the keyboard, which captures again and again in one process.
void BM_AddText(benchmark::State& state) {
  auto& f = fixture(static_cast<std::size_t>(state.range(0)));
  f.reset();
  int n = 0;
  f.store->addTextClip("warm-up", ClipKind::text);
  for (auto _ : state) {
    f.store->addTextClip("bench clip " + std::to_string(n++), ClipKind::text);
  }
  setCounters(state, f);
  f.reset();
}

// The same from a store that has never seen the index, as in a fresh `tandrel-device` process or a
// widget started for one timeline.
void BM_AddTextCold(benchmark::State& state) {
  auto& f = fixture(static_cast<std::size_t>(state.range(0)));
  f.reset();
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto store = f.freshStore();
    state.ResumeTiming();
    store->addTextClip("cold clip " + std::to_string(n++), ClipKind::text);
  }
  setCounters(state, f);
  f.reset();
}

void BM_InsertClip(benchmark::State& state) {
  auto& f = fixture(static_cast<std::size_t>(state.range(0)));
  f.reset();
  ClipItem item = bench_store::realisticHistory(1).front();
  for (auto _ : state) {
    item.id = platform::UUIDSource::system().next();
    f.store->insertClip(item);
  }
  setCounters(state, f);
  f.reset();
}

void BM_PeerDurableRewrite(benchmark::State& state) {
  auto& f = fixture(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    if (!platform::writeFileAtomically(platform::FileSystem::real(), f.index(), f.bytes)) {
      state.SkipWithError("write failed");
    }
  }
  setCounters(state, f);
}

constexpr std::int64_t kSizes[] = {1000, 10000, 100000};

void sizes(benchmark::internal::Benchmark* b) {
  for (const auto n : kSizes) b->Arg(n);
  // Several seconds each, so even the slowest (nlohmann at 100k) runs a few times on a busy machine.
  b->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
}

BENCHMARK(BM_LoadItems)->Apply(sizes);
BENCHMARK(BM_PeerNlohmannParse)->Apply(sizes);
BENCHMARK(BM_InsertClip)->Apply(sizes);
BENCHMARK(BM_AddText)->Apply(sizes);
BENCHMARK(BM_AddTextCold)->Apply(sizes);
BENCHMARK(BM_PeerDurableRewrite)->Apply(sizes);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench_support::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nRatios (times in ms, same run):\n");
  for (const auto n : kSizes) {
    const std::string arg = "/" + std::to_string(n) + "/min_time:3.000/real_time";
    const std::string at = " at " + std::to_string(n);
    reporter.printRatio("loadItems vs nlohmann parse" + at, "BM_LoadItems" + arg,
                        "BM_PeerNlohmannParse" + arg, n == 100000 ? 6.0 : 0.0);
    reporter.printRatio("add-text (warm) vs one durable rewrite" + at, "BM_AddText" + arg,
                        "BM_PeerDurableRewrite" + arg, n == 100000 ? 3.0 : 1e9,
                        /*peerOverOurs=*/false);
    reporter.printRatio("add-text (cold) vs one durable rewrite" + at, "BM_AddTextCold" + arg,
                        "BM_PeerDurableRewrite" + arg, n == 100000 ? 3.0 : 1e9,
                        /*peerOverOurs=*/false);
  }
  benchmark::Shutdown();
  return 0;
}
