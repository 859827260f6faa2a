#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/ui/images/Image.h"

namespace bench_images {

// The pictures capture is measured on, as the bytes a copying app puts on the pasteboard, named:
// a UI screenshot, a noisy one (a screenshot of a photo), 12 and 48 MP camera JPEGs, an interlaced
// PNG, a 16-bit PNG and a palette PNG with transparency. Only the one named `only`, when given.
std::vector<std::pair<std::string, std::string>> makeCapturePictures(const std::string& only = "");

// An image's red, green and blue samples, its alpha left out.
std::vector<unsigned char> rgbOf(const platform::Image& image);

}  // namespace bench_images
