#include "platform/ui/look/Color.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

double unitInterval(double value) {
  if (std::isnan(value)) return 0;
  return std::clamp(value, 0.0, 1.0);
}

}  // namespace

Color::Color(double red, double green, double blue, double alpha)
    : light_{unitInterval(red), unitInterval(green), unitInterval(blue), unitInterval(alpha)},
      dark_(light_) {}

Color Color::fromRGBA8(int red, int green, int blue, double alpha) {
  return Color(red / 255.0, green / 255.0, blue / 255.0, alpha);
}

Color Color::dynamic(const Color& light, const Color& dark) {
  return Color(light.light_, dark.dark_);
}

ColorComponents Color::resolved(Appearance appearance) const {
  return appearance == Appearance::dark ? dark_ : light_;
}

// Light values first, then dark. The label greys are the published grey-blue (60, 60, 67) on
// light and (235, 235, 245) on dark, faded by alpha rather than mixed, so they read the same on
// any background.

Color Color::systemBackground() {
  return dynamic(white(), black());
}

Color Color::secondarySystemBackground() {
  return dynamic(fromRGBA8(0xF2, 0xF2, 0xF7), fromRGBA8(0x1C, 0x1C, 0x1E));
}

Color Color::label() {
  return dynamic(black(), white());
}

Color Color::secondaryLabel() {
  return dynamic(fromRGBA8(60, 60, 67, 0.6), fromRGBA8(235, 235, 245, 0.6));
}

Color Color::tertiaryLabel() {
  return dynamic(fromRGBA8(60, 60, 67, 0.3), fromRGBA8(235, 235, 245, 0.3));
}

Color Color::systemYellow() {
  return dynamic(fromRGBA8(0xFF, 0xCC, 0x00), fromRGBA8(0xFF, 0xD6, 0x0A));
}

// The default tint of controls.
Color Color::systemBlue() {
  return dynamic(fromRGBA8(0x00, 0x7A, 0xFF), fromRGBA8(0x0A, 0x84, 0xFF));
}

// The base grey is the same in both appearances; only its lighter steps differ.
Color Color::systemGray() {
  return fromRGBA8(0x8E, 0x8E, 0x93);
}

Color Color::clear() {
  return Color(0, 0, 0, 0);
}
Color Color::black() {
  return Color(0, 0, 0);
}
Color Color::white() {
  return Color(1, 1, 1);
}
// A third of the way from black to white.
Color Color::darkGray() {
  return Color(1.0 / 3, 1.0 / 3, 1.0 / 3);
}
Color Color::gray() {
  return Color(0.5, 0.5, 0.5);
}

}  // namespace platform
