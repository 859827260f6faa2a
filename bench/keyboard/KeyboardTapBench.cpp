// One tap of a letter key on the running keyboard, as the phone feels it: from the moment the
// device sends the touch down to the moment it holds the text the keyboard typed in answer. The
// keyboard is the real TandrelKeyboard process, over the extension channel, on a scratch device
// root; each tap's wall time is kept so the tail, not only the mean, can be read.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "device/host/HostTextField.h"
#include "device/host/KeyboardProcess.h"
#include "platform/foundation/Environment.h"
#include "tests/support/TestDevice.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kTaps = 2000;
// The first taps pay for pages faulting in and caches filling on both sides; a person's keyboard
// has long been warm by the time its latency matters.
constexpr int kWarmUpTaps = 20;
constexpr double kGoalMilliseconds = 5;
// Between taps, so no two touches fall inside one gesture window of the keyboard.
constexpr double kGapSeconds = 0.1;

// Each timed tap's latency in milliseconds, for main to read after the run.
std::vector<double> gLatencies;

// A device on a temporary root with the App Group container, running the keyboard on a driven
// clock for a field that started empty, with the middle of the letters page's "a" key found.
class TappingDevice {
 public:
  TappingDevice() : device_(testing_support::TestDevice::Options{nullptr, nullptr, true}) {}

  bool start(std::string* error) {
    device::ExtensionLaunchOptions options;
    options.drivenClock = 0;
    keyboard_ = device::KeyboardProcess::launch(device_.environment(), error, options);
    if (!keyboard_) return false;
    keyboard_->setEventHandler(
        [this](const platform::Message& event) { field_.receive(event, 0); });
    if (!keyboard_->setTraits({}) || !keyboard_->present(platform::KeyboardType::defaultType)) {
      *error = "the keyboard would not come up";
      return false;
    }
    const auto tree = keyboard_->tree(error);
    if (!tree) return false;
    const nlohmann::json* key = device::KeyboardProcess::findKey((*tree)["tree"], "a");
    if (key == nullptr) key = device::KeyboardProcess::findKey((*tree)["tree"], "A");
    if (key == nullptr) {
      *error = "no 'a' key on the " + device::KeyboardProcess::pageOf((*tree)["tree"]) + " page";
      return false;
    }
    const platform::Point centre = device::KeyboardProcess::centreOf(*key);
    x_ = centre.x;
    y_ = centre.y;
    return true;
  }

  // One tap; the latency of its touch down, in milliseconds, or a negative number with `*error`
  // set when the keyboard failed.
  double tap(std::string* error) {
    const std::uint64_t before = field_.events().count();
    const Clock::time_point sent = Clock::now();
    if (!keyboard_->touch(platform::Touch::Phase::began, x_, y_, error)) return -1;
    while (!typedSince(before)) {
      platform::ReceiveResult result =
          keyboard_->process().receive(device::KeyboardProcess::kReplyTimeoutSeconds);
      if (!result.hasMessage()) {
        *error = "the keyboard typed nothing for a touch down";
        return -1;
      }
      field_.receive(result.message, 0);
    }
    const Clock::time_point typed = Clock::now();
    // The lift and the gap between taps are not part of the latency, but the keyboard must have
    // acted on them before the next touch, or their work would be timed with it.
    if (!keyboard_->touch(platform::Touch::Phase::ended, x_, y_, error)) return -1;
    if (!keyboard_->advanceClock(kGapSeconds, error)) return -1;
    return std::chrono::duration<double, std::milli>(typed - sent).count();
  }

 private:
  // The field keeps only its latest events, so a tap looks at those that came after it began.
  bool typedSince(std::uint64_t before) const {
    const auto since = field_.events().since(before);
    return since.missed > 0 || std::any_of(since.events.begin(), since.events.end(),
                                           [](const device::HostTextField::Event& e) {
                                             return e.type == "insertText";
                                           });
  }

  testing_support::TestDevice device_;
  std::unique_ptr<device::KeyboardProcess> keyboard_;
  device::HostTextField field_;
  double x_ = 0;
  double y_ = 0;
};

double percentile(const std::vector<double>& sorted, double fraction) {
  if (sorted.empty()) return 0;
  const auto rank = static_cast<std::size_t>(fraction * static_cast<double>(sorted.size() - 1));
  return sorted[rank];
}

void BM_LetterTapToInsertText(benchmark::State& state) {
  TappingDevice device;
  std::string error;
  if (!device.start(&error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  for (int i = 0; i < kWarmUpTaps; ++i) {
    if (device.tap(&error) < 0) {
      state.SkipWithError(error.c_str());
      return;
    }
  }
  gLatencies.clear();
  gLatencies.reserve(kTaps);
  for (auto _ : state) {
    const double milliseconds = device.tap(&error);
    if (milliseconds < 0) {
      state.SkipWithError(error.c_str());
      return;
    }
    state.SetIterationTime(milliseconds / 1000);
    gLatencies.push_back(milliseconds);
  }
  std::vector<double> sorted = gLatencies;
  std::sort(sorted.begin(), sorted.end());
  state.counters["p50_ms"] = percentile(sorted, 0.50);
  state.counters["p99_ms"] = percentile(sorted, 0.99);
  state.counters["max_ms"] = sorted.empty() ? 0 : sorted.back();
}

BENCHMARK(BM_LetterTapToInsertText)
    ->Iterations(kTaps)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Plain text, so the lines can be pasted into notes as they are.
  benchmark::ConsoleReporter reporter(benchmark::ConsoleReporter::OO_Tabular);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::vector<double> sorted = gLatencies;
  std::sort(sorted.begin(), sorted.end());
  if (!sorted.empty()) {
    const double p99 = percentile(sorted, 0.99);
    std::printf("\nLetter tap, touch down sent to insertText received (%zu taps, times in ms):\n",
                sorted.size());
    std::printf("%-52s min %9.3f  p50 %9.3f  p99 %9.3f  max %9.3f\n", "tap 'a' on the letters page",
                sorted.front(), percentile(sorted, 0.50), p99, sorted.back());
    std::printf("%-52s p99 %9.3f  (goal < %.0f ms: %s)\n", "tap 'a' on the letters page", p99,
                kGoalMilliseconds, p99 < kGoalMilliseconds ? "met" : "NOT met");
  }
  benchmark::Shutdown();
  return 0;
}
