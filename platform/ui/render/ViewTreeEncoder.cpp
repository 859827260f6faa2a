#include "platform/ui/render/ViewTreeEncoder.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <utility>

#include "platform/foundation/UnicodeText.h"
#include "platform/ui/views/GestureRecognizer.h"

namespace platform {
namespace {

// Frames come out of sums of fractions; a millionth of a point is below anything drawn, and
// rounding there keeps 0.1 + 0.2 from printing as 0.30000000000000004. From 2^52 / 1e6 up a double
// has no millionths to round away (and scaling by 1e6 could overflow), so such a value is written
// as it is. Whole numbers print without a fraction.
constexpr double kRoundingLimit = 4503599627.370496;  // 2^52 / 1e6
constexpr double kLargestWholeInteger = 1e15;

template <typename Json>
Json number(double value) {
  if (!std::isfinite(value)) return Json(nullptr);
  const double rounded = std::fabs(value) < kRoundingLimit ? std::round(value * 1e6) / 1e6 : value;
  if (rounded == std::trunc(rounded) && std::fabs(rounded) < kLargestWholeInteger) {
    return Json(static_cast<std::int64_t>(rounded));
  }
  return Json(rounded);
}

// Text that is not UTF-8 (a title made of stray bytes) is written with U+FFFD, so the tree is
// always valid JSON (and nlohmann, which refuses to write such text, can write it).
std::string text(std::string_view value) {
  if (!UnicodeText::isValidUTF8(value)) return UnicodeText::sanitizeUTF8(value);
  return std::string(value);
}

std::string hexColor(const Color& color, Appearance appearance) {
  const ColorComponents c = color.resolved(appearance);
  const auto byte = [](double component) { return static_cast<int>(std::lround(component * 255)); };
  char hex[10];
  std::snprintf(hex, sizeof hex, "#%02X%02X%02X%02X", byte(c.red), byte(c.green), byte(c.blue),
                byte(c.alpha));
  return hex;
}

// Writes the fields of one JSON object. `Json` is nlohmann::json for the channel, or
// nlohmann::ordered_json where the text should read in the order the fields were written.
template <typename Json>
class JsonFields final : public ViewTreeWriter {
 public:
  JsonFields(Json& object, Appearance appearance) : object_(object), appearance_(appearance) {}

  void setString(std::string_view key, std::string_view value) override {
    field(key) = text(value);
  }
  void setNumber(std::string_view key, double value) override { field(key) = number<Json>(value); }
  void setInteger(std::string_view key, std::int64_t value) override { field(key) = value; }
  void setBool(std::string_view key, bool value) override { field(key) = value; }
  void setColor(std::string_view key, const Color& color) override {
    field(key) = hexColor(color, appearance_);
  }
  void setStrings(std::string_view key, const std::vector<std::string>& values) override {
    Json list = Json::array();
    for (const std::string& value : values) list.push_back(text(value));
    field(key) = std::move(list);
  }
  void setObject(std::string_view key, const Fill& fill) override { field(key) = object(fill); }
  void appendObject(std::string_view key, const Fill& fill) override {
    Json& list = field(key);
    if (!list.is_array()) list = Json::array();
    list.push_back(object(fill));
  }

 private:
  // Where a field goes: its old place when it is there already, else a new one at the end.
  Json& field(std::string_view key) { return object_[text(key)]; }

  Json object(const Fill& fill) const {
    Json value = Json::object();
    JsonFields fields(value, appearance_);
    fill(fields);
    return value;
  }

  Json& object_;
  Appearance appearance_;
};

// `contentOrigin` is where the view's bounds coordinates start, in the root's bounds coordinates.
template <typename Json>
Json encodeView(const View& view, const Rect& frameInRoot, Point contentOrigin,
                Appearance appearance, const ViewTreeEncoder::ExtraFields& extra) {
  Json object = Json::object();
  JsonFields<Json> fields(object, appearance);
  fields.setString("kind", view.kind());
  fields.setRect("frame", frameInRoot);
  view.writeFields(fields);
  for (const auto& recognizer : view.gestureRecognizers()) {
    fields.appendObject("gestures", [&](ViewTreeWriter& entry) { recognizer->writeFields(entry); });
  }
  if (extra) extra(view, fields);

  Json children = Json::array();
  for (const auto& subview : view.subviews()) {
    const Rect frame = subview->frame();
    const Rect childFrame(contentOrigin.x + frame.origin.x, contentOrigin.y + frame.origin.y,
                          frame.size.width, frame.size.height);
    const Point childContent{childFrame.origin.x - subview->bounds().origin.x,
                             childFrame.origin.y - subview->bounds().origin.y};
    children.push_back(encodeView<Json>(*subview, childFrame, childContent, appearance, extra));
  }
  object["children"] = std::move(children);
  return object;
}

}  // namespace

ViewTreeEncoder::ViewTreeEncoder(Appearance appearance) : appearance_(appearance) {}

// Root coordinates are the root's bounds coordinates, so the root's own frame is its bounds.

nlohmann::json ViewTreeEncoder::tree(const View& root) const {
  return encodeView<nlohmann::json>(root, root.bounds(), Point{}, appearance_, extra_);
}

std::string ViewTreeEncoder::encode(const View& root) const {
  return encodeView<nlohmann::ordered_json>(root, root.bounds(), Point{}, appearance_, extra_)
      .dump();
}

}  // namespace platform
