/*
 * Measures text by laying it out with the measurer's one PangoText and returning the size of the
 * result. The mutex beside it is held through each layout and family lookup, so threads sharing a
 * measurer take turns.
 */
#include "platform/ui/drawing/TextMeasurer.h"

#include <mutex>

#include "platform/ui/drawing/internal/PangoText.h"

namespace platform {

struct TextMeasurer::State {
  std::mutex mutex;
  PangoText text;
};

TextMeasurer::TextMeasurer() : state_(std::make_unique<State>()) {}

// Defaulted here, where State is complete, because the unique_ptr has to delete it.
TextMeasurer::~TextMeasurer() = default;

TextMeasurer& TextMeasurer::shared() {
  // Never destroyed, so statics that measure while the process exits still find it.
  static TextMeasurer* measurer = new TextMeasurer();
  return *measurer;
}

Size TextMeasurer::measure(std::string_view text, const Font& font, Limits limits) const {
  if (text.empty()) return {};
  PangoText::Limits layoutLimits;
  layoutLimits.maxWidth = limits.maxWidth;
  layoutLimits.maxLines = limits.maxLines;
  std::lock_guard lock(state_->mutex);
  return state_->text.layOut(text, font, layoutLimits).size;
}

std::string TextMeasurer::resolvedFamily(const Font& font) const {
  std::lock_guard lock(state_->mutex);
  return state_->text.resolvedFamily(font);
}

}  // namespace platform
