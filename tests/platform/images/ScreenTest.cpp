/*
 * Covers three ways to get a display scale: parsing device.json under a device root, constructing
 * a Screen directly, and asking for the shared main screen. The parameterised suite writes at most
 * one file per case and compares the parsed scale. The main-screen tests install an Environment
 * through a Scope first, because Screen::main finds its settings through the installed
 * environment's file system and device root.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/foundation/Environment.h"
#include "platform/ui/images/Screen.h"
#include "tests/support/TempDir.h"

namespace {

using platform::FileSystem;
using platform::Screen;

struct SettingsCase {
  // Doubles as the generated test's name, so it must be unique within the suite and hold only
  // characters GoogleTest accepts there.
  const char* name;
  std::optional<std::string> deviceJson;  // none: no file at all
  double expectedScale;
  // GoogleTest finds this by argument-dependent lookup; without it a failure would show the struct
  // as raw bytes.
  friend void PrintTo(const SettingsCase& c, std::ostream* out) { *out << c.name; }
};

class ScreenScaleFromSettings : public testing::TestWithParam<SettingsCase> {
 protected:
  // GoogleTest builds a new fixture for each parameter, so no case sees a device.json written by
  // another.
  testing_support::TempDir root_;
};

TEST_P(ScreenScaleFromSettings, ReadsAPositiveScaleOrFallsBackToThree) {
  const SettingsCase& c = GetParam();
  // An empty string still creates a file, which keeps the "Empty" case distinct from "NoFile".
  if (c.deviceJson) {
    // Stops the case when the write fails; otherwise the missing file would pass for a correct
    // fallback to 3.
    ASSERT_TRUE(
        platform::writeFile(FileSystem::real(), root_.path() / "device.json", *c.deviceJson));
  }
  EXPECT_EQ(Screen::fromDeviceSettings(FileSystem::real(), root_.path()).scale(), c.expectedScale);
}

// The string "2" and the boolean true must not be converted to numbers, and 1e999 is valid JSON
// syntax but exceeds the range of a double.
INSTANTIATE_TEST_SUITE_P(
    DeviceJson, ScreenScaleFromSettings,
    testing::Values(
        SettingsCase{"NoFile", std::nullopt, 3}, SettingsCase{"WholeNumber", R"({"scale": 2})", 2},
        SettingsCase{"Fraction", R"({"appearance": "dark", "scale": 2.5})", 2.5},
        SettingsCase{"OtherKeysOnly", R"({"appearance": "dark"})", 3},
        SettingsCase{"Zero", R"({"scale": 0})", 3}, SettingsCase{"Negative", R"({"scale": -2})", 3},
        SettingsCase{"String", R"({"scale": "2"})", 3},
        SettingsCase{"Null", R"({"scale": null})", 3},
        SettingsCase{"Boolean", R"({"scale": true})", 3},
        SettingsCase{"OutOfRange", R"({"scale": 1e999})", 3}, SettingsCase{"NotAnObject", "[2]", 3},
        SettingsCase{"NotJson", "scale = 2", 3}, SettingsCase{"Empty", "", 3}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(Screen, InvalidScalesFallBackToTheDefault) {
  EXPECT_EQ(Screen(0).scale(), Screen::kDefaultScale);
  EXPECT_EQ(Screen(-1).scale(), Screen::kDefaultScale);
  EXPECT_EQ(Screen(1.5).scale(), 1.5);
}

// The main screen reads the installed device's settings once and keeps what it read, for as long
// as that environment stays installed.
TEST(Screen, MainReadsTheDeviceRootOnceUntilReset) {
  testing_support::TempDir root;
  platform::Environment environment;
  environment.fs = &FileSystem::real();
  environment.deviceRoot = root.path();
  // Declared after the directory and the environment, so it is destroyed before either of them.
  platform::Environment::Scope scope(environment);
  const auto settings = root.path() / "device.json";
  ASSERT_TRUE(platform::writeFile(FileSystem::real(), settings, R"({"scale": 2})"));

  // Setting none drops the held screen, so the next main() reads the file again.
  Screen::setMain(std::nullopt);
  EXPECT_EQ(Screen::main().scale(), 2);
  ASSERT_TRUE(platform::writeFile(FileSystem::real(), settings, R"({"scale": 1})"));
  EXPECT_EQ(Screen::main().scale(), 2);
  Screen::setMain(std::nullopt);
  EXPECT_EQ(Screen::main().scale(), 1);
  // The file still says 1 here, so 2.5 shows that a screen set by hand wins over the settings.
  Screen::setMain(Screen(2.5));
  EXPECT_EQ(Screen::main().scale(), 2.5);
  Screen::setMain(std::nullopt);
}

// A screen read for one installed device is not the next one's: each reads its own settings, even
// when a screen was set by hand for the first.
TEST(Screen, MainBelongsToTheEnvironmentItWasReadFrom) {
  struct Device {
    std::optional<std::string> deviceJson;
    std::optional<double> setByHand;
    double expectedScale;
  };
  // The last device follows one set by hand to 1.5 and has no file, so a screen carried over would
  // show up as 1.5 instead of the default.
  const Device devices[] = {
      {R"({"scale": 2})", std::nullopt, 2},
      {R"({"scale": 1})", std::nullopt, 1},
      {R"({"scale": 2})", 1.5, 1.5},
      {std::nullopt, std::nullopt, Screen::kDefaultScale},
  };
  for (const Device& device : devices) {
    // Directory, environment and scope all end with each pass. The loop never resets the main
    // screen itself, so the change of environment alone has to discard the old one.
    testing_support::TempDir root;
    if (device.deviceJson) {
      ASSERT_TRUE(
          platform::writeFile(FileSystem::real(), root.path() / "device.json", *device.deviceJson));
    }
    platform::Environment environment;
    environment.fs = &FileSystem::real();
    environment.deviceRoot = root.path();
    platform::Environment::Scope scope(environment);
    if (device.setByHand) Screen::setMain(Screen(*device.setByHand));
    EXPECT_EQ(Screen::main().scale(), device.expectedScale) << device.deviceJson.value_or("none");
  }
}

}  // namespace
