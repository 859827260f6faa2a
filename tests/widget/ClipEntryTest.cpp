/*
 * Checks that a widget entry survives the trip through JSON and that malformed JSON is refused.
 * One test sends entries with and without a clip through toJson and fromJson; the other damages
 * the JSON of a valid entry or builds bad values by hand, and expects fromJson to give nothing
 * back.
 */
#include "TandrelWidget/ClipEntry.h"

#include <gtest/gtest.h>

namespace widget {
namespace {

store::ClipItem sampleClip() {
  store::ClipItem item;
  item.id = *platform::UUID::fromString("6F9619FF-8B86-D011-B42D-00C04FC964FF");
  item.kind = store::ClipKind::link;
  // Halves and quarters are exact in a double, so the equality checks on dates need no tolerance.
  item.createdAt = platform::Date{800'000'123.5};
  item.text = "https://example.com/<b>";
  item.byteCount = 22;
  return item;
}

TEST(ClipEntryTest, WritesAndReadsBackWithAndWithoutAClip) {
  for (const ClipEntry& entry : {ClipEntry{platform::Date{800'000'000.25}, sampleClip()},
                                 ClipEntry{platform::Date{800'000'000.25}, std::nullopt}}) {
    const nlohmann::json json = entry.toJson();
    EXPECT_EQ(json["date"], 800'000'000.25);
    const auto back = ClipEntry::fromJson(json);
    ASSERT_TRUE(back) << json.dump();
    EXPECT_EQ(back->date, entry.date);
    EXPECT_EQ(back->item, entry.item);
  }
  const ClipEntry linked{platform::Date{0}, sampleClip()};
  EXPECT_EQ(linked.toJson()["item"]["kind"], "link");
}

TEST(ClipEntryTest, RefusesWhatIsNotAnEntry) {
  const nlohmann::json good = ClipEntry{platform::Date{1}, sampleClip()}.toJson();
  nlohmann::json badRecord = good;
  badRecord["item"]["kind"] = "sound";
  nlohmann::json extra = good;
  extra["more"] = 1;
  // A date alone is refused here while the clipless round trip above succeeds, so toJson has to
  // write an item key even without a clip.
  const nlohmann::json cases[] = {
      nullptr,
      nlohmann::json::array(),
      {{"date", "yesterday"}, {"item", nullptr}},
      {{"item", nullptr}},
      {{"date", 1}},
      {{"date", 1}, {"item", 7}},
      badRecord,
      extra,
  };
  for (const nlohmann::json& json : cases) EXPECT_FALSE(ClipEntry::fromJson(json)) << json.dump();
}

}  // namespace
}  // namespace widget
