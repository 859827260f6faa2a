// A container that someone else has tampered with: links planted in it, a FIFO or an endless
// device as the index. The history must neither leak outside nor hang.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/ui/images/Image.h"
#include "store/ClipItemCoding.h"
#include "tests/store/StoreFixture.h"

namespace store {
namespace {

// The directory outside_ is made before each test body runs, and is the place that planted links
// lead to. A test then looks there for anything the store has read or changed.
class HostileContainerTest : public StoreFixture {
 protected:
  HostileContainerTest() : outside_(dir_.path() / "outside") {
    std::filesystem::create_directories(outside_);
  }

  std::vector<std::string> outsideEntries() {
    auto names = platform::FileSystem::real().listDirectory(outside_);
    std::sort(names.begin(), names.end());
    return names;
  }

  platform::Path outside_;
};

TEST_F(HostileContainerTest, AnIndexThatIsALinkIsNeitherReadNorWrittenThrough) {
  ClipItem foreign = textClip("someone else's record");
  // These bytes are a well-formed index made by the ordinary encoder. If the link were followed,
  // the foreign record would load, so an empty result below cannot be put down to bytes that
  // failed to decode.
  const std::string foreignBytes = *encodeClipItems(std::span(&foreign, 1));
  ASSERT_TRUE(
      platform::writeFile(platform::FileSystem::real(), outside_ / "other.json", foreignBytes));
  std::filesystem::create_symlink(outside_ / "other.json", container_ / "index.json");

  EXPECT_TRUE(store().loadItems().empty());
  EXPECT_FALSE(store().isDuplicateText("someone else's record"));
  EXPECT_EQ(store().tryAddTextClip("mine", ClipKind::text), StoreOutcome::stored);

  // The link is set aside like any unreadable index, and the outside file is untouched.
  EXPECT_EQ(texts(store().loadItems()), std::vector<std::string>{"mine"});
  // is_symlink looks at the directory entry itself and not at its target, so this holds only once
  // the link has gone from that name.
  EXPECT_FALSE(std::filesystem::is_symlink(container_ / "index.json"));
  EXPECT_EQ(platform::FileSystem::real().readFile(outside_ / "other.json"), foreignBytes);
}

TEST_F(HostileContainerTest, ImageFilesAreNeverWrittenThroughALinkedDirectory) {
  // The store is taken before the links are planted, so its directories have passed any set-up and
  // are swapped underneath it.
  ClipboardStore& s = store();
  for (const char* directory : {"Payloads", "Thumbnails"}) {
    std::filesystem::remove_all(container_ / directory);
    std::filesystem::create_directory_symlink(outside_, container_ / directory);
  }
  const auto image = platform::Image::fromPixels(8, 8, std::vector<std::uint8_t>(256, 90));
  EXPECT_EQ(s.tryAddImageClip(*image), StoreOutcome::storedWithoutImage);
  EXPECT_TRUE(outsideEntries().empty());
  // As with any payload that could not be written, the clip itself is kept.
  EXPECT_EQ(s.loadItems().size(), 1u);
}

TEST_F(HostileContainerTest, SpecialFilesAsTheIndexReadEmptyWithoutHangingAndAreSetAside) {
  struct Case {
    const char* what;
    std::function<void(const platform::Path&)> plant;
  };
  // Opening a FIFO for reading normally blocks until a writer comes, /dev/zero has no end of file,
  // and a directory cannot be read as bytes.
  const Case cases[] = {
      {"a FIFO nobody writes",
       [](const platform::Path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"a link to an endless device",
       [](const platform::Path& p) { std::filesystem::create_symlink("/dev/zero", p); }},
      {"a directory", [](const platform::Path& p) { std::filesystem::create_directory(p); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from an empty container and a dropped store, so nothing set aside or
    // remembered from the case before can reach the count below.
    std::filesystem::remove_all(container_);
    std::filesystem::create_directories(container_);
    store_.reset();
    c.plant(container_ / "index.json");
    EXPECT_TRUE(store().loadItems().empty());
    EXPECT_EQ(store().tryAddTextClip("after", ClipKind::text), StoreOutcome::stored);
    EXPECT_EQ(texts(store().loadItems()), std::vector<std::string>{"after"});
    const auto entries = containerEntries();
    // Exactly one entry has the set-aside prefix: the planted one was moved away once, and the
    // calls after it set nothing more aside.
    EXPECT_EQ(std::count_if(entries.begin(), entries.end(),
                            [](const std::string& name) {
                              return name.starts_with("index.json.unreadable-");
                            }),
              1);
  }
}

}  // namespace
}  // namespace store
