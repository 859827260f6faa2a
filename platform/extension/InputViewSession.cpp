#include "platform/extension/InputViewSession.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>
#include <utility>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UnicodeText.h"
#include "platform/ui/render/ViewRenderer.h"
#include "platform/ui/render/ViewTreeEncoder.h"

namespace platform {
namespace {

const char* styleName(ImpactFeedbackStyle style) {
  switch (style) {
    case ImpactFeedbackStyle::light:
      return "light";
    case ImpactFeedbackStyle::medium:
      return "medium";
    case ImpactFeedbackStyle::heavy:
      return "heavy";
    case ImpactFeedbackStyle::soft:
      return "soft";
    case ImpactFeedbackStyle::rigid:
      return "rigid";
  }
  // Reached only by a value outside the enumerators; the haptic event then still carries a usable
  // style.
  return "light";
}

// The field's type from a message: none when absent, null or not an integer.
std::optional<KeyboardType> keyboardTypeField(const nlohmann::json& header) {
  const auto it = header.find("keyboardType");
  // JSON 2.0 is a float, not an integer, so it too counts as no type.
  if (it == header.end() || !it->is_number_integer()) return std::nullopt;
  return static_cast<KeyboardType>(it->get<std::int64_t>());
}

double numberField(const nlohmann::json& header, const char* key, double fallback) {
  const auto it = header.find(key);
  if (it == header.end() || !it->is_number()) return fallback;
  const double value = it->get<double>();
  return std::isfinite(value) ? value : fallback;
}

bool boolField(const nlohmann::json& header, const char* key, bool fallback) {
  const auto it = header.find(key);
  return it != header.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

}  // namespace

InputViewSession::InputViewSession(ControllerFactory makeController)
    : makeController_(std::move(makeController)) {}

InputViewSession::~InputViewSession() {
  // The callback captures this and the loop can outlive the session, so it must be removed here.
  // loop_ is still null when no message ever arrived.
  if (loop_) loop_->setBeforeWaiting({});
}

void InputViewSession::start(Channel& channel) {
  channel_ = &channel;
  host_ = std::make_unique<InputViewHost>(makeController_(), InputViewHost::Traits{});
  // The field and the haptics are the device's: each call and haptic is sent on as it happens, and
  // nothing of them is kept here, however long the keyboard is typed on.
  host_->field().setRemembers(false);
  host_->setRemembersHaptics(false);
  host_->field().setCallObserver([this](const TextFieldProxy::Call& call) {
    if (call.kind == TextFieldProxy::Call::Kind::insertText) {
      sendEvent(Message("insertText", {{"text", call.text}}));
    } else {
      sendEvent(Message("deleteBackward"));
    }
  });
  host_->setObserver(InputViewHost::Observer{
      [this](const InputViewHost::Haptic& haptic) {
        sendEvent(Message(
            "haptic",
            {{"event", haptic.kind == InputViewHost::Haptic::Kind::impact ? "impact" : "prepare"},
             {"style", styleName(haptic.style)}}));
      },
      [this] { sendEvent(Message("advanceToNextInputMode")); }});
  loop_ = &RunLoop::main();
  loop_->setBeforeWaiting([this] { noteViewChanges(); });
}

std::size_t InputViewSession::viewSignature() {
  // Layout comes first so that the hash covers the current frames and not those of an earlier
  // pass. Only what the encoder writes into the tree can count as a change.
  host_->layout();
  const ViewTreeEncoder encoder(host_->traits().appearance);
  return std::hash<std::string>{}(encoder.tree(host_->controller().view()).dump());
}

void InputViewSession::noteViewChanges() {
  // Both flags are consumed on each pass, even when the view is not presented, so they cover just
  // the work since the last wait.
  const bool announced = deviceActed_ || eventSent_;
  deviceActed_ = false;
  eventSent_ = false;
  // What the device did, or heard of, it draws anew anyway; this is for the rest.
  if (announced || !host_->isPresented()) return;
  try {
    const std::size_t signature = viewSignature();
    // The first undisturbed pass after a render adopts the hash silently. The exchange follows
    // viewSignature so that a throw there leaves the signature owed.
    if (std::exchange(signatureOwed_, false)) {
      drawnSignature_ = signature;
      return;
    }
    if (signature == drawnSignature_) return;
    // Stored before the device redraws, so one change is announced once: if a timer takes the hash
    // from 5 to 7, this pass sends viewChanged and the next finds 7 equal to 7.
    drawnSignature_ = signature;
    sendEvent(Message("viewChanged"));
    // sendEvent has just set the flag; left set, it would make the next pass skip its comparison
    // and miss a further change.
    eventSent_ = false;
  } catch (const std::exception&) {
    // A view that cannot be laid out now is reported by the next render request.
  }
}

void InputViewSession::sendEvent(Message event) {
  eventSent_ = true;
  event.header()["time"] = RunLoop::main().now().sinceReferenceDate;
  channel_->send(event);
}

void InputViewSession::reply(Channel& channel, const Message& request, Message answer) {
  // A request without an id is still answered, only without replyTo. Answers bypass sendEvent, so
  // they carry no time and do not mark the view as announced.
  if (const auto id = request.id()) answer.header()["replyTo"] = *id;
  channel.send(answer);
}

void InputViewSession::receive(const Message& message, Channel& channel) {
  if (!host_) start(channel);
  const nlohmann::json& header = message.header();
  const std::string_view type = message.type();

  // Requests only read the view; anything else may change it, and the device draws after it.
  if (type != "render" && type != "tree") deviceActed_ = true;

  if (type == "inputTraits") {
    InputViewHost::Traits& traits = host_->traits();
    traits.hasFullAccess = boolField(header, "hasFullAccess", traits.hasFullAccess);
    traits.needsInputModeSwitchKey =
        boolField(header, "needsInputModeSwitchKey", traits.needsInputModeSwitchKey);
    const double width = numberField(header, "width", traits.width);
    if (width > 0) traits.width = width;
    if (const auto it = header.find("appearance"); it != header.end() && it->is_string()) {
      // Anything but "dark" is the light look, as a host that names none gets.
      traits.appearance = appearanceNamed(it->get<std::string>()).value_or(Appearance::light);
    }
    if (host_->isPresented()) host_->layout();
  } else if (type == "present") {
    host_->field().setKeyboardType(keyboardTypeField(header));
    host_->present();
  } else if (type == "dismiss") {
    host_->dismiss();
  } else if (type == "focusField") {
    host_->focusField(keyboardTypeField(header));
  } else if (type == "touch") {
    const auto phase = header.value("phase", std::string());
    const std::uint64_t finger = header.value("finger", std::uint64_t{1});
    const Point point{numberField(header, "x", 0), numberField(header, "y", 0)};
    if (phase == "began") host_->touchDown(finger, point);
    if (phase == "moved") host_->touchMove(finger, point);
    if (phase == "ended") host_->touchUp(finger, point);
    if (phase == "cancelled") host_->touchCancel(finger);
  } else if (type == "render" || type == "tree") {
    // A request always gets an answer: what goes wrong while serving it becomes the reply, and
    // the keyboard stays up for the next one, as a request the keyboard cannot serve does.
    try {
      serve(message, channel);
    } catch (const std::exception& e) {
      reply(channel, message,
            Message("error", {{"reason", "the " + std::string(type) + " request failed: " +
                                             UnicodeText::sanitizeUTF8(e.what())}}));
    }
  }
}

void InputViewSession::serve(const Message& message, Channel& channel) {
  const nlohmann::json& header = message.header();
  if (message.type() == "render") {
    const double scale = numberField(header, "scale", 0);
    host_->layout();
    std::optional<Color> backdrop;
    // Exactly four numbers are needed; [1, 1, 1] is ignored and the view is drawn with no
    // backdrop.
    if (const auto it = header.find("backdrop");
        it != header.end() && it->is_array() && it->size() == 4 &&
        std::all_of(it->begin(), it->end(), [](const auto& v) { return v.is_number(); })) {
      backdrop = Color((*it)[0].get<double>(), (*it)[1].get<double>(), (*it)[2].get<double>(),
                       (*it)[3].get<double>());
    }
    // What the device now shows is the view as drawn here; its signature is taken once the
    // picture has gone, off the path a touch waits on.
    signatureOwed_ = true;
    // Cleared so the next noteViewChanges gets past its early return and takes the owed signature.
    // An event sent during the drawing below sets eventSent_ again and puts that off to a later
    // pass.
    deviceActed_ = false;
    eventSent_ = false;
    const auto image = ViewRenderer::shared().render(host_->controller().view(), scale,
                                                     host_->traits().appearance, backdrop);
    const auto png = image ? image->pngRepresentation() : std::nullopt;
    // An empty image gives an empty png, so this one check also covers the uses of image below.
    if (!png) {
      reply(channel, message, Message("error", {{"reason", "the view could not be drawn"}}));
      return;
    }
    reply(channel, message,
          Message(
              "rendered",
              {{"width", image->pixelWidth()}, {"height", image->pixelHeight()}, {"scale", scale}},
              *png));
  } else {
    // A tree request leaves the flags and the signature alone, as it puts no picture on the
    // device; a change it reveals is still announced.
    host_->layout();
    const ViewTreeEncoder encoder(host_->traits().appearance);
    reply(channel, message,
          Message("tree", {{"height", host_->keyboardHeight()},
                           {"tree", encoder.tree(host_->controller().view())}}));
  }
}

}  // namespace platform
