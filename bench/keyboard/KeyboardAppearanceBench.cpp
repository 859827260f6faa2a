// One keyboard appearance as the host drives it (settings read, then the key rows rebuilt), with a
// settings suite holding every keyboard key, beside its peer measured in the same run: the same
// appearance when the suite cannot be opened, so every setting takes its default and no file is
// touched. The ratio is what reading the settings adds to an appearance.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "TandrelKeyboard/KeyboardEnvironment.h"
#include "TandrelKeyboard/KeyboardRowRole.h"
#include "TandrelKeyboard/KeyboardViewController.h"
#include "bench/support/RatioReporter.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UUID.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/InputViewHost.h"
#include "platform/ui/Pasteboard.h"
#include "store/ClipboardStore.h"
#include "tests/support/TempDir.h"

namespace {

using keyboard::KeyboardEnvironment;
using keyboard::KeyboardViewController;
using platform::UserDefaults;

constexpr const char* kGroup = "group.bench.keyboard";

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

// A device in a temporary directory with its store, pasteboard and settings suite, and a keyboard
// shown once by the in-process host.
class Device {
 public:
  explicit Device(bool withSuite) : loop_(clock_) {
    platform::RunLoop::setMain(&loop_);
    const platform::Path root = dir_.path();
    const platform::Path container = root / "AppGroups" / kGroup;
    std::filesystem::create_directories(container);
    store_ = std::make_unique<store::ClipboardStore>(store::StoreEnvironment{
        &platform::FileSystem::real(), &clock_, &platform::UUIDSource::system(),
        [container](std::string_view) { return std::optional<platform::Path>(container); },
        kGroup});
    pasteboard_ = std::make_unique<platform::Pasteboard>(platform::FileSystem::real(),
                                                         root / "Pasteboard" / "general");
    if (withSuite) {
      UserDefaults suite(platform::FileSystem::real(), root, kGroup);
      writeSettings(suite);
      letSettingsSettle();
    }
    environment_ = std::make_unique<KeyboardEnvironment::Scope>(KeyboardEnvironment{
        [this]() -> platform::Pasteboard& { return *pasteboard_; },
        [this]() -> store::ClipboardStore& { return *store_; },
        [root, withSuite]() -> std::optional<UserDefaults> {
          if (!withSuite) return std::nullopt;
          return UserDefaults(platform::FileSystem::real(), root, kGroup);
        }});
    controller_ = std::make_shared<KeyboardViewController>();
    host_ = std::make_unique<platform::InputViewHost>(controller_, traits_);
  }
  ~Device() {
    host_.reset();
    controller_.reset();
    environment_.reset();
    platform::RunLoop::setMain(nullptr);
  }

  KeyboardViewController& controller() { return *controller_; }

 private:
  testing_support::TempDir dir_;
  platform::ManualClock clock_;
  platform::RunLoop loop_;
  std::unique_ptr<store::ClipboardStore> store_;
  std::unique_ptr<platform::Pasteboard> pasteboard_;
  std::unique_ptr<KeyboardEnvironment::Scope> environment_;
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
    UserDefaults suite(platform::FileSystem::real(), dir.path(), kGroup);
    writeSettings(suite);
  }
  letSettingsSettle();
  for (auto _ : state) {
    UserDefaults suite(platform::FileSystem::real(), dir.path(), kGroup);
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
  reporter.printRatio("appearance vs appearance without a suite", "BM_KeyboardAppearance" + arg,
                      "BM_PeerKeyboardAppearanceWithoutSuite" + arg, 1.5, /*peerOverOurs=*/false);
  benchmark::Shutdown();
  return 0;
}
