#include "platform/ui/render/ViewTreeEncoder.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <utility>

#include "platform/foundation/UnicodeText.h"
#include "platform/ui/views/Button.h"
#include "platform/ui/views/Control.h"
#include "platform/ui/views/GestureRecognizer.h"
#include "platform/ui/views/Label.h"
#include "platform/ui/touches/LongPressGestureRecognizer.h"
#include "platform/ui/views/ScrollView.h"
#include "platform/ui/views/StackView.h"
#include "platform/ui/touches/TapGestureRecognizer.h"

namespace platform {

using Value = rapidjson::Value;
using Allocator = rapidjson::Document::AllocatorType;

struct ViewTreeEncoder::Fields::Target {
  Value& object;
  Allocator& allocator;
};

namespace {

std::string_view weightName(FontWeight weight) {
  switch (weight) {
    case FontWeight::ultraLight:
      return "ultraLight";
    case FontWeight::thin:
      return "thin";
    case FontWeight::light:
      return "light";
    case FontWeight::regular:
      return "regular";
    case FontWeight::medium:
      return "medium";
    case FontWeight::semibold:
      return "semibold";
    case FontWeight::bold:
      return "bold";
    case FontWeight::heavy:
      return "heavy";
    case FontWeight::black:
      return "black";
  }
  return "regular";
}

std::string_view alignmentName(TextAlignment alignment) {
  switch (alignment) {
    case TextAlignment::natural:
      return "natural";
    case TextAlignment::left:
      return "left";
    case TextAlignment::center:
      return "center";
    case TextAlignment::right:
      return "right";
  }
  return "natural";
}

std::string_view distributionName(StackView::Distribution distribution) {
  return distribution == StackView::Distribution::fillEqually ? "fillEqually" : "fill";
}

std::string_view alignmentName(StackView::Alignment alignment) {
  switch (alignment) {
    case StackView::Alignment::fill:
      return "fill";
    case StackView::Alignment::center:
      return "center";
    case StackView::Alignment::leading:
      return "leading";
    case StackView::Alignment::trailing:
      return "trailing";
  }
  return "fill";
}

// Frames come out of sums of fractions; a millionth of a point is below anything drawn, and
// rounding there keeps 0.1 + 0.2 from printing as 0.30000000000000004. From 2^52 / 1e6 up a double
// has no millionths to round away (and scaling by 1e6 could overflow), so such a value is written
// as it is. Whole numbers print without a fraction.
constexpr double kRoundingLimit = 4503599627.370496;  // 2^52 / 1e6
constexpr double kLargestWholeInteger = 1e15;

Value number(double value) {
  if (!std::isfinite(value)) return Value(rapidjson::kNullType);
  const double rounded = std::fabs(value) < kRoundingLimit ? std::round(value * 1e6) / 1e6 : value;
  if (rounded == std::trunc(rounded) && std::fabs(rounded) < kLargestWholeInteger) {
    return Value(static_cast<std::int64_t>(rounded));
  }
  return Value(rounded);
}

// Text that is not UTF-8 (a title made of stray bytes) is written with U+FFFD, so the tree is
// always valid JSON.
Value string(std::string_view text, Allocator& allocator) {
  if (!UnicodeText::isValidUTF8(text)) {
    const std::string valid = UnicodeText::sanitizeUTF8(text);
    return Value(valid.data(), static_cast<rapidjson::SizeType>(valid.size()), allocator);
  }
  return Value(text.data(), static_cast<rapidjson::SizeType>(text.size()), allocator);
}

std::string hexColor(const Color& color, Appearance appearance) {
  const ColorComponents c = color.resolved(appearance);
  const auto byte = [](double component) { return static_cast<int>(std::lround(component * 255)); };
  char hex[10];
  std::snprintf(hex, sizeof hex, "#%02X%02X%02X%02X", byte(c.red), byte(c.green), byte(c.blue),
                byte(c.alpha));
  return hex;
}

void set(Value& object, std::string_view key, Value value, Allocator& allocator) {
  const Value name(rapidjson::StringRef(key.data(), static_cast<rapidjson::SizeType>(key.size())));
  if (auto member = object.FindMember(name); member != object.MemberEnd()) {
    member->value = std::move(value);
    return;
  }
  object.AddMember(string(key, allocator), std::move(value), allocator);
}

// Builds one view's object.
class ObjectWriter {
 public:
  ObjectWriter(Value& object, Allocator& allocator, Appearance appearance)
      : object_(object), allocator_(allocator), appearance_(appearance) {}

  void add(std::string_view key, Value value) { set(object_, key, std::move(value), allocator_); }
  void addNumber(std::string_view key, double value) { add(key, number(value)); }
  void addString(std::string_view key, std::string_view value) {
    add(key, string(value, allocator_));
  }
  void addColor(std::string_view key, const Color& color) {
    addString(key, hexColor(color, appearance_));
  }
  void addRect(std::string_view key, const Rect& rect) {
    Value value(rapidjson::kObjectType);
    value.AddMember("x", number(rect.origin.x), allocator_);
    value.AddMember("y", number(rect.origin.y), allocator_);
    value.AddMember("width", number(rect.size.width), allocator_);
    value.AddMember("height", number(rect.size.height), allocator_);
    add(key, std::move(value));
  }
  void addSize(std::string_view key, Size size) {
    Value value(rapidjson::kObjectType);
    value.AddMember("width", number(size.width), allocator_);
    value.AddMember("height", number(size.height), allocator_);
    add(key, std::move(value));
  }
  void addPoint(std::string_view key, Point point) {
    Value value(rapidjson::kObjectType);
    value.AddMember("x", number(point.x), allocator_);
    value.AddMember("y", number(point.y), allocator_);
    add(key, std::move(value));
  }
  void addFont(std::string_view key, const Font& font) {
    Value value(rapidjson::kObjectType);
    value.AddMember("size", number(font.pointSize()), allocator_);
    value.AddMember("weight", string(weightName(font.weight()), allocator_), allocator_);
    add(key, std::move(value));
  }

  void addView(const View& view, const Rect& frameInRoot) {
    addString("kind", view.kind());
    addRect("frame", frameInRoot);
    add("hidden", Value(view.isHidden()));
    if (view.backgroundColor()) addColor("backgroundColor", *view.backgroundColor());
    if (view.cornerRadius() != 0) addNumber("cornerRadius", view.cornerRadius());
    if (view.alpha() != 1) addNumber("alpha", view.alpha());
    if (view.tag() != 0) add("tag", Value(view.tag()));
    if (view.ownTintColor()) addColor("tintColor", *view.ownTintColor());
    if (view.clipsToBounds()) add("clipsToBounds", Value(true));
    if (view.shadow().opacity > 0) addShadow(view.shadow());
  }

  void addLabel(const Label& label) {
    addString("text", label.text());
    addColor("textColor", label.textColor());
    addFont("font", label.font());
    add("lines", Value(label.numberOfLines()));
    addString("alignment", alignmentName(label.textAlignment()));
  }

  void addControl(const Control& control) {
    Value actions(rapidjson::kObjectType);
    for (const auto& [event, name] : kNamedControlEvents) {
      const std::vector<std::string> names = control.actionNames(event);
      if (names.empty()) continue;
      Value list(rapidjson::kArrayType);
      for (const std::string& action : names) list.PushBack(string(action, allocator_), allocator_);
      actions.AddMember(string(name, allocator_), std::move(list), allocator_);
    }
    if (!actions.ObjectEmpty()) add("actions", std::move(actions));
    if (!control.isEnabled()) add("enabled", Value(false));
  }

  void addButton(const Button& button) {
    if (button.title()) addString("title", *button.title());
    addColor("titleColor", button.currentTitleColor());
    addFont("font", button.titleLabel().font());
    if (!button.image()) return;
    const Graphic& image = *button.image();
    if (image.isSymbol()) {
      addString("symbol", image.symbolName());
      addNumber("symbolPointSize", image.configuration().pointSize);
      addString("symbolWeight", weightName(image.configuration().weight));
    } else {
      addSize("image", image.size());
    }
  }

  void addStack(const StackView& stack) {
    addString("axis", stack.axis() == LayoutAxis::horizontal ? "horizontal" : "vertical");
    addNumber("spacing", stack.spacing());
    addString("distribution", distributionName(stack.distribution()));
    addString("alignment", alignmentName(stack.alignment()));
  }

  void addScroll(const ScrollView& scroll) {
    addSize("contentSize", scroll.contentSize());
    addPoint("contentOffset", scroll.contentOffset());
  }

  void addGestures(const View& view) {
    if (view.gestureRecognizers().empty()) return;
    Value list(rapidjson::kArrayType);
    for (const auto& recognizer : view.gestureRecognizers()) {
      Value entry(rapidjson::kObjectType);
      entry.AddMember("kind", string(recognizer->kind(), allocator_), allocator_);
      entry.AddMember("action", string(recognizer->actionName(), allocator_), allocator_);
      if (const auto* tap = dynamic_cast<const TapGestureRecognizer*>(recognizer.get())) {
        entry.AddMember("taps", Value(tap->numberOfTapsRequired()), allocator_);
      } else if (const auto* press =
                     dynamic_cast<const LongPressGestureRecognizer*>(recognizer.get())) {
        entry.AddMember("minimumPressDuration", number(press->minimumPressDuration()), allocator_);
      }
      list.PushBack(std::move(entry), allocator_);
    }
    add("gestures", std::move(list));
  }

 private:
  void addShadow(const View::Shadow& shadow) {
    Value value(rapidjson::kObjectType);
    value.AddMember("opacity", number(shadow.opacity), allocator_);
    value.AddMember("radius", number(shadow.radius), allocator_);
    Value offset(rapidjson::kObjectType);
    offset.AddMember("width", number(shadow.offset.width), allocator_);
    offset.AddMember("height", number(shadow.offset.height), allocator_);
    value.AddMember("offset", std::move(offset), allocator_);
    value.AddMember("color", string(hexColor(shadow.color, appearance_), allocator_), allocator_);
    add("shadow", std::move(value));
  }

  Value& object_;
  Allocator& allocator_;
  Appearance appearance_;
};

}  // namespace

void ViewTreeEncoder::Fields::setString(std::string_view key, std::string_view value) {
  set(target_.object, key, string(value, target_.allocator), target_.allocator);
}

void ViewTreeEncoder::Fields::setNumber(std::string_view key, double value) {
  set(target_.object, key, number(value), target_.allocator);
}

void ViewTreeEncoder::Fields::setInteger(std::string_view key, std::int64_t value) {
  set(target_.object, key, Value(value), target_.allocator);
}

void ViewTreeEncoder::Fields::setBool(std::string_view key, bool value) {
  set(target_.object, key, Value(value), target_.allocator);
}

ViewTreeEncoder::ViewTreeEncoder(Appearance appearance) : appearance_(appearance) {}

namespace {

// `contentOrigin` is where the view's bounds coordinates start, in the root's bounds coordinates.
struct TreeWalk {
  Allocator& allocator;
  Appearance appearance;
  const ViewTreeEncoder::ExtraFields& extra;

  template <typename AddExtra>
  Value encode(const View& view, const Rect& frameInRoot, Point contentOrigin,
               const AddExtra& addExtra) const {
    Value object(rapidjson::kObjectType);
    ObjectWriter writer(object, allocator, appearance);
    writer.addView(view, frameInRoot);
    if (const auto* label = dynamic_cast<const Label*>(&view)) writer.addLabel(*label);
    if (const auto* control = dynamic_cast<const Control*>(&view)) writer.addControl(*control);
    if (const auto* button = dynamic_cast<const Button*>(&view)) writer.addButton(*button);
    if (const auto* stack = dynamic_cast<const StackView*>(&view)) writer.addStack(*stack);
    if (const auto* scroll = dynamic_cast<const ScrollView*>(&view)) writer.addScroll(*scroll);
    writer.addGestures(view);
    if (extra) addExtra(view, object);

    Value children(rapidjson::kArrayType);
    for (const auto& subview : view.subviews()) {
      const Rect frame = subview->frame();
      const Rect childFrame(contentOrigin.x + frame.origin.x, contentOrigin.y + frame.origin.y,
                            frame.size.width, frame.size.height);
      const Point childContent{childFrame.origin.x - subview->bounds().origin.x,
                               childFrame.origin.y - subview->bounds().origin.y};
      children.PushBack(encode(*subview, childFrame, childContent, addExtra), allocator);
    }
    set(object, "children", std::move(children), allocator);
    return object;
  }
};

}  // namespace

std::string ViewTreeEncoder::encode(const View& root) const {
  rapidjson::Document document;
  Allocator& allocator = document.GetAllocator();
  const auto addExtra = [&](const View& view, Value& object) {
    Fields::Target target{object, allocator};
    Fields fields(target);
    extra_(view, fields);
  };
  const TreeWalk walk{allocator, appearance_, extra_};
  // Root coordinates are the root's bounds coordinates, so the root's own frame is its bounds.
  Value tree = walk.encode(root, root.bounds(), Point{}, addExtra);

  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  tree.Accept(writer);
  return std::string(buffer.GetString(), buffer.GetSize());
}

}  // namespace platform
