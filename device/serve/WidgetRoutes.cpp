#include "device/serve/WidgetRoutes.h"

#include "device/serve/JsonBody.h"
#include "device/serve/RouteAnswers.h"
#include "platform/ui/look/Color.h"
#include "platform/widgets/WidgetFamily.h"

namespace device {
namespace {

using nlohmann::json;

// How many requests may wait for the widget's turn behind the one it is answering: a page redraws
// its widget with five at once (four families and the shown entry), each answered in tens of
// milliseconds. Past that the widget is stuck or flooded, and a prompt "busy" beats a worker held
// for a reply timeout: of the server's eight workers, three stay free for the keyboard's touches
// and the rest of the page however stuck the widget is.
constexpr int kWidgetWaiters = 4;

void widgetBusy(HttpResponse& response) {
  refuse(response, 503, "the widget is busy; try again in a moment");
  response.setHeader("Retry-After", "1");
}

}  // namespace

void WidgetRoutes::refreshWidgets(const HttpRequest& request, HttpResponse& response) {
  std::string error;
  if (!request.body.empty() && !JsonBody::parse(request.body, {}, &error)) {
    return refuse(response, 400, error);
  }
  {
    const auto turn = widgetTurn();
    if (!turn.owns_lock()) return widgetBusy(response);
    widgets_.refresh();
  }
  watch_.widgetChanged();
  answer(response, 200, {{"ok", true}});
}

void WidgetRoutes::widgetPicture(const std::string& familyName, HttpResponse& response) {
  const auto family = platform::widgetFamilyFromRawValue(familyName);
  if (!family) return refuse(response, 404, "no such widget family");
  const platform::Appearance appearance = keyboard_.state().appearance;
  std::string error;
  std::optional<WidgetProcess::Picture> picture;
  {
    const auto turn = widgetTurn();
    if (!turn.owns_lock()) return widgetBusy(response);
    picture =
        widgets_.render(*family, appearance, scale_, platform::Color::systemBackground(), &error);
  }
  if (!picture) return refuse(response, 503, error);
  response.setContent(picture->png, "image/png");
}

std::unique_lock<std::mutex> WidgetRoutes::widgetTurn() {
  std::unique_lock turn(widgetMutex_, std::try_to_lock);
  if (turn.owns_lock()) return turn;
  if (widgetWaiting_.fetch_add(1) >= kWidgetWaiters) {
    widgetWaiting_.fetch_sub(1);
    return turn;
  }
  turn.lock();
  widgetWaiting_.fetch_sub(1);
  return turn;
}

std::optional<platform::Date> WidgetRoutes::nextWidgetReload() {
  // The watcher looks twice a second: while the widget is busy it looks again next time rather
  // than wait behind it.
  const std::unique_lock turn(widgetMutex_, std::try_to_lock);
  if (!turn.owns_lock()) return std::nullopt;
  std::optional<platform::Date> earliest;
  for (const auto family : platform::kAllWidgetFamilies) {
    const WidgetHost::Kept* kept = widgets_.kept(family);
    if (kept && kept->reloadDate && (!earliest || *kept->reloadDate < *earliest)) {
      earliest = kept->reloadDate;
    }
  }
  return earliest;
}

void WidgetRoutes::showWidgetEntry(const std::string& familyName, HttpResponse& response) {
  const auto family = platform::widgetFamilyFromRawValue(familyName);
  if (!family) return refuse(response, 404, "no such widget family");
  std::string error;
  std::optional<json> entry;
  json reloadDate = nullptr;
  {
    const auto turn = widgetTurn();
    if (!turn.owns_lock()) return widgetBusy(response);
    entry = widgets_.entry(*family, &error);
    if (const WidgetHost::Kept* kept = widgets_.kept(*family); kept && kept->reloadDate) {
      reloadDate = kept->reloadDate->sinceReferenceDate;
    }
  }
  if (!entry) return refuse(response, 503, error);
  answer(response, 200, {{"family", platform::rawValue(*family)},
                         {"entry", *entry},
                         {"reloadDate", reloadDate}});
}

}  // namespace device
