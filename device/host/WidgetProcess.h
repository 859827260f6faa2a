#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "device/host/ExtensionProcess.h"
#include "platform/foundation/Date.h"
#include "platform/ui/look/Appearance.h"
#include "platform/ui/look/Color.h"
#include "platform/widgets/WidgetFamily.h"

namespace device {

// A widget extension running as the device's child, asked what the phone's widget host asks:
// the gallery, an entry, a timeline, and a picture of an entry (see platform::WidgetSession for
// the messages).
class WidgetProcess {
 public:
  // How long the device waits for an answer before it gives the widget up, unless told otherwise.
  static constexpr double kReplyTimeoutSeconds = 10;

  // How a request ended when it got no answer.
  enum class Failure {
    refused,   // the widget answered with an error and is still running
    timedOut,  // no answer in time; the widget may be stuck
    stopped,   // the widget ended or the channel broke
  };

  // A picture of one entry.
  struct Picture {
    nlohmann::json tree;
    std::string png;
  };

  // Starts `executable` (TandrelWidget, found as the device finds its extensions, when not
  // given) through `environment`, on its device root. Null, with `*error` saying why, when it
  // cannot be found or started.
  static std::unique_ptr<WidgetProcess> launch(
      const platform::Environment& environment, std::string* error,
      const ExtensionLaunchOptions& options = {},
      const std::optional<std::filesystem::path>& executable = std::nullopt,
      double replyTimeoutSeconds = kReplyTimeoutSeconds);

  // {"widgets": [...]} as the widget describes itself.
  std::optional<nlohmann::json> gallery(std::string* error);
  // `operation` is placeholder, snapshot or timeline: the reply without its type and replyTo
  // ({"entry"}, and for a timeline also "entries" and "policy").
  std::optional<nlohmann::json> entries(std::string_view operation, std::string_view kind,
                                        platform::WidgetFamily family, std::string* error);
  // Whether a render draws the picture, or lays out only the tree (most of its memory is the
  // picture).
  enum class Drawing { picture, treeOnly };
  // The entry drawn for `family` at `scale`, with relative dates as of `now`, over `backdrop`;
  // with `treeOnly`, the picture's PNG is left empty.
  std::optional<Picture> render(std::string_view kind, const nlohmann::json& entry,
                                platform::WidgetFamily family, platform::Appearance appearance,
                                double scale, platform::Date now,
                                const std::optional<platform::Color>& backdrop, std::string* error,
                                Drawing drawing = Drawing::picture);

  // From any thread, as the device stops: the channel is cut, so a request waiting on the widget
  // ends at once (as `stopped`, without waiting to hear how the widget ended), as does every later
  // one.
  void cut();

  // How the last failed request ended.
  Failure lastFailure() const { return lastFailure_; }
  ExtensionProcess& process() { return *process_; }

 private:
  WidgetProcess(std::unique_ptr<ExtensionProcess> process, double replyTimeoutSeconds)
      : process_(std::move(process)), replyTimeoutSeconds_(replyTimeoutSeconds) {}
  std::optional<platform::Message> request(platform::Message message, std::string* error);
  std::string describeFailure(std::string_view type, const platform::ReceiveResult& result);

  std::unique_ptr<ExtensionProcess> process_;
  double replyTimeoutSeconds_;
  Failure lastFailure_ = Failure::refused;
  std::atomic<bool> cut_{false};
};

}  // namespace device
