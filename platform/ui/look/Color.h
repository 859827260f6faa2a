#pragma once

#include "platform/ui/look/Appearance.h"
#include "platform/ui/look/ColorComponents.h"

namespace platform {

// A colour as views hold it: either fixed, or dynamic with one value for the light appearance and
// one for the dark, chosen only when something is drawn. Two colours are equal when they resolve
// to the same components in both appearances, so a dynamic colour whose two values agree equals
// the fixed colour of that value.
class Color {
 public:
  // Clear: transparent black.
  Color() = default;
  // A fixed colour; each component is clamped into 0..1 (NaN becomes 0) so a resolved colour is
  // always drawable.
  Color(double red, double green, double blue, double alpha = 1.0);
  // From 0..255 channels, the way published colour tables give them.
  static Color fromRGBA8(int red, int green, int blue, double alpha = 1.0);
  static Color dynamic(const Color& light, const Color& dark);

  ColorComponents resolved(Appearance appearance) const;
  bool isDynamic() const { return !(light_ == dark_); }

  // The system's semantic colours, with the phone's published light and dark values.
  static Color systemBackground();
  static Color secondarySystemBackground();
  static Color label();
  static Color secondaryLabel();
  static Color tertiaryLabel();
  static Color systemYellow();
  static Color systemGray();
  static Color systemBlue();
  // Fixed colours.
  static Color clear();
  static Color black();
  static Color white();
  static Color darkGray();
  static Color gray();

  friend bool operator==(const Color&, const Color&) = default;

 private:
  Color(ColorComponents light, ColorComponents dark) : light_(light), dark_(dark) {}

  ColorComponents light_;
  ColorComponents dark_;
};

}  // namespace platform
