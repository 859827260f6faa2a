#include "platform/ui/drawing/TextMeasurer.h"

#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/ui/drawing/internal/PangoText.h"

namespace platform {

namespace {

// A layout pass asks for the same titles' sizes several times, and every pass again: a keyboard
// with sixty clips in its strip spent some 25 ms a key press laying the same texts out with Pango.
// Sizes already measured are kept, for texts short enough to be titles, up to a bound.
constexpr std::size_t kMostKeptSizes = 1024;
constexpr std::size_t kLongestKeptText = 1024;

std::string keyOf(std::string_view text, const Font& font, const TextMeasurer::Limits& limits) {
  std::string key;
  key.reserve(text.size() + 32);
  const auto put = [&key](const auto& value) {
    char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    key.append(bytes, sizeof value);
  };
  put(font.pointSize());
  put(static_cast<int>(font.weight()));
  put(limits.maxWidth);
  put(limits.maxLines);
  key.append(text);
  return key;
}

}  // namespace

struct TextMeasurer::State {
  std::mutex mutex;
  PangoText text;
  std::unordered_map<std::string, Size> kept;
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
  if (text.size() > kLongestKeptText) return state_->text.layOut(text, font, layoutLimits).size;
  std::string key = keyOf(text, font, limits);
  if (const auto found = state_->kept.find(key); found != state_->kept.end()) return found->second;
  const Size size = state_->text.layOut(text, font, layoutLimits).size;
  // Forgotten all at once when full: what is measured again is what the views still show.
  if (state_->kept.size() >= kMostKeptSizes) state_->kept.clear();
  state_->kept.emplace(std::move(key), size);
  return size;
}

std::string TextMeasurer::resolvedFamily(const Font& font) const {
  std::lock_guard lock(state_->mutex);
  return state_->text.resolvedFamily(font);
}

}  // namespace platform
