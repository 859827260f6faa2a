#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/ui/look/Appearance.h"
#include "platform/ui/views/View.h"
#include "platform/ui/views/ViewTreeWriter.h"

namespace platform {

// A view tree as JSON, for a host to show or check what an extension built. One object per view,
// hidden ones included:
//   "kind" (View::kind), "frame" {x, y, width, height} in the root's bounds coordinates (the
//   root's own frame is its bounds), then what the view writes of itself (View::writeFields):
//   "hidden", and where they differ from a plain view's: "backgroundColor", "cornerRadius",
//   "alpha", "tag", "tintColor" (the view's own), "clipsToBounds", "shadow" {opacity, radius,
//   offset {width, height}, color}, then each kind's own (labels, controls, buttons, stacks,
//   scroll views: see their writeFields);
//   "gestures" [{kind, action, and a recogniser's own fields}] when it has recognisers;
//   "children" [...] always, in subview order.
// Colours are "#RRGGBBAA" as resolved for the encoder's appearance. Numbers that are not finite
// are written as null.
//
// The tree is built as nlohmann::json, the channel's own type, so it goes into a message as it is.
class ViewTreeEncoder {
 public:
  // The object of one view, open for extra fields. A field set here replaces a field of the same
  // name that the encoder wrote.
  using Fields = ViewTreeWriter;

  // Called for every view after the encoder has written its fields, before its children.
  using ExtraFields = std::function<void(const View&, Fields&)>;

  explicit ViewTreeEncoder(Appearance appearance = Appearance::light);

  void setExtraFields(ExtraFields extra) { extra_ = std::move(extra); }

  // One object for `root`. Its keys are sorted, as every nlohmann::json object's are.
  nlohmann::json tree(const View& root) const;
  // Compact JSON, one object for `root`, each object's keys in the order written above.
  std::string encode(const View& root) const;

 private:
  Appearance appearance_;
  ExtraFields extra_;
};

}  // namespace platform
