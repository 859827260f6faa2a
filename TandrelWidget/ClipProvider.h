#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "TandrelWidget/ClipEntry.h"
#include "platform/widgets/Timeline.h"
#include "store/PasteboardCapture.h"

namespace widget {

// The widget's timeline provider. It keeps nothing between requests: each one reads the shared
// store afresh, and a timeline first records what is on the pasteboard, so a copy made while the
// keyboard was not on screen still shows.
class ClipProvider : public platform::TimelineProvider<ClipEntry> {
 public:
  // Seconds after a timeline is made that the host should ask for the next one.
  static constexpr double kReloadInterval = 1200;
  // The most pixels of a new picture the widget's capture stores: the store's own bound. Capture
  // streams a picture a band of rows at a time, so the widget records the same pictures as the
  // keyboard inside its 30 MiB (bench/images).
  static constexpr std::uint64_t kMaxCapturedPixels = store::kMaxCapturedPixels;

  // Now, without a clip; touches neither the store nor the pasteboard.
  ClipEntry placeholder(const platform::TimelineProviderContext& context) const override;
  // Now, with the newest clip; the pasteboard is not looked at.
  void getSnapshot(const platform::TimelineProviderContext& context,
                   const std::function<void(ClipEntry)>& completion) const override;
  // Captures the pasteboard, then one entry with the newest clip, to be reloaded 1200 s after.
  void getTimeline(const platform::TimelineProviderContext& context,
                   const std::function<void(platform::Timeline<ClipEntry>)>& completion)
      const override;

 private:
  static std::optional<store::ClipItem> newestItem();
  static platform::Date now();
};

}  // namespace widget
