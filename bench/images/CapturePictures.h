#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/images/Image.h"

namespace bench_images {

// The pictures capture is measured on, as the bytes a copying app puts on the pasteboard, named:
// a UI screenshot, a smooth-gradient wallpaper, a noisy screenshot (of a photo), 12 and 48 MP camera JPEGs, an interlaced
// PNG, a 16-bit PNG and a palette PNG with transparency. Only the one named `only`, when given.
std::vector<std::pair<std::string, std::string>> makeCapturePictures(const std::string& only = "");

// The floor's encode of a picture: its pixels decoded beforehand (untimed) at the picture's own
// depth, then the fastest lossless encode the bench can make of them, whole-buffer: libdeflate at
// level 1 with the Sub filter (through the codec for 8 bits a channel, through lodepng for 16, so a
// 16-bit picture's floor writes its 16 bits as capture does). Its time in ms; -1 on failure.
double floorEncodeMs(const std::string& picture);

// A picture's rows as capture decodes them, whole: 16-bit samples big-endian, as PNG keeps them.
std::optional<std::vector<unsigned char>> decodedRows(const std::string& picture);

// An image's red, green and blue samples, its alpha left out.
std::vector<unsigned char> rgbOf(const platform::Image& image);

}  // namespace bench_images
