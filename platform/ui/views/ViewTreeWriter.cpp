/*
 * Builds the compound fields of a view tree from the primitive setters that a concrete writer
 * supplies. Rectangles, sizes, points and fonts each become a nested object through setObject,
 * whose callback receives the writer to fill. A graphic is written straight into the current
 * object instead.
 */
#include "platform/ui/views/ViewTreeWriter.h"

namespace platform {

void ViewTreeWriter::setRect(std::string_view key, const Rect& rect) {
  // The inner fields go to the writer passed in; calling the setters on this one would address the
  // enclosing object.
  setObject(key, [&](ViewTreeWriter& fields) {
    fields.setNumber("x", rect.origin.x);
    fields.setNumber("y", rect.origin.y);
    fields.setNumber("width", rect.size.width);
    fields.setNumber("height", rect.size.height);
  });
}

void ViewTreeWriter::setSize(std::string_view key, Size size) {
  setObject(key, [&](ViewTreeWriter& fields) {
    fields.setNumber("width", size.width);
    fields.setNumber("height", size.height);
  });
}

// Takes no key, so a second graphic written to the same object replaces the fields it shares with
// the first.
void ViewTreeWriter::setGraphic(const Graphic& graphic) {
  if (graphic.isSymbol()) {
    setString("symbol", graphic.symbolName());
    setNumber("symbolPointSize", graphic.configuration().pointSize);
    setString("symbolWeight", weightName(graphic.configuration().weight));
  } else {
    setSize("image", graphic.size());
  }
}

void ViewTreeWriter::setPoint(std::string_view key, Point point) {
  setObject(key, [&](ViewTreeWriter& fields) {
    fields.setNumber("x", point.x);
    fields.setNumber("y", point.y);
  });
}

void ViewTreeWriter::setFont(std::string_view key, const Font& font) {
  setObject(key, [&](ViewTreeWriter& fields) {
    fields.setNumber("size", font.pointSize());
    fields.setString("weight", weightName(font.weight()));
  });
}

std::string_view ViewTreeWriter::weightName(FontWeight weight) {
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
  // Reached when the value matches none of the cases above, such as a number cast to FontWeight.
  return "regular";
}

}  // namespace platform
