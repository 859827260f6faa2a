// One keyboard appearance as the host drives it (settings read, then the key rows rebuilt), with a
// settings suite holding every keyboard key, beside its peer measured in the same run: the same
// appearance on a device that has no settings at all (not even their folder), so every setting
// takes its default and no file is read. The ratio is what reading the settings adds to an
// appearance.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "TandrelKeyboard/KeyboardRowRole.h"
#include "TandrelKeyboard/KeyboardViewController.h"
#include "bench/support/RatioReporter.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UUID.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/input/InputViewHost.h"
#include "store/AppGroup.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestDevice.h"

namespace {

using keyboard::KeyboardViewController;
using platform::UserDefaults;

// Every key the keyboard reads, set to values a person might have chosen.
void writeSettings(UserDefaults& suite) {
  suite.setString("kb_keySize", "large");
  suite.setBool("kb_showNumberRow", true);
  suite.setBool("kb_showClipStrip", true);
  suite.setNumber("kb_keySpacing", 6);
  suite.setNumber("kb_cornerRadius", 7);
  suite.setBool("kb_autoCapitalize", true);
  suite.setString("kb_bgColorHex", "#202020");
  suite.setString("kb_letterKeyColorHex", "#3A3A3C");
  suite.setString("kb_specialKeyColorHex", "#2C2C2E");
  suite.setString("kb_textColorHex", "#FFFFFF");
  suite.setString("kb_accentColorHex", "#FFD60A");
  suite.setString("kb_customCharacters", "€£¥•…–—«»„“”");
  suite.setBool("kb_highlightCodes", true);
  suite.setBool("kb_hapticEnabled", true);
  suite.setString("kb_hapticStyle", "medium");
  for (const auto role : keyboard::kAllKeyboardRowRoles) {
    suite.setNumber("kb_h_" + std::string(keyboard::rawValue(role)), 46);
    suite.setNumber("kb_p_" + std::string(keyboard::rawValue(role)), 3);
  }
}

// Settings are written long before a keyboard appears. A file changed within the last moment is
// read afresh each time (its times cannot yet tell a second change apart), so the benchmark waits
// that moment out rather than measure it.
void letSettingsSettle() {
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
}

// A device in a temporary directory, installed as the process's environment, with its App Group
// container and (when asked) the keyboard's settings, and a keyboard shown once by the in-process
// host.
class Device {
 public:
  explicit Device(bool withSuite)
      : loop_(clock_), device_(testing_support::TestDevice::Options{&clock_, nullptr, true}) {
    platform::RunLoop::setMain(&loop_);
    if (withSuite) {
      UserDefaults suite = UserDefaults::withSuiteName(store::appGroupIdentifier());
      writeSettings(suite);
      letSettingsSettle();
    }
    controller_ = std::make_shared<KeyboardViewController>();
    host_ = std::make_unique<platform::InputViewHost>(controller_, traits_);
  }
  ~Device() {
    host_.reset();
    controller_.reset();
    platform::RunLoop::setMain(nullptr);
  }

  KeyboardViewController& controller() { return *controller_; }

 private:
  platform::ManualClock clock_;
  platform::RunLoop loop_;
  testing_support::TestDevice device_;
  platform::InputViewHost::Traits traits_;
  std::shared_ptr<KeyboardViewController> controller_;
  std::unique_ptr<platform::InputViewHost> host_;
};

void appear(benchmark::State& state, bool withSuite) {
  Device device(withSuite);
  auto& controller = device.controller();
  for (auto _ : state) {
    controller.loadSettings();
    controller.rebuildKeys();
    benchmark::DoNotOptimize(controller.keysContainer);
  }
}

void BM_KeyboardAppearance(benchmark::State& state) { appear(state, true); }
void BM_PeerKeyboardAppearanceWithoutSuite(benchmark::State& state) { appear(state, false); }

// One setting read as the keyboard makes it: a new suite object, one key.
void BM_OneSettingRead(benchmark::State& state) {
  testing_support::TempDir dir;
  {
    UserDefaults suite(platform::FileSystem::real(), dir.path(), store::appGroupIdentifier(),
                       platform::Clock::system());
    writeSettings(suite);
  }
  letSettingsSettle();
  for (auto _ : state) {
    UserDefaults suite(platform::FileSystem::real(), dir.path(), store::appGroupIdentifier(),
                       platform::Clock::system());
    auto value = suite.numberForKey("kb_keySpacing");
    benchmark::DoNotOptimize(value);
  }
}

BENCHMARK(BM_KeyboardAppearance)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_PeerKeyboardAppearanceWithoutSuite)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->MinTime(2);
BENCHMARK(BM_OneSettingRead)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench_support::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nRatios (times in us, same run):\n");
  const std::string arg = "/min_time:2.000/real_time";
  reporter.printRatio("appearance vs appearance without settings", "BM_KeyboardAppearance" + arg,
                      "BM_PeerKeyboardAppearanceWithoutSuite" + arg, 1.5, /*peerOverOurs=*/false);
  benchmark::Shutdown();
  return 0;
}
