// A widget timeline request at 100,000 clips (the capture of a text that repeats the newest clip,
// then the newest clip read) beside loadItems alone on the same index, in one run. Each iteration
// starts from a store that has not seen the index, as a widget process asked for one timeline.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "TandrelWidget/ClipProvider.h"
#include "bench/store/RealisticHistory.h"
#include "bench/support/RatioReporter.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/FileSystem.h"
#include "platform/ui/pasteboard/Pasteboard.h"
#include "store/AppGroup.h"
#include "store/ClipItemCoding.h"
#include "store/ClipboardStore.h"
#include "tests/support/TempDir.h"

namespace {

constexpr std::size_t kClips = 100'000;
constexpr const char* kNewestText = "Întâlnirea e mâine la ora șase";

// A device whose container holds the index, and whose pasteboard holds the newest clip's text.
struct Device {
  Device() {
    const auto container = dir.path() / "AppGroups" / store::appGroupIdentifier();
    std::filesystem::create_directories(container);
    std::vector<store::ClipItem> items = bench_store::realisticHistory(kClips);
    items.front().kind = store::ClipKind::text;
    items.front().text = kNewestText;
    items.front().byteCount = static_cast<std::int64_t>(items.front().text->size());
    items.front().payloadFileName.reset();
    items.front().thumbnailFileName.reset();
    items.front().typeIdentifier.reset();
    platform::writeFileAtomically(platform::FileSystem::real(), container / "index.json",
                                  *store::encodeClipItems(items));
    const Fresh first(*this);
    platform::Pasteboard::general().setString(kNewestText);
  }

  // A new installation of the device's environment: a store and a pasteboard that have read
  // nothing yet.
  struct Fresh {
    explicit Fresh(const Device& device) : scope(environment(device)) {}
    static platform::Environment environment(const Device& device) {
      platform::Environment live = platform::Environment::live();
      live.deviceRoot = device.dir.path();
      return live;
    }
    platform::Environment::Scope scope;
  };

  testing_support::TempDir dir;
};

Device& device() {
  static Device made;
  return made;
}

void BM_Timeline(benchmark::State& state) {
  Device& d = device();
  const widget::ClipProvider provider;
  for (auto _ : state) {
    state.PauseTiming();
    auto fresh = std::make_unique<Device::Fresh>(d);
    state.ResumeTiming();
    bool shown = false;
    provider.getTimeline({}, [&](platform::Timeline<widget::ClipEntry> timeline) {
      shown = timeline.entries.size() == 1 && timeline.entries[0].item &&
              timeline.entries[0].item->text == kNewestText;
    });
    if (!shown) state.SkipWithError("the timeline did not show the newest clip");
    state.PauseTiming();
    fresh.reset();
    state.ResumeTiming();
  }
}

void BM_PeerLoadItems(benchmark::State& state) {
  Device& d = device();
  for (auto _ : state) {
    state.PauseTiming();
    auto fresh = std::make_unique<Device::Fresh>(d);
    state.ResumeTiming();
    auto items = store::ClipboardStore::shared().loadItems();
    if (items.size() != kClips) state.SkipWithError("bad load");
    benchmark::DoNotOptimize(items);
    state.PauseTiming();
    items = {};
    fresh.reset();
    state.ResumeTiming();
  }
}

BENCHMARK(BM_Timeline)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_PeerLoadItems)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench_support::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nRatio (times in ms, same run):\n");
  reporter.printRatio("timeline (duplicate text captured) vs loadItems at 100000",
                      "BM_Timeline/min_time:3.000/real_time",
                      "BM_PeerLoadItems/min_time:3.000/real_time", 1.5, /*peerOverOurs=*/false);
  benchmark::Shutdown();
  return 0;
}
