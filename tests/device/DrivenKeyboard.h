#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "device/host/KeyboardProcess.h"
#include "platform/foundation/Environment.h"

namespace device {

// The real keyboard process on the environment's device, shown for a plain text field, its clock
// driven from zero by the test. Null (with a test failure saying why) when it could not be started.
inline std::unique_ptr<KeyboardProcess> launchDrivenKeyboard(
    const platform::Environment& environment) {
  std::string error;
  ExtensionLaunchOptions options;
  options.drivenClock = 0;
  auto keyboard = KeyboardProcess::launch(environment, &error, options);
  EXPECT_NE(keyboard, nullptr) << error;
  if (!keyboard) return nullptr;
  EXPECT_TRUE(keyboard->setTraits({}));
  EXPECT_TRUE(keyboard->present(platform::KeyboardType::defaultType));
  return keyboard;
}

}  // namespace device
