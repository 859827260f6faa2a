/*
 * Checks the text form of UUID in both directions and the identifiers of the system source.
 * Parsing takes either case but only the plain 36-character layout, and writing gives upper case,
 * so texts that differ only in case become equal once parsed and written.
 */
#include "platform/foundation/UUID.h"

#include <gtest/gtest.h>

#include <set>

namespace platform {
namespace {

TEST(UUIDTest, ParsesAnyCaseAndWritesUpperCase) {
  const std::pair<const char*, const char*> good[] = {
      {"0F8FAD5B-D9CB-469F-A165-70867728950E", "0F8FAD5B-D9CB-469F-A165-70867728950E"},
      {"0f8fad5b-d9cb-469f-a165-70867728950e", "0F8FAD5B-D9CB-469F-A165-70867728950E"},
      {"0f8FAD5b-D9cb-469F-a165-70867728950E", "0F8FAD5B-D9CB-469F-A165-70867728950E"},
      {"00000000-0000-0000-0000-000000000000", "00000000-0000-0000-0000-000000000000"},
  };
  for (const auto& [text, written] : good) {
    const auto uuid = UUID::fromString(text);
    ASSERT_TRUE(uuid) << text;
    EXPECT_EQ(uuid->uuidString(), written);
  }
  // Among these, "0F8FAD5-BD9CB-..." has the right length and characters, with the first dash one
  // place early.
  for (const char* bad : {"", "0F8FAD5B-D9CB-469F-A165-70867728950", "0F8FAD5BD9CB469FA16570867728950E",
                          "{0F8FAD5B-D9CB-469F-A165-70867728950E}", "0F8FAD5B-D9CB-469F-A165-70867728950G",
                          "0F8FAD5B+D9CB-469F-A165-70867728950E", "0F8FAD5-BD9CB-469F-A165-70867728950E",
                          " 0F8FAD5B-D9CB-469F-A165-70867728950E"}) {
    EXPECT_FALSE(UUID::fromString(bad)) << bad;
  }
}

TEST(UUIDTest, SystemSourceGivesDistinctVersion4Identifiers) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const std::string text = UUIDSource::system().next().uuidString();
    // Character 14 opens the third group (8 + 1 + 4 + 1) and holds the version. Character 19 opens
    // the fourth and holds the variant, whose top bits 10 leave only 8, 9, A or B.
    EXPECT_EQ(text[14], '4') << text;
    EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos) << text;
    seen.insert(text);
  }
  EXPECT_EQ(seen.size(), 1000u);
}

}  // namespace
}  // namespace platform
