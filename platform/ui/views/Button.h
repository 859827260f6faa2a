#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/geometry/EdgeInsets.h"
#include "platform/ui/symbols/Graphic.h"
#include "platform/ui/views/Control.h"
#include "platform/ui/views/Label.h"

namespace platform {

// A button of the system type: an optional image left of an optional title, centred in its
// bounds inside the content insets. Title and image are those of the normal state; while
// highlighted the system type draws them faded. Its title colour, unless set, and its template
// images follow the tint colour.
class Button : public Control {
 public:
  // Title font: the system font at 17 points (the system type's).
  Button();

  static std::shared_ptr<Button> systemButton() { return std::make_shared<Button>(); }

  std::string_view kind() const override { return "button"; }
  // "title" when set, "titleColor" (the one drawn), "font", and for the image either "symbol",
  // "symbolPointSize", "symbolWeight" or "image" {width, height} in points.
  void writeFields(ViewTreeWriter& fields) const override;

  const std::optional<std::string>& title() const { return title_; }
  void setTitle(std::optional<std::string> title);
  // None: the tint colour.
  const std::optional<Color>& ownTitleColor() const { return titleColor_; }
  void setTitleColor(std::optional<Color> color) { titleColor_ = std::move(color); }
  Color currentTitleColor() const { return titleColor_ ? *titleColor_ : tintColor(); }
  const std::optional<Graphic>& image() const { return image_; }
  void setImage(std::optional<Graphic> image) { image_ = std::move(image); }

  // Font, line count and line-break mode of the title; its text is the title.
  Label& titleLabel() { return *titleLabel_; }
  const Label& titleLabel() const { return *titleLabel_; }

  const EdgeInsets& contentEdgeInsets() const { return contentInsets_; }
  void setContentEdgeInsets(const EdgeInsets& insets) { contentInsets_ = insets; }

  // Image and title side by side, plus the content insets.
  Size intrinsicContentSize() const override;
  Size sizeThatFits(Size available) const override;

  // The image and the title where contentLayout puts them, faded while highlighted.
  void drawContent(ViewPainter& painter) const override;

  // Where the image and the title go within the bounds: the pair is centred in the bounds less the
  // content insets; a title that does not fit gets the width that is left (and wraps or ends in
  // "…" by its label's rules). Empty rectangles for a missing part.
  struct ContentLayout {
    Rect imageRect;
    Rect titleRect;
  };
  ContentLayout contentLayout() const;

 private:
  // The system type shows its title and image this faded while a finger is on it.
  static constexpr double kHighlightedContentAlpha = 0.2;

  std::optional<std::string> title_;
  std::optional<Color> titleColor_;
  std::optional<Graphic> image_;
  // Not a subview: the button draws its title itself from this label's settings.
  std::shared_ptr<Label> titleLabel_;
  EdgeInsets contentInsets_;
};

}  // namespace platform
