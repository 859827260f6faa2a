// A long clip's text reaches the widget cut to what its families draw, and the cut text draws the
// very same picture as the whole one in every family.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "TandrelWidget/ClipProvider.h"
#include "TandrelWidget/TandrelWidget.h"
#include "TandrelWidget/TandrelWidgetView.h"
#include "platform/widgets/WidgetEnvironment.h"
#include "platform/widgets/WidgetFamily.h"
#include "platform/widgets/WidgetRenderer.h"
#include "tests/widget/WidgetFixture.h"

namespace widget {
namespace {

using platform::WidgetFamily;

std::string repeated(std::string_view piece, std::size_t times) {
  std::string text;
  text.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

std::string cutForTheWidget(const std::string& text) {
  return text.substr(0, TandrelWidgetView::drawnTitleBytes(text));
}

constexpr std::size_t kPrinting = TandrelWidgetView::kDrawnPrintingCharacters;

class LongTitleEntryTest : public WidgetFixture {
 protected:
  std::optional<store::ClipItem> timelineItem() {
    std::optional<store::ClipItem> item;
    provider_.getTimeline(context_, [&](platform::Timeline<ClipEntry> timeline) {
      item = timeline.entries.at(0).item;
    });
    return item;
  }
  std::optional<store::ClipItem> snapshotItem() {
    std::optional<store::ClipItem> item;
    provider_.getSnapshot(context_, [&](ClipEntry entry) { item = entry.item; });
    return item;
  }

  ClipProvider provider_;
  platform::TimelineProviderContext context_;
};

TEST_F(LongTitleEntryTest, TheEntryKeepsWhatTheFamiliesDrawAndNoMore) {
  const std::string words = repeated("abcd ", 200'000);  // 1 MB, four marks a word
  const std::string spaced = "x" + std::string(100'000, ' ') + "y";
  struct Case {
    const char* name;
    std::string text;
    std::string kept;
  };
  const Case cases[] = {
      {"short", "Bună ziua", "Bună ziua"},
      {"at the bound", repeated("ș", kPrinting), repeated("ș", kPrinting)},
      {"one past", repeated("ș", kPrinting + 1), repeated("ș", kPrinting)},
      // The accent is part of its letter's character, on either side of the bound.
      {"accents one past", repeated("e\u0301", kPrinting + 1), repeated("e\u0301", kPrinting)},
      // Spaces and line breaks take no room of their own and do not count.
      {"blank lines between", repeated("a\n\n", kPrinting + 1),
       repeated("a\n\n", kPrinting - 1) + "a"},
      {"1 MB of words", words, words.substr(0, 5 * (kPrinting / 4) - 1)},
      // Past 64 KiB all the same.
      {"a long run of spaces", spaced, spaced.substr(0, TandrelWidgetView::kMostDrawnTitleBytes)},
      // Past what the store's digest keeps whole, the entry is cut from the digest's first part
      // of the text, and is the same.
      {"2 MB of words", repeated("abcd ", 400'000), words.substr(0, 5 * (kPrinting / 4) - 1)},
      {"spaces past a megabyte", "x" + std::string(1'200'000, ' ') + "y",
       "x" + std::string(TandrelWidgetView::kMostDrawnTitleBytes - 1, ' ')},
      // A letter and its accent across the 64 KiB mark go together, as from the whole text.
      {"an accent across the mark, past a megabyte",
       "x" + std::string(TandrelWidgetView::kMostDrawnTitleBytes - 2, ' ') + "e\u0301" +
           std::string(1'200'000, ' '),
       "x" + std::string(TandrelWidgetView::kMostDrawnTitleBytes - 2, ' ')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(pasteboard().setString(c.text));
    const auto item = timelineItem();
    ASSERT_TRUE(item);
    EXPECT_EQ(item->text, c.kept);
    // The rest of the clip is the store's: same identity, and its size is the whole text's.
    const store::ClipItem stored = *clipStore().newestItem();
    EXPECT_EQ(item->id, stored.id);
    EXPECT_EQ(item->byteCount, static_cast<std::int64_t>(c.text.size()));
    EXPECT_EQ(stored.text, c.text);
    EXPECT_EQ(snapshotItem()->text, c.kept);
  }
}

TEST_F(LongTitleEntryTest, ALongFileNameIsCutTheSameWay) {
  store::ClipItem file;
  file.id = uuids_.next();
  file.kind = store::ClipKind::file;
  file.createdAt = platform::Date{kStart + 100};
  file.originalFileName = repeated("n", kPrinting + 10) + ".pdf";
  clipStore().insertClip(file);
  EXPECT_EQ(snapshotItem()->originalFileName, repeated("n", kPrinting));
}

// Each family drawn from the whole text and from the entry's cut: the same pixels, and the same
// tree but for the title's text, which is the cut one.
struct Drawn {
  std::vector<std::uint8_t> pixels;
  nlohmann::json tree;
  std::vector<std::string> texts;
};

void takeTexts(nlohmann::json& node, std::vector<std::string>& texts) {
  if (!node.is_object()) return;
  if (const auto text = node.find("text"); text != node.end()) {
    texts.push_back(text->get<std::string>());
    node.erase(text);
  }
  if (const auto children = node.find("children"); children != node.end()) {
    for (nlohmann::json& child : *children) takeTexts(child, texts);
  }
}

Drawn draw(WidgetFamily family, const std::string& text) {
  store::ClipItem item;
  item.kind = store::ClipKind::text;
  item.text = text;
  item.createdAt = platform::Date{800'000'000};
  const ClipEntry entry{platform::Date{800'000'060}, item};
  const auto view = TandrelWidget().body().content(entry.toJson(), {family});
  EXPECT_TRUE(view);
  platform::WidgetRenderOptions options;
  options.size = platform::widgetDisplaySize(family);
  options.scale = 2;
  options.now = platform::Date{800'000'060};
  const platform::WidgetRenderer renderer(options);
  const platform::WidgetEnvironment::Scope environment({family});
  Drawn drawn;
  const auto image = renderer.image(*view);
  EXPECT_TRUE(image);
  if (image) drawn.pixels.assign(image->pixels().begin(), image->pixels().end());
  drawn.tree = renderer.tree(*view);
  takeTexts(drawn.tree, drawn.texts);
  return drawn;
}

TEST(LongTitleDrawingTest, TheCutTextDrawsTheSamePictureInEveryFamily) {
  struct Case {
    const char* name;
    std::string text;
  };
  std::string numbered;
  for (int i = 0; i < 2000; ++i) numbered += "rândul " + std::to_string(i) + "\n";
  const Case cases[] = {
      {"words", repeated("Un text lung copiat din mesaje, cu diacritice: ăâîșț. ", 300)},
      {"one word", repeated("abcdefghij", 1000)},
      {"short lines", numbered},
      {"a run of spaces inside",
       "Început" + std::string(5000, ' ') + repeated("și apoi text ", 1000)},
      {"right to left", repeated("مرحبا بالعالم هذا نص طويل ", 1000)},
      {"emoji sequences", repeated("👨‍👩‍👧‍👦🇷🇴👍🏽 ", 2000)},
      {"accents", repeated("e\u0301a\u0300 ", 4000)},
      {"zero-width spaces", repeated("a\u200B", 8000)},
      {"narrow marks", repeated(".,:;|il!", 6000)},
  };
  const WidgetFamily families[] = {WidgetFamily::systemSmall, WidgetFamily::systemMedium,
                                   WidgetFamily::accessoryRectangular,
                                   WidgetFamily::accessoryInline};
  for (const Case& c : cases) {
    const std::string cut = cutForTheWidget(c.text);
    ASSERT_LT(cut.size(), c.text.size()) << c.name << ": the case must be cut";
    for (const WidgetFamily family : families) {
      SCOPED_TRACE(std::string(c.name) + " in " + std::string(platform::rawValue(family)));
      const Drawn whole = draw(family, c.text);
      const Drawn part = draw(family, cut);
      EXPECT_TRUE(whole.pixels == part.pixels) << "the pictures differ";
      EXPECT_EQ(whole.tree, part.tree);
      ASSERT_EQ(whole.texts.size(), part.texts.size());
      EXPECT_NE(std::find(part.texts.begin(), part.texts.end(), cut), part.texts.end());
    }
  }
}

}  // namespace
}  // namespace widget
