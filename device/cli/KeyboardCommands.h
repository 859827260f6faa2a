#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/cli/CommandIO.h"
#include "device/host/KeyboardProcess.h"
#include "device/play/PlaySteps.h"
#include "platform/foundation/Environment.h"
#include "platform/ui/input/KeyboardType.h"

namespace device {

// `keyboard screenshot`, `keyboard tree` and `keyboard play`: start the real keyboard extension,
// show it for a field, bring it to the page and language asked for by touching its keys as a user
// would, and print its view tree, save a picture of it, or play a person's steps on it and print
// what the host's field ends up holding.
class KeyboardCommands {
 public:
  enum class Action { screenshot, tree, play };

  // What the command line asked for.
  struct Options {
    Action action = Action::tree;
    bool json = false;
    std::optional<std::string> out;
    // None: the page the keyboard opens on for the field.
    std::optional<std::string> page;
    std::string language = "latin";
    // None: a field that does not tell its type.
    std::optional<platform::KeyboardType> fieldType = platform::KeyboardType::defaultType;
    KeyboardProcess::Traits traits;
    // play: the field's text before the first step, and the steps.
    std::string text;
    std::vector<PlayStep> steps;
  };

  KeyboardCommands(const platform::Environment& environment, const CommandIO& io)
      : environment_(environment), io_(io) {}

  int run(const std::vector<std::string>& args);

  // The options of `keyboard ARGS...`, or nothing with `*mistake` saying what is wrong.
  static std::optional<Options> parse(const std::vector<std::string>& args, std::string* mistake);

 private:
  // The keyboard started, shown for the field, and brought to the page and language asked for;
  // null with `*error` saying why not.
  std::unique_ptr<KeyboardProcess> drive(const Options& options, std::string* error,
                                         const ExtensionLaunchOptions& launch = {});
  int printTree(KeyboardProcess& keyboard, const Options& options);
  int saveScreenshot(KeyboardProcess& keyboard, const Options& options);
  int play(const Options& options);

  const platform::Environment& environment_;
  const CommandIO& io_;
};

}  // namespace device
