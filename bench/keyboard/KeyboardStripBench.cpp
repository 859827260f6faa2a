// The clip strip's reload, three ways:
//  - with 60 image clips, thumbnails on disk as the store writes them (page cache warm): the whole
//    reload (background read, decode and reduction, then the main loop's hand-back) and its
//    main-queue part alone, each against its time goal;
//  - with a 100,000-clip index, once as people make it (some images among the newest 60) and once
//    with all of the newest 60 images: the whole reload beside its peer measured in the same run,
//    loadItems alone on the same store and index;
//  - the real TandrelKeyboard process's peak resident memory once it has appeared with those 60
//    image clips in its strip, against its bound, beside its peer: the same process appearing over
//    an empty store.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "TandrelKeyboard/KeyboardViewController.h"
#include "bench/images/SyntheticImages.h"
#include "bench/store/RealisticHistory.h"
#include "bench/support/RatioReporter.h"
#include "device/host/KeyboardProcess.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/images/Screen.h"
#include "platform/ui/input/InputViewHost.h"
#include "platform/ui/views/Button.h"
#include "platform/ui/views/StackView.h"
#include "store/AppGroup.h"
#include "store/ClipItemCoding.h"
#include "store/ClipboardStore.h"
#include "tests/support/TestDevice.h"

namespace {

using keyboard::KeyboardViewController;

constexpr int kStripImages = 60;
constexpr std::size_t kLargeIndexClips = 100000;
constexpr double kWholeReloadGoalMs = 50;
constexpr double kMainQueueGoalMs = 5;
constexpr double kLargeIndexRatioGoal = 1.3;
constexpr double kPeakMemoryBoundMB = 40;
// A recent moment, so the older clips of a large index still fall after the reference date.
constexpr double kNow = 800000000.0;

// What people copy most: photos and screenshots, each larger than a thumbnail's 160 points at
// any scale, so every stored thumbnail is full size. Made once; each clip stores its own copy.
const std::vector<platform::Image>& sourceImages() {
  static const std::vector<platform::Image> images = {bench_images::makePhotoLike(1024, 768),
                                                      bench_images::makeScreenshotLike(645, 1398)};
  return images;
}

void addImageClips(store::ClipboardStore& clips, int count) {
  const auto& images = sourceImages();
  for (int i = 0; i < count; ++i) clips.addImageClip(images[static_cast<std::size_t>(i) % 2]);
}

// What the store holds under the strip.
enum class Layout {
  // 60 image clips and nothing else.
  stripOfImages,
  // 100,000 clips as people make them (about 15 in 100 an image), with the thumbnails of the
  // images among the newest 60 on disk.
  largeRealistic,
  // 100,000 clips, the newest 60 of them images with their thumbnails: the most a strip reads.
  largeImagesFirst,
};

std::size_t clipCount(Layout layout) {
  return layout == Layout::stripOfImages ? kStripImages : kLargeIndexClips;
}

bool writeIndex(store::ClipboardStore& clips, const std::vector<store::ClipItem>& items) {
  const auto bytes = store::encodeClipItems(items);
  return bytes && platform::writeFileAtomically(clips.fileSystem(), clips.indexURL(), *bytes);
}

// Fills the store as `layout` says; answers how many of the strip's cells show a thumbnail, or
// none when the store could not be filled.
std::optional<std::size_t> fill(store::ClipboardStore& clips, Layout layout) {
  switch (layout) {
    case Layout::stripOfImages:
      addImageClips(clips, kStripImages);
      return kStripImages;
    case Layout::largeImagesFirst: {
      addImageClips(clips, kStripImages);
      std::vector<store::ClipItem> items = clips.loadItems();
      if (items.empty()) return std::nullopt;
      std::vector<store::ClipItem> older = bench_store::realisticHistory(
          kLargeIndexClips - items.size(), 42, items.back().createdAt.sinceReferenceDate);
      items.insert(items.end(), std::make_move_iterator(older.begin()),
                   std::make_move_iterator(older.end()));
      if (!writeIndex(clips, items)) return std::nullopt;
      return kStripImages;
    }
    case Layout::largeRealistic: {
      // One image stored as the keyboard would, for a thumbnail as the store writes it.
      addImageClips(clips, 1);
      const auto stored = clips.loadItems();
      if (stored.empty() || !stored.front().thumbnailFileName) return std::nullopt;
      const auto thumbnail =
          clips.fileSystem().readFile(clips.thumbsDir() / *stored.front().thumbnailFileName);
      if (!thumbnail) return std::nullopt;
      const std::vector<store::ClipItem> items =
          bench_store::realisticHistory(kLargeIndexClips, 42, kNow);
      std::size_t thumbnails = 0;
      for (std::size_t i = 0; i < KeyboardViewController::kMostStripClips; ++i) {
        if (!items[i].thumbnailFileName) continue;
        if (!platform::writeFileAtomically(
                clips.fileSystem(), clips.thumbsDir() / *items[i].thumbnailFileName, *thumbnail)) {
          return std::nullopt;
        }
        ++thumbnails;
      }
      if (!writeIndex(clips, items)) return std::nullopt;
      return thumbnails;
    }
  }
  return std::nullopt;
}

// A device in a temporary directory, installed as the process's environment, whose store is
// filled as a layout says, and a keyboard shown by the in-process host with its first strip
// loaded. The main loop runs on a manual clock, so a reload's hand-back runs when the benchmark
// asks for it and nothing else runs in between.
class StripDevice {
 public:
  explicit StripDevice(Layout layout)
      : layout_(layout),
        clock_(platform::Date{kNow}),
        loop_(clock_),
        device_(testing_support::TestDevice::Options{&clock_, nullptr, true}) {
    platform::RunLoop::setMain(&loop_);
    const auto thumbnails = fill(clips(), layout);
    if (!thumbnails) error_ = "the store could not be filled";
    expectedThumbnails_ = thumbnails.value_or(0);
    clipCount_ = clips().loadItems().size();
    controller_ = std::make_shared<KeyboardViewController>();
    host_ = std::make_unique<platform::InputViewHost>(controller_, traits_);
    host_->present();
    loop_.advance(0);
  }
  ~StripDevice() {
    host_.reset();
    controller_.reset();
    platform::RunLoop::setMain(nullptr);
  }

  // Why the device is not what the benchmark needs, or empty.
  std::string check() const {
    if (!error_.empty()) return error_;
    if (clipCount_ != clipCount(layout_)) {
      return "the store holds " + std::to_string(clipCount_) + " clips, not " +
             std::to_string(clipCount(layout_));
    }
    if (thumbnailCells() != expectedThumbnails_) {
      return "the strip shows " + std::to_string(thumbnailCells()) + " thumbnails, not " +
             std::to_string(expectedThumbnails_);
    }
    return "";
  }

  // One reload as the keyboard makes it, up to the strip filled on the main loop.
  void reload() {
    controller_->reloadStrip();
    loop_.advance(0);
  }

  Layout layout() const { return layout_; }
  std::size_t thumbnails() const { return expectedThumbnails_; }
  KeyboardViewController& controller() { return *controller_; }
  store::ClipboardStore& clips() { return store::ClipboardStore::shared(); }

 private:
  std::size_t thumbnailCells() const {
    std::size_t count = 0;
    for (const auto& view : controller_->stripStack->arrangedSubviews()) {
      const auto cell = std::dynamic_pointer_cast<platform::Button>(view);
      if (cell && cell->image() && !cell->image()->isSymbol()) ++count;
    }
    return count;
  }

  Layout layout_;
  platform::ManualClock clock_;
  platform::RunLoop loop_;
  testing_support::TestDevice device_;
  platform::InputViewHost::Traits traits_;
  std::shared_ptr<KeyboardViewController> controller_;
  std::unique_ptr<platform::InputViewHost> host_;
  std::string error_;
  std::size_t clipCount_ = 0;
  std::size_t expectedThumbnails_ = 0;
};

// One device at a time, since each installs itself as the environment; kept across a benchmark's
// runs and the benchmarks that share it, and made anew when one needs another index.
std::unique_ptr<StripDevice> gDevice;

StripDevice* device(benchmark::State& state, Layout layout) {
  if (!gDevice || gDevice->layout() != layout) {
    gDevice.reset();
    gDevice = std::make_unique<StripDevice>(layout);
  }
  const std::string problem = gDevice->check();
  if (!problem.empty()) {
    state.SkipWithError(problem.c_str());
    return nullptr;
  }
  return gDevice.get();
}

void BM_StripReload(benchmark::State& state, Layout layout) {
  StripDevice* d = device(state, layout);
  if (d == nullptr) return;
  for (auto _ : state) d->reload();
  state.counters["thumbnails"] = static_cast<double>(d->thumbnails());
}

// The background part alone: the store read and the thumbnails read, decoded and reduced.
void BM_StripMakeEntries(benchmark::State& state) {
  StripDevice* d = device(state, Layout::stripOfImages);
  if (d == nullptr) return;
  const double scale = platform::Screen::main().scale();
  for (auto _ : state) {
    auto entries = KeyboardViewController::makeStripEntries(
        d->clips().loadItems(), true, d->clips().fileSystem(), d->clips().thumbsDir(), scale);
    benchmark::DoNotOptimize(entries);
  }
}

// The main-queue part alone: the old cells taken down and 60 new ones built.
void BM_StripShowEntries(benchmark::State& state) {
  StripDevice* d = device(state, Layout::stripOfImages);
  if (d == nullptr) return;
  const auto entries = KeyboardViewController::makeStripEntries(
      d->clips().loadItems(), true, d->clips().fileSystem(), d->clips().thumbsDir(),
      platform::Screen::main().scale());
  for (auto _ : state) d->controller().showStripEntries(entries);
}

void BM_PeerLoadItems(benchmark::State& state, Layout layout) {
  StripDevice* d = device(state, layout);
  if (d == nullptr) return;
  for (auto _ : state) {
    auto items = d->clips().loadItems();
    benchmark::DoNotOptimize(items);
  }
}

// The peak resident set of a process, in kilobytes as the kernel counts them; none when it cannot
// be read.
std::optional<double> peakResidentKilobytes(int pid) {
  const auto status =
      platform::FileSystem::real().readFile("/proc/" + std::to_string(pid) + "/status");
  if (!status) return std::nullopt;
  std::istringstream lines(*status);
  std::string line;
  while (std::getline(lines, line)) {
    double kilobytes = 0;
    if (std::sscanf(line.c_str(), "VmHWM: %lf kB", &kilobytes) == 1) return kilobytes;
  }
  return std::nullopt;
}

// Each process benchmark's peak, in MB (10^6 bytes), for main to print against the bound.
std::optional<double> gPeakWithClipsMB;
std::optional<double> gPeakEmptyMB;

// Starts the real keyboard on a fresh device holding `imageClips` image clips, as
// keyboard_tap_bench does, makes it appear and waits for its answer to a request: the extension
// reads its next message only once its background work is done and handed back, so the strip has
// loaded by then. The peak is read at that moment, before anything else is asked of the keyboard;
// the time kept is from the appearance to that answer.
void peakMemory(benchmark::State& state, int imageClips, std::optional<double>& peakMB) {
  // The in-process device is let go first, so nothing of it runs beside the child.
  gDevice.reset();
  for (auto _ : state) {
    // The store reads the screen's scale of the installed device for its thumbnails.
    const testing_support::TestDevice device(testing_support::TestDevice::Options{
        nullptr, nullptr, true});
    const platform::Environment& environment = device.environment();
    {
      store::ClipboardStore clips(environment, store::appGroupIdentifier());
      addImageClips(clips, imageClips);
    }
    std::string error;
    device::ExtensionLaunchOptions options;
    options.drivenClock = kNow;
    auto keyboard = device::KeyboardProcess::launch(environment, &error, options);
    if (!keyboard) {
      state.SkipWithError(error.c_str());
      return;
    }
    if (!keyboard->setTraits({})) {
      state.SkipWithError("the keyboard would not take its traits");
      return;
    }
    const auto presented = std::chrono::steady_clock::now();
    if (!keyboard->present(platform::KeyboardType::defaultType) ||
        !keyboard->advanceClock(0, &error)) {
      state.SkipWithError(("the keyboard would not come up: " + error).c_str());
      return;
    }
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - presented).count());
    const auto kilobytes = peakResidentKilobytes(keyboard->process().pid());
    if (!kilobytes) {
      state.SkipWithError("VmHWM could not be read");
      return;
    }
    const auto tree = keyboard->tree(&error);
    if (!tree) {
      state.SkipWithError(error.c_str());
      return;
    }
    int thumbnails = 0;
    for (const auto* key : device::KeyboardProcess::visibleKeys((*tree)["tree"])) {
      if (key->contains("image")) ++thumbnails;
    }
    if (thumbnails != imageClips) {
      const std::string problem = "the strip shows " + std::to_string(thumbnails) +
                                  " thumbnails, not " + std::to_string(imageClips);
      state.SkipWithError(problem.c_str());
      return;
    }
    peakMB = *kilobytes * 1024 / 1e6;
    state.counters["VmHWM_MB"] = *peakMB;
  }
}

void BM_KeyboardProcessPeakMemory(benchmark::State& state) {
  peakMemory(state, kStripImages, gPeakWithClipsMB);
}
void BM_PeerKeyboardProcessPeakMemoryEmptyStore(benchmark::State& state) {
  peakMemory(state, 0, gPeakEmptyMB);
}

BENCHMARK_CAPTURE(BM_StripReload, images, Layout::stripOfImages)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2);
BENCHMARK(BM_StripMakeEntries)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_StripShowEntries)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
// Each large layout's reload beside loadItems on the same store, one right after the other.
BENCHMARK_CAPTURE(BM_StripReload, large_realistic, Layout::largeRealistic)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3);
BENCHMARK_CAPTURE(BM_PeerLoadItems, large_realistic, Layout::largeRealistic)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3);
BENCHMARK_CAPTURE(BM_StripReload, large_images_first, Layout::largeImagesFirst)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3);
BENCHMARK_CAPTURE(BM_PeerLoadItems, large_images_first, Layout::largeImagesFirst)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3);
BENCHMARK(BM_KeyboardProcessPeakMemory)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerKeyboardProcessPeakMemoryEmptyStore)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void printAgainstGoal(const bench_support::RatioReporter& reporter, const std::string& label,
                      const std::string& run, double goal, const char* unit) {
  const auto found = reporter.results().find(run);
  if (found == reporter.results().end()) return;
  const double value = found->second.realTime;
  std::printf("%-52s %9.3f %s  (goal < %.0f %s: %s)\n", label.c_str(), value, unit, goal, unit,
              value < goal ? "met" : "NOT met");
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Plain text, so the lines can be pasted into notes as they are.
  bench_support::RatioReporter reporter(benchmark::ConsoleReporter::OO_Tabular);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  gDevice.reset();

  std::printf("\nStrip of 60 image clips, thumbnails on disk, page cache warm (times in ms):\n");
  printAgainstGoal(reporter, "whole reload (reloadStrip + hand-back)",
                   "BM_StripReload/images/min_time:2.000/real_time", kWholeReloadGoalMs, "ms");
  printAgainstGoal(reporter, "main-queue part (showStripEntries)",
                   "BM_StripShowEntries/min_time:2.000/real_time", kMainQueueGoalMs, "ms");
  const auto background = reporter.results().find("BM_StripMakeEntries/min_time:2.000/real_time");
  if (background != reporter.results().end()) {
    std::printf("%-52s %9.3f ms\n", "background part (makeStripEntries of loadItems)",
                background->second.realTime);
  }

  std::printf("\nRatios (times in ms, same run):\n");
  const std::string large = "/min_time:3.000/real_time";
  reporter.printRatio("reload vs loadItems, 100000 realistic clips",
                      "BM_StripReload/large_realistic" + large,
                      "BM_PeerLoadItems/large_realistic" + large, kLargeIndexRatioGoal,
                      /*peerOverOurs=*/false);
  reporter.printRatio("reload vs loadItems, 100000 clips, 60 images newest",
                      "BM_StripReload/large_images_first" + large,
                      "BM_PeerLoadItems/large_images_first" + large, kLargeIndexRatioGoal,
                      /*peerOverOurs=*/false);

  std::printf(
      "\nKeyboard process peak resident memory, VmHWM after appearing (MB = 10^6 bytes):\n");
  if (gPeakWithClipsMB) {
    std::printf("%-52s %9.3f MB  (bound < %.0f MB: %s)\n", "60 image clips in the strip",
                *gPeakWithClipsMB, kPeakMemoryBoundMB,
                *gPeakWithClipsMB < kPeakMemoryBoundMB ? "met" : "NOT met");
  }
  if (gPeakEmptyMB) {
    std::printf("%-52s %9.3f MB\n", "peer: empty store", *gPeakEmptyMB);
  }
  if (gPeakWithClipsMB && gPeakEmptyMB) {
    std::printf("%-52s %9.3f MB\n", "what the 60 clips add", *gPeakWithClipsMB - *gPeakEmptyMB);
  }
  benchmark::Shutdown();
  return 0;
}
