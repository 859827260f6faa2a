/*
 * Drives the keyboard child by messages over its channel and reads its replies. Traits, showing,
 * hiding and touches are only sent, and success there means no more than that the message went
 * out. The tree, pictures, clock steps and syncs go through `request`, which waits for the
 * matching reply and hands whatever arrives before it to `takeEvent`. Events are therefore
 * collected only while a request is waiting, so a caller that wants the effects of a touch follows
 * it with `sync` or another request. The static helpers work on a tree already fetched.
 */
#include "device/host/KeyboardProcess.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace device {
using nlohmann::json;

// Neither the button nor an ancestor may be hidden.
const json* KeyboardProcess::findKey(const json& node, std::string_view title) {
  // Stopping here skips the whole subtree, which is how a hidden ancestor hides its buttons. The
  // pointer returned points into the caller's tree and lasts only as long as that does.
  if (!node.is_object() || node.value("hidden", false)) return nullptr;
  if (node.value("kind", std::string()) == "button") {
    // A button with another title, or none, is not the end of the search: its children are still
    // looked through.
    const auto it = node.find("title");
    if (it != node.end() && it->is_string() && it->get<std::string>() == title) return &node;
  }
  if (const auto children = node.find("children"); children != node.end() && children->is_array()) {
    for (const json& child : *children) {
      if (const json* found = findKey(child, title)) return found;
    }
  }
  return nullptr;
}

namespace {

void collectKeys(const json& node, std::vector<const json*>& keys) {
  if (!node.is_object() || node.value("hidden", false)) return;
  if (node.value("kind", std::string()) == "button") keys.push_back(&node);
  if (const auto children = node.find("children"); children != node.end() && children->is_array()) {
    for (const json& child : *children) collectKeys(child, keys);
  }
}

// A frame's field, or NaN when the keyboard left it out or sent null (an infinite length is
// written as null): a reply is read, never trusted to have the right types.
double frameValue(const json& key, const char* field) {
  const auto frame = key.find("frame");
  if (frame == key.end() || !frame->is_object()) return std::nan("");
  const auto value = frame->find(field);
  if (value == frame->end() || !value->is_number()) return std::nan("");
  return value->get<double>();
}

// For ordering only: a position that is not a number goes after every other.
double orderValue(double value) {
  // NaN compares false with everything, which would leave the sort without a consistent order.
  return std::isnan(value) ? std::numeric_limits<double>::infinity() : value;
}

// The channel names a finger's phase by its word, as the keyboard's input view reads it.
std::string_view phaseWord(platform::Touch::Phase phase) {
  switch (phase) {
    case platform::Touch::Phase::began:
      return "began";
    case platform::Touch::Phase::moved:
      return "moved";
    case platform::Touch::Phase::ended:
      return "ended";
    case platform::Touch::Phase::cancelled:
      break;
  }
  return "cancelled";
}

}  // namespace

std::vector<const json*> KeyboardProcess::visibleKeys(const json& tree) {
  std::vector<const json*> keys;
  collectKeys(tree, keys);
  // Keys of one row share their middle line; rows are ordered by it, keys in a row by their left.
  std::stable_sort(keys.begin(), keys.end(), [](const json* a, const json* b) {
    const double ay = orderValue(centreOf(*a).y);
    const double by = orderValue(centreOf(*b).y);
    // Two keys without a position are both at infinity, and their difference would be NaN; the
    // equality test catches them first and leaves the order to their left edges.
    if (ay != by && !(std::abs(ay - by) <= 0.5)) return ay < by;
    return orderValue(frameValue(*a, "x")) < orderValue(frameValue(*b, "x"));
  });
  return keys;
}

platform::Rect KeyboardProcess::frameOf(const json& node) {
  return platform::Rect(frameValue(node, "x"), frameValue(node, "y"), frameValue(node, "width"),
                        frameValue(node, "height"));
}

platform::Point KeyboardProcess::centreOf(const json& key) {
  // A key at x 10 with width 30 has its middle at 25. One missing field makes that coordinate NaN,
  // while the other stays usable.
  return {frameValue(key, "x") + frameValue(key, "width") / 2,
          frameValue(key, "y") + frameValue(key, "height") / 2};
}

// The numbers page has the "#+=" key, the symbols page an "ABC" key but no "#+=", the letters
// page neither.
std::string KeyboardProcess::pageOf(const json& tree) {
  // The order of the tests matters: a tree with both titles counts as the numbers page.
  if (findKey(tree, "#+=")) return "numbers";
  if (findKey(tree, "ABC")) return "symbols";
  return "letters";
}

void KeyboardProcess::takeEvent(const platform::Message& event) {
  // A generator's prepare only warms the engine up: nobody feels it, so no report or page should
  // count it as a second haptic of the same key press.
  if (event.type() == "haptic") {
    const auto kind = event.header().find("event");
    if (kind != event.header().end() && *kind == "prepare") return;
  }
  // Kept before the handler runs, so a handler that looks at `events` already finds this one
  // there.
  events_.push(event);
  if (eventHandler_) eventHandler_(event);
}

bool KeyboardProcess::touch(platform::Touch::Phase phase, double x, double y, std::string* error) {
  if (!process_->send(platform::Message(
          "touch", {{"phase", phaseWord(phase)}, {"finger", 1}, {"x", x}, {"y", y}}))) {
    *error = describeFailure(platform::ReceiveResult::ended());
    return false;
  }
  return true;
}

bool KeyboardProcess::appear(std::optional<platform::KeyboardType> keyboardType) {
  return present(keyboardType);
}

bool KeyboardProcess::disappear() {
  return process_->send(platform::Message("dismiss"));
}

bool KeyboardProcess::focusField(std::optional<platform::KeyboardType> keyboardType) {
  json fields = json::object();
  // Sent as the type's number; without a type the field is left out altogether.
  if (keyboardType) fields["keyboardType"] = static_cast<std::int64_t>(*keyboardType);
  return process_->send(platform::Message("focusField", fields));
}

bool KeyboardProcess::advanceClock(double seconds, std::string* error) {
  // The events that came before the reply have passed through `takeEvent` by the time this
  // returns.
  return request(platform::Message("advanceClock", {{"seconds", seconds}}), error).has_value();
}

bool KeyboardProcess::sync(std::string* error) {
  return request(platform::Message("sync"), error).has_value();
}

std::unique_ptr<KeyboardProcess> KeyboardProcess::launch(const platform::Environment& environment,
                                                         std::string* error,
                                                         const ExtensionLaunchOptions& options) {
  const auto executable = ExtensionProcess::locate("TandrelKeyboard", *environment.processes);
  if (!executable) {
    *error = "cannot find the TandrelKeyboard executable beside tandrel-device or in " +
             ExtensionProcess::buildExtensionsDirectory().string();
    return nullptr;
  }
  ExtensionLaunchOptions withRoot = options;
  // The keyboard is part of this device: it must see the same containers, settings and pasteboard.
  withRoot.extraEnvironment.push_back("TANDREL_DEVICE_ROOT=" + environment.deviceRoot.string());
  auto process = ExtensionProcess::launch(environment, *executable, error, withRoot);
  if (!process) return nullptr;
  // The constructor is private, so std::make_unique cannot reach it.
  return std::unique_ptr<KeyboardProcess>(new KeyboardProcess(std::move(process)));
}

bool KeyboardProcess::setTraits(const Traits& traits) {
  return process_->send(platform::Message(
      "inputTraits",
      {{"hasFullAccess", traits.hasFullAccess},
       {"needsInputModeSwitchKey", traits.needsInputModeSwitchKey},
       {"width", traits.width},
       {"appearance", platform::appearanceName(traits.appearance)}}));
}

bool KeyboardProcess::present(std::optional<platform::KeyboardType> keyboardType) {
  json fields = json::object();
  if (keyboardType) fields["keyboardType"] = static_cast<std::int64_t>(*keyboardType);
  return process_->send(platform::Message("present", fields));
}

std::string KeyboardProcess::describeFailure(const platform::ReceiveResult& result) {
  if (result.status == platform::ReceiveResult::Status::timeout) {
    // The cast keeps the text at "20"; std::to_string of the double would give "20.000000".
    return "the keyboard did not answer within " +
           std::to_string(static_cast<int>(kReplyTimeoutSeconds)) + " seconds";
  }
  // The channel can close a moment before the child has ended, so this waits up to two seconds to
  // be able to tell how it did.
  if (const auto exit = process_->exitStatus(2)) {
    return "the keyboard stopped (" + exit->description() + ")";
  }
  return "lost the keyboard: " + (result.error.empty() ? "the channel closed" : result.error);
}

std::optional<platform::Message> KeyboardProcess::request(platform::Message message,
                                                          std::string* error) {
  platform::ReceiveResult result =
      process_->request(std::move(message), kReplyTimeoutSeconds,
                        [this](const platform::Message& other) { takeEvent(other); });
  if (!result.hasMessage()) {
    *error = describeFailure(result);
    return std::nullopt;
  }
  // An "error" reply answers this request too, but as a refusal: the keyboard is still running, so
  // its exit status is not consulted.
  if (result.message.type() == "error") {
    *error = "the keyboard could not answer: " + result.message.header().value("reason", "");
    return std::nullopt;
  }
  return std::move(result.message);
}

std::optional<json> KeyboardProcess::tree(std::string* error) {
  auto reply = request(platform::Message("tree"), error);
  if (!reply) return std::nullopt;
  json result = reply->header();
  // These two fields belong to the exchange of messages, not to the tree, so callers do not get
  // them.
  result.erase("type");
  result.erase("replyTo");
  return result;
}

bool KeyboardProcess::tapKey(std::string_view title, std::string* error) {
  const auto current = tree(error);
  if (!current) return false;
  const auto root = current->find("tree");
  // `key` points into `current`, which must stay alive until the middle has been worked out. A
  // reply without a "tree" ends in the same error as an unknown title.
  const json* key = root == current->end() ? nullptr : findKey(*root, title);
  if (key == nullptr) {
    *error = "the keyboard shows no key titled '" + std::string(title) + "'";
    return false;
  }
  const platform::Point centre = centreOf(*key);
  // If the touch down cannot be sent, the touch up is not tried, and `*error` keeps the first
  // reason.
  return touch(platform::Touch::Phase::began, centre.x, centre.y, error) &&
         touch(platform::Touch::Phase::ended, centre.x, centre.y, error);
}

std::optional<std::string> KeyboardProcess::screenshot(double scale,
                                                       platform::Appearance appearance,
                                                       std::string* error) {
  // The grey the phone shows behind keyboards, light and dark.
  const json backdrop = appearance == platform::Appearance::dark
                            ? json::array({43 / 255.0, 43 / 255.0, 45 / 255.0, 1.0})
                            : json::array({209 / 255.0, 212 / 255.0, 217 / 255.0, 1.0});
  auto reply =
      request(platform::Message("render", {{"scale", scale}, {"backdrop", backdrop}}), error);
  if (!reply) return std::nullopt;
  // The picture travels as the message's attachment, so a reply can arrive in good order and still
  // hold none.
  if (reply->attachment().empty()) {
    *error = "the keyboard sent an empty picture";
    return std::nullopt;
  }
  return reply->attachment();
}

}  // namespace device
