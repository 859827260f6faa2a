#pragma once

namespace platform {

// How an image renderer lays out its pixels: how many pixels make one point.
struct ImageRendererFormat {
  double scale = 1;

  // The main screen's scale, so rendered images look sharp on this device.
  static ImageRendererFormat defaultFormat();
};

}  // namespace platform
