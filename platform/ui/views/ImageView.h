#pragma once

#include <optional>
#include <string_view>

#include "platform/ui/symbols/Graphic.h"
#include "platform/ui/views/View.h"

namespace platform {

// Shows one graphic scaled into its bounds. A template graphic (every symbol, unless told
// otherwise) is drawn in the tint colour; its natural size is the graphic's.
class ImageView : public View {
 public:
  ImageView();
  explicit ImageView(std::optional<Graphic> image);

  std::string_view kind() const override { return "imageView"; }
  // For the image either "symbol", "symbolPointSize", "symbolWeight" or "image" {width, height}
  // in points; nothing when there is none.
  void writeFields(ViewTreeWriter& fields) const override;

  const std::optional<Graphic>& image() const { return image_; }
  void setImage(std::optional<Graphic> image) { image_ = std::move(image); }

  // The graphic's size; 0 x 0 without one.
  Size intrinsicContentSize() const override;
  Size sizeThatFits(Size available) const override;

  void drawContent(ViewPainter& painter) const override;

 private:
  std::optional<Graphic> image_;
};

}  // namespace platform
