#pragma once

#include <optional>
#include <string>
#include <vector>

#include "device/cli/CommandIO.h"
#include "device/host/WidgetHost.h"
#include "platform/foundation/Environment.h"
#include "platform/ui/look/Appearance.h"
#include "platform/widgets/WidgetFamily.h"

namespace device {

// `widget gallery`, `widget placeholder`, `widget snapshot` and `widget timeline`: start the real
// widget extension through the device's widget host, ask it what the phone's host would, and print
// the answer, the entry's view tree, or save a picture of the entry in a family.
class WidgetCommands {
 public:
  enum class Action { gallery, placeholder, snapshot, timeline };

  // What the command line asked for.
  struct Options {
    Action action = Action::gallery;
    bool json = false;
    std::optional<std::string> out;
    platform::WidgetFamily family = platform::WidgetFamily::systemSmall;
    platform::Appearance appearance = platform::Appearance::light;
  };

  WidgetCommands(const platform::Environment& environment, const CommandIO& io)
      : environment_(environment), io_(io) {}

  int run(const std::vector<std::string>& args);

  // The options of `widget ARGS...`, or nothing with `*mistake` saying what is wrong.
  static std::optional<Options> parse(const std::vector<std::string>& args, std::string* mistake);

 private:
  int gallery(WidgetHost& host, const Options& options);
  int entry(WidgetHost& host, const Options& options);

  const platform::Environment& environment_;
  const CommandIO& io_;
};

}  // namespace device
