#include "TandrelWidget/ClipProvider.h"

#include "TandrelWidget/TandrelWidgetView.h"
#include "platform/foundation/Environment.h"
#include "platform/ui/pasteboard/Pasteboard.h"
#include "store/ClipboardStore.h"
#include "store/PasteboardCapture.h"

namespace widget {

platform::Date ClipProvider::now() {
  return platform::Environment::current().clock->now();
}

// The first clip loadItems would give. The store finds it without keeping every clip, and after
// a capture that added nothing it does not decode the unchanged index a second time.
std::optional<store::ClipItem> ClipProvider::newestItem() {
  // A long text comes as the digest's first part of it, which draws the same as the whole.
  store::NewestDigest::Clips newest = store::ClipboardStore::shared().loadNewestShown(1);
  std::optional<store::ClipItem> item;
  if (!newest.items.empty()) item = std::move(newest.items.front());
  // An entry holding a long copy whole cost the widget far more than its memory (a 1 MB text took
  // a timeline past 90 MB); the families draw the same from what it keeps.
  if (item) {
    for (std::optional<std::string>* title : {&item->text, &item->originalFileName}) {
      if (!*title) continue;
      const std::size_t drawn = TandrelWidgetView::drawnTitleBytes(**title);
      if (drawn < (*title)->size()) {
        (*title)->resize(drawn);
        (*title)->shrink_to_fit();
      }
    }
  }
  return item;
}

ClipEntry ClipProvider::placeholder(const platform::TimelineProviderContext&) const {
  return ClipEntry{now(), std::nullopt};
}

void ClipProvider::getSnapshot(const platform::TimelineProviderContext&,
                               const std::function<void(ClipEntry)>& completion) const {
  const platform::Date date = now();
  completion(ClipEntry{date, newestItem()});
}

void ClipProvider::getTimeline(
    const platform::TimelineProviderContext&,
    const std::function<void(platform::Timeline<ClipEntry>)>& completion) const {
  store::captureCurrentPasteboard(platform::Pasteboard::general(), store::ClipboardStore::shared(),
                                  kMaxCapturedPixels);
  std::optional<store::ClipItem> item = newestItem();
  ClipEntry entry{now(), std::move(item)};
  // A second reading of the clock: the reload counts from when the timeline is handed over.
  const platform::Date reload{now().sinceReferenceDate + kReloadInterval};
  completion(platform::Timeline<ClipEntry>{{std::move(entry)},
                                           platform::TimelineReloadPolicy::after(reload)});
}

}  // namespace widget
