// A widget extension for the widget host's tests: the counting widgets (Echo, Silent, Hang,
// Crash), and Capture, whose timeline copies images to the pasteboard and records each in the
// shared store, as the real widget's timeline records what was copied.
#include <cstdint>
#include <memory>
#include <vector>

#include "TandrelWidgetEntitlements.h"
#include "TestWidgetInfoPlist.h"
#include "platform/extension/ExtensionMain.h"
#include "platform/extension/PrincipalClassRegistry.h"
#include "platform/extension/WidgetSession.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/SecTask.h"
#include "platform/ui/images/Image.h"
#include "platform/ui/pasteboard/Pasteboard.h"
#include "store/ClipboardStore.h"
#include "store/PasteboardCapture.h"
#include "tests/support/TestWidgets.h"

namespace {

using testing_support::CountEntry;

class CaptureProvider : public platform::TimelineProvider<CountEntry> {
 public:
  static constexpr int kCaptures = 25;

  CountEntry placeholder(const platform::TimelineProviderContext&) const override {
    return {now(), 0};
  }
  void getSnapshot(const platform::TimelineProviderContext&,
                   const std::function<void(CountEntry)>& completion) const override {
    completion({now(), 0});
  }
  // The entry's serial is how many images were recorded.
  void getTimeline(
      const platform::TimelineProviderContext&,
      const std::function<void(platform::Timeline<CountEntry>)>& completion) const override {
    int recorded = 0;
    for (int i = 0; i < kCaptures; ++i) {
      // A 2 x 2 image of its own colour, so no capture repeats the one before.
      const auto shade = static_cast<std::uint8_t>(i * 9);
      std::vector<std::uint8_t> pixels;
      for (int p = 0; p < 4; ++p) pixels.insert(pixels.end(), {shade, 40, 200, 255});
      const auto image = platform::Image::fromPixels(2, 2, std::move(pixels));
      if (!image || !platform::Pasteboard::general().setImage(*image)) continue;
      if (store::captureCurrentPasteboard(platform::Pasteboard::general(),
                                          store::ClipboardStore::shared())) {
        ++recorded;
      }
    }
    completion({{CountEntry{now(), recorded}}, platform::TimelineReloadPolicy::never()});
  }

 private:
  static platform::Date now() { return platform::Environment::current().clock->now(); }
};

class CaptureWidget : public platform::Widget {
 public:
  platform::WidgetConfiguration body() const override {
    return platform::WidgetConfiguration::staticConfiguration(
               "Capture", CaptureProvider(),
               [](const CountEntry& entry) {
                 return platform::WidgetView::text(std::to_string(entry.serial));
               })
        .supportedFamilies({platform::WidgetFamily::systemSmall});
  }
};

}  // namespace

int main(int argc, char** argv) {
  platform::SecTask::setProcessEntitlements(TandrelWidgetEntitlements());
  platform::PrincipalClassRegistry::shared().add("TestWidgetBundle", [] {
    return std::make_unique<platform::WidgetSession>(
        std::make_unique<testing_support::TestWidgetBundle>(
            std::vector<std::shared_ptr<const platform::Widget>>{
                std::make_shared<CaptureWidget>()}));
  });
  return platform::extensionMain(argc, argv, TestWidgetInfoPlist(), platform::Environment::live());
}
