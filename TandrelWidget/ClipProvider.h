#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "TandrelWidget/ClipEntry.h"
#include "platform/widgets/Timeline.h"

namespace widget {

// The widget's timeline provider. It keeps nothing between requests: each one reads the shared
// store afresh, and a timeline first records what is on the pasteboard, so a copy made while the
// keyboard was not on screen still shows.
class ClipProvider : public platform::TimelineProvider<ClipEntry> {
 public:
  // Seconds after a timeline is made that the host should ask for the next one.
  static constexpr double kReloadInterval = 1200;
  // The most pixels of a new picture the widget's capture stores. Storing one holds about ten
  // bytes a pixel at its peak, over the 11 MiB the widget has in use by then: 1000 x 1500 took it
  // to 26.8 MiB, inside its 30, where a 1290 x 2796 screenshot took it to 45 MiB. A larger one
  // already stored is still recognised; a new one is left on the pasteboard for the keyboard,
  // which captures it at its next launch.
  static constexpr std::uint64_t kMaxCapturedPixels = 1'500'000;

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
