#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/ui/look/Appearance.h"
#include "platform/ui/views/View.h"

namespace platform {

// A view tree as JSON, for a host to show or check what an extension built. One object per view,
// hidden ones included:
//   "kind" (View::kind), "frame" {x, y, width, height} in the root's bounds coordinates (the
//   root's own frame is its bounds), "hidden", and where they differ from a plain view's:
//   "backgroundColor", "cornerRadius", "alpha", "tag", "tintColor" (the view's own),
//   "clipsToBounds", "shadow" {opacity, radius, offset {width, height}, color};
//   labels: "text", "textColor", "font" {size, weight}, "lines", "alignment";
//   controls: "actions" {event: [action names]} for the events that have any, "enabled" when off;
//   buttons: "title" when set, "titleColor" (the one drawn), "font", and for the image either
//   "symbol", "symbolPointSize", "symbolWeight" or "image" {width, height} in points;
//   stacks: "axis", "spacing", "distribution", "alignment";
//   scroll views: "contentSize" {width, height}, "contentOffset" {x, y};
//   "gestures" [{kind, action, and "taps" or "minimumPressDuration"}] when it has recognisers;
//   "children" [...] always, in subview order.
// Colours are "#RRGGBBAA" as resolved for the encoder's appearance. Numbers that are not finite
// are written as null.
class ViewTreeEncoder {
 public:
  // The object of one view, open for extra fields. A field set here replaces a field of the same
  // name that the encoder wrote.
  class Fields {
   public:
    Fields(const Fields&) = delete;
    Fields& operator=(const Fields&) = delete;

    void setString(std::string_view key, std::string_view value);
    void setNumber(std::string_view key, double value);
    void setInteger(std::string_view key, std::int64_t value);
    void setBool(std::string_view key, bool value);

   private:
    friend class ViewTreeEncoder;
    struct Target;
    explicit Fields(Target& target) : target_(target) {}
    Target& target_;
  };

  // Called for every view after the encoder has written its fields, before its children.
  using ExtraFields = std::function<void(const View&, Fields&)>;

  explicit ViewTreeEncoder(Appearance appearance = Appearance::light);

  void setExtraFields(ExtraFields extra) { extra_ = std::move(extra); }

  // Compact JSON, one object for `root`.
  std::string encode(const View& root) const;

 private:
  Appearance appearance_;
  ExtraFields extra_;
};

}  // namespace platform
