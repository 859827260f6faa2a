/*
 * Asks a widget extension its questions as messages over its channel and unwraps the replies.
 * gallery, entries and render share one private request step, which waits for the answer and, when
 * there is none, records in lastFailure_ how it ended and writes the error text. entries and
 * render also check the reply's content and count one without what they need as refused, which
 * lets WidgetHost keep the process running. cut may come from another thread while a request
 * waits, and the flag it sets changes how that failure is described.
 */
#include "device/host/WidgetProcess.h"

#include <sstream>

namespace device {
using nlohmann::json;

std::unique_ptr<WidgetProcess> WidgetProcess::launch(
    const platform::Environment& environment, std::string* error,
    const ExtensionLaunchOptions& options, const std::optional<std::filesystem::path>& executable,
    double replyTimeoutSeconds) {
  std::optional<std::filesystem::path> path = executable;
  if (!path) path = ExtensionProcess::locate("TandrelWidget", *environment.processes);
  if (!path) {
    *error = "cannot find the TandrelWidget executable beside tandrel-device or in " +
             ExtensionProcess::buildExtensionsDirectory().string();
    return nullptr;
  }
  // A copy, because the caller's options are const and the device root is added for this launch
  // alone.
  ExtensionLaunchOptions withRoot = options;
  // The widget is part of this device: it must see the same containers, settings and pasteboard.
  withRoot.extraEnvironment.push_back("TANDREL_DEVICE_ROOT=" + environment.deviceRoot.string());
  auto process = ExtensionProcess::launch(environment, *path, error, withRoot);
  if (!process) return nullptr;
  // The constructor is private, which std::make_unique could not reach.
  return std::unique_ptr<WidgetProcess>(new WidgetProcess(std::move(process), replyTimeoutSeconds));
}

// Besides giving the text it sets lastFailure_, from which WidgetHost::failed decides whether to
// drop the process.
std::string WidgetProcess::describeFailure(std::string_view type,
                                           const platform::ReceiveResult& result) {
  if (result.status == platform::ReceiveResult::Status::timeout) {
    lastFailure_ = Failure::timedOut;
    // A stream prints 10.0 as "10", where std::to_string would give "10.000000".
    std::ostringstream seconds;
    seconds << replyTimeoutSeconds_;
    return "the widget did not answer the " + std::string(type) + " request within " +
           seconds.str() + " seconds";
  }
  lastFailure_ = Failure::stopped;
  // Whoever cut the channel ends the widget; a hung one would keep this wait to its end.
  if (cut_) return "the widget's channel was cut during the " + std::string(type) + " request";
  // The channel can close a little before the process has ended, so its exit status gets up to two
  // seconds to arrive.
  if (const auto exit = process_->exitStatus(2)) {
    return "the widget stopped during the " + std::string(type) + " request (" +
           exit->description() + ")";
  }
  return "lost the widget: " + (result.error.empty() ? "the channel closed" : result.error);
}

void WidgetProcess::cut() {
  // Set before the shutdown, so a request woken by it already finds the flag and skips the wait
  // for an exit status.
  cut_ = true;
  process_->channel().shutdown();
}

std::optional<platform::Message> WidgetProcess::request(platform::Message message,
                                                        std::string* error) {
  // Copied now: the message is moved away below, and the failure text still needs its type.
  const std::string type(message.type());
  // The widget sends nothing of its own accord; anything else that arrives is not for us.
  platform::ReceiveResult result =
      process_->request(std::move(message), replyTimeoutSeconds_, [](const platform::Message&) {});
  if (!result.hasMessage()) {
    *error = describeFailure(type, result);
    return std::nullopt;
  }
  if (result.message.type() == "error") {
    lastFailure_ = Failure::refused;
    *error = "the widget could not answer: " + result.message.header().value("reason", "");
    return std::nullopt;
  }
  // A member of a local is not moved implicitly, so without std::move the attachment would be
  // copied.
  return std::move(result.message);
}

namespace {

// Leaves only what the widget said; erasing a key that is absent does nothing.
json fieldsOf(const platform::Message& reply) {
  json fields = reply.header();
  fields.erase("type");
  fields.erase("replyTo");
  return fields;
}

}  // namespace

std::optional<json> WidgetProcess::gallery(std::string* error) {
  const auto reply = request(platform::Message("gallery"), error);
  if (!reply) return std::nullopt;
  return fieldsOf(*reply);
}

std::optional<json> WidgetProcess::entries(std::string_view operation, std::string_view kind,
                                           platform::WidgetFamily family, std::string* error) {
  const auto reply = request(
      platform::Message(operation, {{"kind", kind}, {"family", platform::rawValue(family)}}),
      error);
  if (!reply) return std::nullopt;
  json fields = fieldsOf(*reply);
  // Asked of a timeline reply too, even if it carries "entries".
  if (!fields.contains("entry")) {
    lastFailure_ = Failure::refused;
    *error = "the widget answered the " + std::string(operation) + " request without an entry";
    return std::nullopt;
  }
  return fields;
}

std::optional<WidgetProcess::Picture> WidgetProcess::render(
    std::string_view kind, const json& entry, platform::WidgetFamily family,
    platform::Appearance appearance, double scale, platform::Date now,
    const std::optional<platform::Color>& backdrop, std::string* error, Drawing drawing) {
  json fields = {{"kind", kind},
                 {"entry", entry},
                 {"family", platform::rawValue(family)},
                 {"appearance", platform::appearanceName(appearance)},
                 {"scale", scale},
                 {"now", now.sinceReferenceDate}};
  if (backdrop) {
    const auto c = backdrop->resolved(appearance);
    fields["backdrop"] = json::array({c.red, c.green, c.blue, c.alpha});
  }
  // Sent only to turn the picture off; an ordinary render leaves the field out.
  if (drawing == Drawing::treeOnly) fields["picture"] = false;
  auto reply = request(platform::Message("render", std::move(fields)), error);
  if (!reply) return std::nullopt;
  // A reply to treeOnly skips this check, as it is expected to carry no PNG.
  if (drawing == Drawing::picture && reply->attachment().empty()) {
    lastFailure_ = Failure::refused;
    *error = "the widget sent an empty picture";
    return std::nullopt;
  }
  return Picture{reply->header().value("tree", json()), std::move(reply->attachment())};
}

}  // namespace device
