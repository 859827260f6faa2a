#include "platform/ui/ImageRendererFormat.h"

#include "platform/ui/Screen.h"

namespace platform {

ImageRendererFormat ImageRendererFormat::defaultFormat() {
  return ImageRendererFormat{Screen::main().scale()};
}

}  // namespace platform
