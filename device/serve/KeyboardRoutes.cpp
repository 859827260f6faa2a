/*
 * Turns requests into calls on the shared keyboard and its results into answers. A route with a
 * body first has JsonBody check its shape, then narrows the values to the keyboard's own types,
 * and only then acts, so a request answered with 400 has changed nothing. A failure the keyboard
 * reports becomes 503 with its reason. Configuring also reaches the watcher and the open pages.
 * The three collaborators are held by reference and must outlive this object.
 */
#include "device/serve/KeyboardRoutes.h"

#include <optional>
#include <string>
#include <string_view>

#include "device/actions/FieldTypeText.h"
#include "device/serve/JsonBody.h"
#include "device/serve/RouteAnswers.h"
#include "platform/ui/views/Touch.h"

namespace device {
namespace {

using nlohmann::json;
using platform::Touch;

// A page names a finger's phase by its word; past this edge it is only ever the enum.
std::optional<Touch::Phase> touchPhaseNamed(std::string_view name) {
  // The match is exact and minds case: "Began" gives none, which the touch route answers with 400.
  if (name == "began") return Touch::Phase::began;
  if (name == "moved") return Touch::Phase::moved;
  if (name == "ended") return Touch::Phase::ended;
  if (name == "cancelled") return Touch::Phase::cancelled;
  return std::nullopt;
}

}  // namespace

void KeyboardRoutes::keyboardPicture(HttpResponse& response) {
  std::string error;
  const auto picture = keyboard_.picture(&error);
  if (!picture) return refuse(response, 503, error);
  response.setContent(*picture->png, "image/png");
}

void KeyboardRoutes::touch(const HttpRequest& request, HttpResponse& response) {
  std::string error;
  const auto body = JsonBody::parse(request.body,
                                    {{"phase", JsonBody::Kind::string, true},
                                     {"x", JsonBody::Kind::number, true},
                                     {"y", JsonBody::Kind::number, true}},
                                    &error);
  if (!body) return refuse(response, 400, error);
  // All three fields were marked required, so each is present and of its kind here. That matters
  // because `[]` on a const json object has no defined result for a missing key.
  const auto phase = touchPhaseNamed((*body)["phase"].get<std::string>());
  if (!phase) return refuse(response, 400, "phase must be began, moved, ended or cancelled");
  if (!keyboard_.touch(*phase, (*body)["x"], (*body)["y"], &error)) {
    return refuse(response, 503, error);
  }
  answer(response, 200, {{"ok", true}});
}

void KeyboardRoutes::editField(const HttpRequest& request, HttpResponse& response) {
  std::string error;
  const auto body = JsonBody::parse(request.body,
                                    {{"text", JsonBody::Kind::string},
                                     {"selectionStart", JsonBody::Kind::number},
                                     {"selectionEnd", JsonBody::Kind::number}},
                                    &error);
  if (!body) return refuse(response, 400, error);
  std::optional<std::string> text;
  // An empty string still counts as text to set, so `{"text": ""}` is an edit, while leaving the
  // field out passes none.
  if (body->contains("text")) text = (*body)["text"].get<std::string>();
  std::optional<std::pair<std::size_t, std::size_t>> selection;
  // Either offset alone enters this block, so half a selection is refused below instead of being
  // ignored.
  if (body->contains("selectionStart") || body->contains("selectionEnd")) {
    const auto place = [&](const char* name) -> std::optional<std::size_t> {
      // A missing offset reads as -1 and fails the range test. That test runs before the cast,
      // which is only defined for values size_t can hold. The round trip then finds fractions: 3
      // comes back as 3 and passes, 2.5 comes back as 2 and is refused.
      const double value = body->value(name, -1.0);
      // A browser's offsets are whole and at most its field's length.
      if (value < 0 || value > 1e9 || value != static_cast<double>(static_cast<std::size_t>(value))) {
        return std::nullopt;
      }
      return static_cast<std::size_t>(value);
    };
    const auto start = place("selectionStart");
    const auto end = place("selectionEnd");
    if (!start || !end) {
      return refuse(response, 400, "selectionStart and selectionEnd must both be whole numbers");
    }
    selection = {{*start, *end}};
  }
  // Every field is optional to the parser, so `{}` gets this far and is refused here.
  if (!text && !selection) return refuse(response, 400, "nothing to change: text or a selection");
  keyboard_.editField(text, selection);
  answer(response, 200, keyboard_.fieldState());
}

void KeyboardRoutes::configureKeyboard(const HttpRequest& request, HttpResponse& response) {
  std::string error;
  const auto body = JsonBody::parse(request.body,
                                    {{"shown", JsonBody::Kind::boolean},
                                     {"fullAccess", JsonBody::Kind::boolean},
                                     {"appearance", JsonBody::Kind::string},
                                     {"fieldType", JsonBody::Kind::string}},
                                    &error);
  if (!body) return refuse(response, 400, error);
  // Work starts from a copy of the current state, so fields the request leaves out keep their
  // values. A valid `shown` followed by an unknown `appearance` returns with only the copy
  // changed.
  PhoneKeyboard::State state = keyboard_.state();
  if (body->contains("shown")) state.shown = (*body)["shown"];
  if (body->contains("fullAccess")) state.fullAccess = (*body)["fullAccess"];
  if (body->contains("appearance")) {
    const auto appearance = platform::appearanceNamed((*body)["appearance"].get<std::string>());
    if (!appearance) return refuse(response, 400, "appearance must be light or dark");
    state.appearance = *appearance;
  }
  if (body->contains("fieldType")) {
    const auto type = fieldTypeFromText((*body)["fieldType"].get<std::string>());
    if (!type) return refuse(response, 400, "unknown field type");
    state.fieldType = *type;
  }
  // Compared before `configure`, while the keyboard can still tell the old appearance. Sending
  // "dark" to a phone that is already dark leaves the widget alone.
  const bool otherAppearance = state.appearance != keyboard_.state().appearance;
  if (!keyboard_.configure(state, &error)) return refuse(response, 503, error);
  // The widget is drawn in the phone's appearance too.
  if (otherAppearance) watch_.widgetChanged();
  // Built only once `configure` has succeeded, and sent alike to the pages and the caller.
  // `fieldType` is the enum's number when set and the word "none" otherwise, so a reader must take
  // both.
  const json now = {
      {"shown", state.shown},
      {"fullAccess", state.fullAccess},
      {"appearance", platform::appearanceName(state.appearance)},
      {"fieldType",
       state.fieldType ? json(static_cast<std::int64_t>(*state.fieldType)) : json("none")}};
  // Every other open page shows the same phone.
  events_.publish("keyboardState", now);
  answer(response, 200, now);
}

void KeyboardRoutes::showKeyboardTree(HttpResponse& response) {
  std::string error;
  const auto tree = keyboard_.tree(&error);
  if (!tree) return refuse(response, 503, error);
  answer(response, 200, *tree);
}

}  // namespace device
