#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/foundation/DeviceRoot.h"
#include "platform/ui/images/Screen.h"
#include "tests/support/TempDir.h"

namespace {

using platform::FileSystem;
using platform::Screen;

struct SettingsCase {
  const char* name;
  std::optional<std::string> deviceJson;  // none: no file at all
  double expectedScale;
  friend void PrintTo(const SettingsCase& c, std::ostream* out) { *out << c.name; }
};

class ScreenScaleFromSettings : public testing::TestWithParam<SettingsCase> {
 protected:
  testing_support::TempDir root_;
};

TEST_P(ScreenScaleFromSettings, ReadsAPositiveScaleOrFallsBackToThree) {
  const SettingsCase& c = GetParam();
  if (c.deviceJson) {
    ASSERT_TRUE(
        platform::writeFile(FileSystem::real(), root_.path() / "device.json", *c.deviceJson));
  }
  EXPECT_EQ(Screen::fromDeviceSettings(FileSystem::real(), root_.path()).scale(), c.expectedScale);
}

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

// The main screen reads the current device root once and keeps what it read.
TEST(Screen, MainReadsTheDeviceRootOnceUntilReset) {
  testing_support::TempDir root;
  const char* previous = std::getenv("TANDREL_DEVICE_ROOT");
  const std::optional<std::string> saved =
      previous ? std::optional<std::string>(previous) : std::nullopt;
  platform::DeviceRoot::set(root.path());
  const auto settings = root.path() / "device.json";
  ASSERT_TRUE(platform::writeFile(FileSystem::real(), settings, R"({"scale": 2})"));

  Screen::setMain(std::nullopt);
  EXPECT_EQ(Screen::main().scale(), 2);
  ASSERT_TRUE(platform::writeFile(FileSystem::real(), settings, R"({"scale": 1})"));
  EXPECT_EQ(Screen::main().scale(), 2);
  Screen::setMain(std::nullopt);
  EXPECT_EQ(Screen::main().scale(), 1);
  Screen::setMain(Screen(2.5));
  EXPECT_EQ(Screen::main().scale(), 2.5);

  Screen::setMain(std::nullopt);
  if (saved) {
    ::setenv("TANDREL_DEVICE_ROOT", saved->c_str(), 1);
  } else {
    ::unsetenv("TANDREL_DEVICE_ROOT");
  }
}

}  // namespace
