#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/geometry/Point.h"
#include "platform/ui/geometry/Rect.h"
#include "platform/ui/geometry/Size.h"
#include "platform/ui/look/Color.h"
#include "platform/ui/look/Font.h"
#include "platform/ui/look/FontWeight.h"
#include "platform/ui/symbols/Graphic.h"

namespace platform {

// Where a view (or a gesture recogniser) writes what it is for the view tree a host prints: the
// fields of one object. A field set again replaces the earlier one in its place. Whoever prints the
// tree implements it (ViewTreeEncoder), so views need no JSON library and a new kind of view
// describes itself in its own class.
class ViewTreeWriter {
 public:
  using Fill = std::function<void(ViewTreeWriter&)>;

  virtual ~ViewTreeWriter() = default;

  virtual void setString(std::string_view key, std::string_view value) = 0;
  virtual void setNumber(std::string_view key, double value) = 0;
  virtual void setInteger(std::string_view key, std::int64_t value) = 0;
  virtual void setBool(std::string_view key, bool value) = 0;
  // As resolved for the appearance the tree is written for.
  virtual void setColor(std::string_view key, const Color& color) = 0;
  virtual void setStrings(std::string_view key, const std::vector<std::string>& values) = 0;
  // An object under `key`, its fields written by `fill`.
  virtual void setObject(std::string_view key, const Fill& fill) = 0;
  // Adds an object written by `fill` to the end of the list under `key`, which the first one
  // starts.
  virtual void appendObject(std::string_view key, const Fill& fill) = 0;

  // {x, y, width, height}, {width, height}, {x, y} and {size, weight}.
  void setRect(std::string_view key, const Rect& rect);
  void setSize(std::string_view key, Size size);
  void setPoint(std::string_view key, Point point);
  void setFont(std::string_view key, const Font& font);
  // A view's picture: "symbol", "symbolPointSize" and "symbolWeight" for a symbol, "image"
  // {width, height} in points for a bitmap.
  void setGraphic(const Graphic& graphic);

  // The name a weight goes by in the tree ("semibold").
  static std::string_view weightName(FontWeight weight);
};

}  // namespace platform
