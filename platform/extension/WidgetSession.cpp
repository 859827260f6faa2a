/*
 * Turns each request type it knows into one answer: receive filters by type and sends, serve
 * dispatches, and gallery, entry or render builds the message from the bundle. Entry and render
 * first find the widget's configuration by kind and then check the family against it, so the later
 * steps work with a supported pair. The header-reading helpers throw RequestError on bad input,
 * which unwinds to receive and becomes the error reply. The bundle is the only state the methods
 * share; the rest travels through arguments and return values.
 */
#include "platform/extension/WidgetSession.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/UnicodeText.h"
#include "platform/ui/images/ImageRenderer.h"
#include "platform/widgets/WidgetRenderer.h"

namespace platform {
namespace {

using nlohmann::json;

// What the host asked for cannot be served; the reason goes back to it.
class RequestError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The result refers into `header`, which must outlive it. A key whose value is null counts as
// present, so callers check the type themselves. `what` ends the sentence the host reads, as in
// "needs kind, the widget's kind".
const json& field(const json& header, const char* key, const char* what) {
  const auto it = header.find(key);
  if (it == header.end()) throw RequestError(std::string("needs ") + key + ", " + what);
  return *it;
}

double finiteNumber(const json& header, const char* key, const char* what) {
  const json& value = field(header, key, what);
  // Integers pass as well as floating-point numbers. NaN has to stop here: it compares false with
  // everything, so a test such as `scale <= 0` would let it through.
  if (!value.is_number() || !std::isfinite(value.get<double>())) {
    throw RequestError(std::string(key) + " must be " + what);
  }
  return value.get<double>();
}

const char* policyName(TimelineReloadPolicy::Kind kind) {
  switch (kind) {
    case TimelineReloadPolicy::Kind::after:
      return "after";
    case TimelineReloadPolicy::Kind::atEnd:
      return "atEnd";
    case TimelineReloadPolicy::Kind::never:
      return "never";
  }
  // Reached only by a value outside the enumerators. The switch has no default, so compilers can
  // warn when a new kind is not handled.
  return "atEnd";
}

// The family the request names, which the widget must support.
WidgetFamily family(const json& header, const WidgetConfiguration& configuration) {
  const json& value = field(header, "family", "a family such as systemSmall");
  // A value that is not a string becomes nullopt, so 7 and an unknown name end in the same error,
  // where dump() shows the value as JSON.
  const auto named =
      value.is_string() ? widgetFamilyFromRawValue(value.get<std::string>()) : std::nullopt;
  if (!named) throw RequestError("unknown family " + value.dump());
  const auto& supported = configuration.families();
  if (std::find(supported.begin(), supported.end(), *named) == supported.end()) {
    throw RequestError("the widget " + configuration.kind() + " does not support " +
                       value.get<std::string>());
  }
  return *named;
}

// Only a missing key means light. An explicit null is refused, unlike in backdrop, where null
// means none.
Appearance appearance(const json& header) {
  const auto it = header.find("appearance");
  if (it == header.end()) return Appearance::light;
  if (it->is_string()) {
    if (const auto named = appearanceNamed(it->get<std::string>())) return *named;
  }
  throw RequestError("appearance must be light or dark, not " + it->dump());
}

std::optional<Color> backdrop(const json& header) {
  const auto it = header.find("backdrop");
  if (it == header.end() || it->is_null()) return std::nullopt;
  // Exactly four numbers are needed: [1, 0, 0] is refused rather than given an assumed alpha.
  if (!it->is_array() || it->size() != 4 ||
      !std::all_of(it->begin(), it->end(), [](const json& v) { return v.is_number(); })) {
    throw RequestError("backdrop must be [red, green, blue, alpha]");
  }
  return Color((*it)[0].get<double>(), (*it)[1].get<double>(), (*it)[2].get<double>(),
               (*it)[3].get<double>());
}

}  // namespace

// The bundle must not be null: gallery and configuration dereference it without a check.
WidgetSession::WidgetSession(std::unique_ptr<WidgetBundle> bundle) : bundle_(std::move(bundle)) {}

void WidgetSession::receive(const Message& message, Channel& channel) {
  const std::string_view type = message.type();
  // Other types return without a reply, even when they carry an id. A type added to serve must be
  // added here too.
  if (type != "gallery" && type != "placeholder" && type != "snapshot" && type != "timeline" &&
      type != "render") {
    return;
  }
  // A request always gets an answer, and the widget stays up for the next one.
  Message answer;
  try {
    answer = serve(message);
  } catch (const std::exception& e) {
    // what() may hold arbitrary bytes, while JSON text must be UTF-8 and nlohmann's dump throws on
    // anything else by default. The send below is outside the try, so such a throw would not
    // become an error reply.
    answer = Message("error", {{"reason", "the " + std::string(type) + " request failed: " +
                                              UnicodeText::sanitizeUTF8(e.what())}});
  }
  // Set after the try block, so that answers and errors both carry it.
  if (const auto id = message.id()) answer.header()["replyTo"] = *id;
  channel.send(answer);
}

Message WidgetSession::serve(const Message& request) const {
  if (!request.header().is_object()) throw RequestError("the request is not an object");
  const std::string_view type = request.type();
  if (type == "gallery") return gallery();
  if (type == "render") return render(request);
  // Placeholder, snapshot and timeline share this path. It relies on receive's filter, because
  // entry treats any type but the first two as a timeline.
  return entry(request);
}

Message WidgetSession::gallery() const {
  // Starts as an array so that a bundle without widgets answers [] and not null.
  json widgets = json::array();
  for (const auto& widget : bundle_->body()) {
    const WidgetConfiguration configuration = widget->body();
    json families = json::array();
    for (const WidgetFamily family : configuration.families()) families.push_back(rawValue(family));
    widgets.push_back({{"kind", configuration.kind()},
                       {"displayName", configuration.displayName()},
                       {"description", configuration.descriptionText()},
                       {"families", std::move(families)}});
  }
  return Message("widgets", {{"widgets", std::move(widgets)}});
}

WidgetConfiguration WidgetSession::configuration(const Message& request) const {
  const json& kind = field(request.header(), "kind", "the widget's kind");
  if (kind.is_string()) {
    for (const auto& widget : bundle_->body()) {
      WidgetConfiguration configuration = widget->body();
      // The first match wins when two widgets share a kind. A kind that is not a string skips the
      // search and gets the same error as an unknown one.
      if (configuration.kind() == kind.get<std::string>()) return configuration;
    }
  }
  throw RequestError("no widget of kind " + kind.dump());
}

Message WidgetSession::entry(const Message& request) const {
  const WidgetConfiguration widget = configuration(request);
  const json& header = request.header();
  TimelineProviderContext context;
  context.family = family(header, widget);
  context.displaySize = widgetDisplaySize(context.family);
  // An isPreview that is not a boolean is ignored, leaving the context's default, whereas a bad
  // kind or family is refused.
  if (const auto it = header.find("isPreview"); it != header.end() && it->is_boolean()) {
    context.isPreview = it->get<bool>();
  }
  const std::string_view type = request.type();
  if (type == "placeholder") return Message("entry", {{"entry", widget.placeholder(context)}});
  if (type == "snapshot") {
    auto snapshot = widget.snapshot(context);
    if (!snapshot) throw RequestError("the provider never completed the snapshot");
    return Message("entry", {{"entry", std::move(*snapshot)}});
  }
  auto timeline = widget.timeline(context);
  if (!timeline) throw RequestError("the provider never completed the timeline");
  json policy = {{"kind", policyName(timeline->policy.kind)}};
  // The date is written for this kind alone: a reload after moment 800 gives {kind: "after", date:
  // 800}, while atEnd gives just its kind.
  if (timeline->policy.kind == TimelineReloadPolicy::Kind::after) {
    policy["date"] = timeline->policy.date.sinceReferenceDate;
  }
  // Copied before the entries are moved into the answer below; taking it afterwards would read a
  // moved-from list. An empty timeline gives null.
  json first = timeline->entries.empty() ? json(nullptr) : timeline->entries.front();
  return Message("timeline", {{"entry", std::move(first)},
                              {"entries", std::move(timeline->entries)},
                              {"policy", std::move(policy)}});
}

Message WidgetSession::render(const Message& request) const {
  const WidgetConfiguration widget = configuration(request);
  const json& header = request.header();
  WidgetEnvironmentValues environment;
  environment.widgetFamily = family(header, widget);
  environment.colorScheme = appearance(header);
  const double scale = finiteNumber(header, "scale", "a positive number");
  if (scale <= 0) throw RequestError("scale must be a positive number");
  const Date now{finiteNumber(header, "now", "seconds since the reference date")};
  const std::optional<Color> behind = backdrop(header);

  // A host that wants only the tree (the layout, texts and frames) says so: drawing and encoding
  // the picture is most of what a render costs in memory.
  const auto picture = header.find("picture");
  // Null is refused here as well; leaving the key out is what asks for the default, a drawn
  // picture.
  if (picture != header.end() && !picture->is_boolean()) {
    throw RequestError("picture must be true or false");
  }
  const bool drawn = picture == header.end() || picture->get<bool>();

  const auto view = widget.content(field(header, "entry", "one the widget wrote"), environment);
  if (!view) throw RequestError("the entry is not one the widget " + widget.kind() + " wrote");
  const WidgetRenderer renderer(
      {widgetDisplaySize(environment.widgetFamily), environment.colorScheme, scale, now});
  if (!drawn) {
    const Size size = widgetDisplaySize(environment.widgetFamily);
    // Rounded to whole pixels: 155 points at scale 2.5 are 387.5, so 388. The sizes stay doubles
    // until the limit is checked, since converting a double too large for int is undefined.
    const double width = std::round(size.width * scale);
    const double height = std::round(size.height * scale);
    // The same scales are refused as when drawing.
    if (!(width * height <= double(Image::kMaxPixelCount))) {
      throw RequestError("the widget could not be drawn");
    }
    return Message("rendered", {{"width", int(width)},
                                {"height", int(height)},
                                {"scale", scale},
                                {"tree", renderer.tree(*view)}});
  }
  const std::optional<Image> image = renderer.image(*view, behind);
  // A failed drawing and a failed encoding both end as nullopt, so one check covers them.
  const auto png = image ? image->pngRepresentation() : std::nullopt;
  if (!png) throw RequestError("the widget could not be drawn");
  // The size comes from the image itself, not from a second calculation, so it matches the
  // attached PNG.
  return Message("rendered",
                 {{"width", image->pixelWidth()},
                  {"height", image->pixelHeight()},
                  {"scale", scale},
                  {"tree", renderer.tree(*view)}},
                 *png);
}

}  // namespace platform
