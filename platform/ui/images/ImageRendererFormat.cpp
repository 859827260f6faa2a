/*
 * Reads the main screen's scale anew on each call and keeps nothing here.
 */
#include "platform/ui/images/ImageRendererFormat.h"

#include "platform/ui/images/Screen.h"

namespace platform {

ImageRendererFormat ImageRendererFormat::defaultFormat() {
  return ImageRendererFormat{Screen::main().scale()};
}

}  // namespace platform
