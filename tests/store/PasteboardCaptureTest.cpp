#include "store/PasteboardCapture.h"
#include "store/Thumbnail.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <utility>

#include "platform/ui/images/PngCodec.h"
#include "platform/ui/images/Screen.h"
#include "tests/store/StoreFixture.h"

namespace store {
namespace {

using platform::Image;
using platform::Pasteboard;
using Kind = PasteboardContent::Kind;

// A width x height image of a smooth gradient with some transparency at the top-left.
Image gradient(int width, int height) {
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      auto* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
      p[0] = static_cast<std::uint8_t>(x * 255 / std::max(1, width - 1));
      p[1] = static_cast<std::uint8_t>(y * 255 / std::max(1, height - 1));
      p[2] = static_cast<std::uint8_t>((x + y) % 256);
      p[3] = (x < 4 && y < 4) ? 40 : 255;
    }
  }
  return *Image::fromPixels(width, height, std::move(rgba));
}

// Counts whole-file reads, to tell how often a question about the pasteboard reads its file.
class ReadCountingFileSystem final : public platform::FileSystemWrapper {
 public:
  explicit ReadCountingFileSystem(platform::FileSystem& target) : FileSystemWrapper(target) {}
  using FileSystemWrapper::readFile;
  std::optional<std::string> readFile(const platform::Path& p,
                                      const platform::ReadLimits& limits) override {
    ++reads;
    return FileSystemWrapper::readFile(p, limits);
  }
  int reads = 0;
};

class PasteboardCaptureTest : public StoreFixture {
 protected:
  PasteboardCaptureTest() : pasteboard_(fs_, dir_.path() / "Pasteboard" / "general.pasteboard") {
    platform::Screen::setMain(platform::Screen(3));
  }
  ~PasteboardCaptureTest() override { platform::Screen::setMain(std::nullopt); }

  void copy(std::vector<platform::PasteboardItem> items) { ASSERT_TRUE(pasteboard_.setItems(items)); }
  static platform::PasteboardRepresentation text(std::string s) {
    return {std::string(Pasteboard::kPlainTextType), std::move(s)};
  }
  static platform::PasteboardRepresentation png(const Image& image) {
    return {std::string(Pasteboard::kPNGType), *image.pngRepresentation()};
  }
  bool capture() { return captureCurrentPasteboard(pasteboard_, store()); }
  std::vector<std::string> files(const char* directory) {
    auto names = platform::FileSystem::real().listDirectory(container_ / directory);
    std::sort(names.begin(), names.end());
    return names;
  }

  Pasteboard pasteboard_;
};

TEST_F(PasteboardCaptureTest, ClassificationPrefersANonEmptyStringOverAnImage) {
  const Image image = gradient(8, 8);
  struct Case {
    const char* name;
    std::vector<platform::PasteboardItem> items;
    Kind kind;
  };
  const Case cases[] = {
      {"string and image", {{text("hello"), png(image)}}, Kind::text},
      {"link and image", {{text("https://exemplu.ro/a"), png(image)}}, Kind::link},
      {"empty string and image", {{text(""), png(image)}}, Kind::image},
      {"spaces only", {{text("   ")}}, Kind::text},
      {"image alone", {{png(image)}}, Kind::image},
      {"image in the second item", {{text("")}, {png(image)}}, Kind::image},
      {"nothing", {}, Kind::nothing},
      {"empty string alone", {{text("")}}, Kind::nothing},
      {"damaged image", {{{std::string(Pasteboard::kPNGType), "\x89PNG\r\n\x1a\nbroken"}}},
       Kind::nothing},
      {"other data", {{{"com.example.custom", "bytes"}}}, Kind::nothing},
      {"concealed text", {{text("hunter2"), {std::string(Pasteboard::kConcealedType), ""}}},
       Kind::nothing},
      {"transient image", {{png(image), {std::string(Pasteboard::kTransientType), ""}}},
       Kind::nothing},
  };
  // The same pasteboard file seen through a counter: whatever it holds, it is read once, so a
  // screenshot's megabytes are not read and copied again for every question asked about them.
  ReadCountingFileSystem counting(fs_);
  Pasteboard counted(counting, dir_.path() / "Pasteboard" / "general.pasteboard");
  for (const auto& c : cases) {
    copy(c.items);
    counting.reads = 0;
    EXPECT_EQ(classifyPasteboard(counted, fs_).kind, c.kind) << c.name;
    EXPECT_EQ(counting.reads, 1) << c.name;
  }
}

TEST_F(PasteboardCaptureTest, OnlyAWholeSingleLinkIsALink) {
  const std::string longPath = "https://exemplu.ro/" + std::string(1980, 'a');  // 1999 characters
  ASSERT_EQ(longPath.size(), 1999u);
  const std::pair<std::string, bool> cases[] = {
      {"https://exemplu.ro", true},
      {"www.exemplu.ro/pagina?x=1#sus", true},
      {"exemplu.ro", true},
      {"ana@exemplu.ro", true},
      {"https://exemplu.ro ", false},
      {" https://exemplu.ro", false},
      {"Vezi https://exemplu.ro azi", false},
      {"https://exemplu.ro\nhttps://exemplu.ro", false},
      {"exemplu.notasuffix", false},
      {"doar text", false},
      {longPath, true},
      {longPath + "b", false},  // 2000 characters is never a link
      {"https://пример.рф", true},
  };
  for (const auto& [text, link] : cases) EXPECT_EQ(isLink(text, fs_), link) << text.substr(0, 60);
}

TEST_F(PasteboardCaptureTest, TextCapturesAreStoredOnceAndAnswerYes) {
  copy({{text("ș")}});
  EXPECT_TRUE(capture());
  EXPECT_TRUE(capture());
  copy({{text("https://exemplu.ro")}});
  EXPECT_TRUE(capture());
  const auto items = store().loadItems();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].kind, ClipKind::link);
  EXPECT_EQ(items[1].kind, ClipKind::text);
  EXPECT_EQ(items[1].text, "ș");
  EXPECT_EQ(items[1].byteCount, 2);
  EXPECT_FALSE(items[1].sourceApp);

  copy({});
  EXPECT_FALSE(capture());
  EXPECT_EQ(store().loadItems().size(), 2u);

  // A megabyte of text that looks like one long address is still a text clip: past 1999
  // characters nothing is a link, and the length test stops counting there.
  std::string huge = "https://exemplu.ro/" + std::string(1 << 20, 'a');
  copy({{text(huge)}});
  clock_.advance(1);
  EXPECT_TRUE(capture());
  const auto newest = store().loadItems().front();
  EXPECT_EQ(newest.kind, ClipKind::text);
  EXPECT_EQ(newest.byteCount, static_cast<std::int64_t>(huge.size()));
}

TEST_F(PasteboardCaptureTest, ImageCaptureWritesALosslessPayloadAndAThumbnailBeforeTheRecord) {
  const Image image = gradient(320, 640);
  copy({{png(image)}});
  clock_.set(platform::Date{1234.5});
  EXPECT_TRUE(capture());
  const auto items = store().loadItems();
  ASSERT_EQ(items.size(), 1u);
  const ClipItem& clip = items[0];
  const std::string id = clip.id.uuidString();
  EXPECT_EQ(clip.kind, ClipKind::image);
  EXPECT_EQ(clip.payloadFileName, id + ".png");
  EXPECT_EQ(clip.thumbnailFileName, id + "_thumb.jpg");
  EXPECT_EQ(clip.typeIdentifier, "public.png");
  EXPECT_EQ(clip.createdAt, platform::Date{1234.5});
  EXPECT_FALSE(clip.text || clip.sourceApp || clip.originalFileName);

  const auto payload = platform::FileSystem::real().readFile(container_ / "Payloads" / (id + ".png"));
  ASSERT_TRUE(payload);
  EXPECT_EQ(clip.byteCount, static_cast<std::int64_t>(payload->size()));
  const auto decoded = Image::fromData(*payload);
  ASSERT_TRUE(decoded);
  EXPECT_TRUE(std::equal(decoded->pixels().begin(), decoded->pixels().end(),
                         image.pixels().begin(), image.pixels().end()));

  const auto thumbnail =
      Image::fromData(*platform::FileSystem::real().readFile(container_ / "Thumbnails" / (id + "_thumb.jpg")));
  ASSERT_TRUE(thumbnail);
  EXPECT_EQ(thumbnail->pixelWidth(), 240);   // 80 points at scale 3
  EXPECT_EQ(thumbnail->pixelHeight(), 480);  // 160 points at scale 3
}

TEST_F(PasteboardCaptureTest, APictureRepeatingTheNewestClipIsStoredOnce) {
  // Each case copies these in turn, one capture each; a picture equal to the newest clip's is not
  // stored again, whatever came before it.
  const Image a = gradient(30, 20);
  const Image b = gradient(20, 30);  // as many bytes of pixels, other pixels
  struct Case {
    std::string name;
    std::vector<std::optional<Image>> copies;  // none: the text "t" instead
    std::size_t clips;
  };
  const std::vector<Case> cases = {
      {"the same picture three times", {a, a, a}, 1},
      {"another picture between", {a, b, a}, 3},
      {"a text between", {a, std::nullopt, a}, 3},
      {"a picture after the same text", {std::nullopt, a, a}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(container_ / "index.json");
    for (const char* directory : {"Payloads", "Thumbnails"}) {
      for (const auto& name : files(directory)) std::filesystem::remove(container_ / directory / name);
    }
    for (const auto& copied : c.copies) {
      copy({{copied ? png(*copied) : text("t")}});
      clock_.advance(1);
      EXPECT_TRUE(capture());
    }
    const auto items = store().loadItems();
    EXPECT_EQ(items.size(), c.clips);
    std::size_t pictures = 0;
    for (const auto& item : items) pictures += item.kind == ClipKind::image;
    // Every stored picture has its own pair of files, and a refused one left none behind.
    EXPECT_EQ(files("Payloads").size(), pictures);
    EXPECT_EQ(files("Thumbnails").size(), pictures);
  }
}

TEST_F(PasteboardCaptureTest, APictureWhoseNewestPayloadCannotBeComparedIsStoredAgain) {
  copy({{png(gradient(30, 20))}});
  EXPECT_TRUE(capture());
  struct Case {
    std::string name;
    std::function<void(const platform::Path& payload)> spoil;
  };
  const std::vector<Case> cases = {
      {"payload removed", [](const platform::Path& payload) { std::filesystem::remove(payload); }},
      {"payload of the same size, other bytes",
       [](const platform::Path& payload) {
         auto bytes = platform::FileSystem::real().readFile(payload);
         ASSERT_TRUE(bytes);
         (*bytes)[bytes->size() / 2] ^= 0x5a;
         ASSERT_TRUE(platform::writeFile(platform::FileSystem::real(), payload, *bytes));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = store().loadItems();
    c.spoil(container_ / "Payloads" / *before.front().payloadFileName);
    clock_.advance(1);
    EXPECT_TRUE(capture());
    EXPECT_EQ(store().loadItems().size(), before.size() + 1);
  }
}

// Runs `before` once, just before the first payload file is made: the moment another process could
// store the same picture, after this one looked at the newest clip and before it inserts.
class PayloadRaceFileSystem final : public platform::FileSystemWrapper {
 public:
  explicit PayloadRaceFileSystem(platform::FileSystem& target) : FileSystemWrapper(target) {}
  std::unique_ptr<platform::WritableFile> newWritableFile(const platform::Path& p, unsigned mode,
                                                          bool exclusive,
                                                          platform::Symlinks symlinks) override {
    if (before && p.parent_path().filename() == "Payloads") std::exchange(before, nullptr)();
    return FileSystemWrapper::newWritableFile(p, mode, exclusive, symlinks);
  }
  std::function<void()> before;
};

TEST_F(PasteboardCaptureTest, APictureStoredByTheOtherProcessMeanwhileIsNotStoredTwice) {
  const Image image = gradient(16, 16);
  PayloadRaceFileSystem racing(fs_);
  platform::Environment mine = environment();
  mine.fs = &racing;
  ClipboardStore ours(mine, kGroup);
  racing.before = [&] { EXPECT_EQ(store().tryAddImageClip(image), StoreOutcome::stored); };
  EXPECT_EQ(ours.tryAddImageClip(image), StoreOutcome::duplicate);
  EXPECT_EQ(store().loadItems().size(), 1u);
  EXPECT_EQ(files("Payloads").size(), 1u);
  EXPECT_EQ(files("Thumbnails").size(), 1u);
}

TEST_F(PasteboardCaptureTest, PrivateOrUnencodableContentLeavesNoTrace) {
  copy({{text("parola-secreta"), {std::string(Pasteboard::kConcealedType), ""}}});
  EXPECT_FALSE(capture());
  copy({{png(gradient(10, 10)), {std::string(Pasteboard::kTransientType), ""}}});
  EXPECT_FALSE(capture());
  // An image without pixels cannot be encoded: the answer is still yes, and nothing is stored.
  store().addImageClip(*Image::fromPixels(0, 10, {}));
  EXPECT_TRUE(store().loadItems().empty());
  EXPECT_TRUE(files("Payloads").empty());
  EXPECT_TRUE(files("Thumbnails").empty());
  EXPECT_FALSE(platform::FileSystem::real().fileExists(container_ / "index.json"));
}

// A picture left on the pasteboard is found again from its bytes, whatever encoder made them,
// and a picture that differs is still stored.
TEST_F(PasteboardCaptureTest, APictureLeftOnThePasteboardIsFoundAgainFromItsBytes) {
  const Image picture = gradient(64, 48);
  copy({{png(picture)}});
  ASSERT_EQ(capturePasteboard(pasteboard_, store()).stored, StoreOutcome::stored);
  const auto otherEncoder =
      platform::PngCodec::encode(picture, {9, platform::PngCodec::Filter::paeth});
  ASSERT_NE(*otherEncoder, *picture.pngRepresentation());
  copy({{{std::string(Pasteboard::kPNGType), *otherEncoder}}});
  EXPECT_EQ(capturePasteboard(pasteboard_, store()).stored, StoreOutcome::duplicate);
  EXPECT_EQ(files("Payloads").size(), 1u);

  copy({{png(gradient(64, 47))}});
  EXPECT_EQ(capturePasteboard(pasteboard_, store()).stored, StoreOutcome::stored);
  // Bytes that claim a picture but do not decode are no content, and say why; they leave no file.
  const std::string broken = png(gradient(64, 48)).data.substr(0, 60);
  copy({{{std::string(Pasteboard::kPNGType), broken}}});
  const CaptureOutcome outcome = capturePasteboard(pasteboard_, store());
  EXPECT_FALSE(outcome.held);
  EXPECT_EQ(outcome.stored, StoreOutcome::imageDamaged);
  EXPECT_EQ(store().loadItems().size(), 2u);
  EXPECT_EQ(files("Payloads").size(), 2u);
  EXPECT_EQ(files("Thumbnails").size(), 2u);
}

// A picture above the capture bound is refused from its header, before any pixel memory is taken:
// a small file can claim gigabytes. Each side and the total are pinned on both sides of the bound,
// and a picture above a process's own bound that is already the newest clip is known again.
TEST_F(PasteboardCaptureTest, APictureAboveThePixelBoundIsRefusedUndecoded) {
  const auto solid = [](int width, int height) {
    return *Image::fromPixels(width, height,
                              std::vector<std::uint8_t>(std::size_t(width) * height * 4, 255));
  };
  // A PNG whose header claims `width` x `height`, its pixels those of a one-pixel picture: only a
  // reader that trusts the header before the pixels could get past the first row.
  const auto claiming = [&](std::uint32_t width, std::uint32_t height) {
    std::string bytes = *solid(1, 1).pngRepresentation();
    const auto put = [&](std::size_t at, std::uint32_t v) {
      for (int i = 0; i < 4; ++i) bytes[at + i] = char((v >> (24 - 8 * i)) & 0xFF);
    };
    put(16, width);
    put(20, height);
    put(29, std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(bytes.data() + 12), 17)));
    return platform::PasteboardRepresentation{std::string(Pasteboard::kPNGType), bytes};
  };
  constexpr std::uint32_t kSide = platform::PictureRows::kMaxSide;
  struct Case {
    const char* name;
    platform::PasteboardRepresentation picture;
    StoreOutcome outcome;
  };
  const std::vector<Case> cases = {
      {"PNG one column over the side", png(solid(kSide + 1, 1)), StoreOutcome::imageTooLarge},
      {"PNG one row over the side", png(solid(1, kSide + 1)), StoreOutcome::imageTooLarge},
      {"JPEG one column over the side",
       {std::string(Pasteboard::kJPEGType), *solid(kSide + 1, 8).jpegRepresentation(0.5)},
       StoreOutcome::imageTooLarge},
      {"PNG one row over the total", claiming(kSide, 4097), StoreOutcome::imageTooLarge},
      {"PNG of a 48-megapixel photo's header, one row over the total", claiming(8064 * 2, 6048),
       StoreOutcome::imageTooLarge},
      {"PNG at the side", png(solid(kSide, 1)), StoreOutcome::stored},
      {"PNG at the side, upright", png(solid(1, kSide)), StoreOutcome::stored},
  };
  ASSERT_EQ(kMaxCapturedPixels, std::uint64_t{kSide} * 4096);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    copy({{c.picture}});
    const CaptureOutcome outcome = capturePasteboard(pasteboard_, store());
    EXPECT_TRUE(outcome.held);
    EXPECT_EQ(outcome.kind, PasteboardContent::Kind::image);
    EXPECT_EQ(outcome.stored, c.outcome);
  }
  // Only the pictures inside the bound left files and records.
  EXPECT_EQ(store().loadItems().size(), 2u);
  EXPECT_EQ(files("Payloads").size(), 2u);

  // A process given less room still knows the newest picture, and the total is pinned at its
  // bound both ways round.
  constexpr std::uint64_t kSmaller = 1000 * 1000;
  EXPECT_EQ(capturePasteboard(pasteboard_, store(), kSmaller).stored, StoreOutcome::duplicate);
  copy({{png(solid(1000, 1001))}});
  EXPECT_EQ(capturePasteboard(pasteboard_, store(), kSmaller).stored, StoreOutcome::imageTooLarge);
  copy({{png(solid(1001, 1000))}});
  EXPECT_EQ(capturePasteboard(pasteboard_, store(), kSmaller).stored, StoreOutcome::imageTooLarge);
  copy({{png(solid(1000, 1000))}});
  EXPECT_EQ(capturePasteboard(pasteboard_, store(), kSmaller).stored, StoreOutcome::stored);
}

// A text is judged by its length on the pasteboard before it is read: the last byte in is stored,
// the first past is held but refused with its reason, and nothing of it reaches the history.
TEST_F(PasteboardCaptureTest, ATextPastTheBoundIsRefusedFromItsLength) {
  constexpr std::uint64_t kBound = 1000;
  struct Case {
    const char* name;
    std::string text;
    StoreOutcome outcome;
  };
  const Case cases[] = {
      {"one under", std::string(kBound - 1, 'a'), StoreOutcome::stored},
      {"at the bound", std::string(kBound, 'b'), StoreOutcome::stored},
      // Counted in bytes: 500 two-byte letters are at the bound, one more is past it.
      {"at the bound, two-byte letters",
       [] {
         std::string s;
         for (int i = 0; i < 500; ++i) s += "\xC3\xA9";
         return s;
       }(),
       StoreOutcome::stored},
      {"one past", std::string(kBound + 1, 'c'), StoreOutcome::textTooLong},
      {"one past, two-byte letters",
       [] {
         std::string s = "x";
         for (int i = 0; i < 500; ++i) s += "\xC3\xA9";
         return s;
       }(),
       StoreOutcome::textTooLong},
  };
  std::size_t stored = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    copy({{text(c.text)}});
    for (const bool fromItems : {false, true}) {
      SCOPED_TRACE(fromItems ? "items in memory" : "the pasteboard's file");
      const CaptureOutcome outcome =
          fromItems
              ? capturePasteboardItems(pasteboard_.items(), store(), kMaxCapturedPixels, kBound)
              : capturePasteboard(pasteboard_, store(), kMaxCapturedPixels, kBound);
      EXPECT_TRUE(outcome.held);
      EXPECT_EQ(outcome.kind, Kind::text);
      // The second capture of a stored text finds it again.
      EXPECT_EQ(outcome.stored, c.outcome == StoreOutcome::stored && fromItems
                                    ? StoreOutcome::duplicate
                                    : c.outcome);
    }
    if (c.outcome == StoreOutcome::stored) ++stored;
    const auto items = store().loadItems();
    ASSERT_EQ(items.size(), stored);
    if (c.outcome == StoreOutcome::stored) {
      EXPECT_EQ(items[0].text, c.text);
    }
  }
  EXPECT_NE(describe(StoreOutcome::textTooLong).find("67108864 bytes"), std::string_view::npos);

  // The bound every process uses, pinned from outside: one byte past it is refused unread.
  ASSERT_EQ(kMaxCapturedTextBytes, std::uint64_t{64} << 20);
  copy({{text(std::string(kMaxCapturedTextBytes + 1, 'd'))}});
  EXPECT_EQ(capturePasteboard(pasteboard_, store()).stored, StoreOutcome::textTooLong);
  EXPECT_EQ(store().loadItems().size(), stored);
}

// A record must never name a payload that is not there: without its payload, a picture is not
// recorded at all. Without its thumbnail it still is, and readers show a symbol.
TEST_F(PasteboardCaptureTest, APictureWhosePayloadCannotBeWrittenIsNotRecorded) {
  copy({{png(gradient(12, 12))}});
  ClipboardStore& s = store();
  std::filesystem::remove_all(container_ / "Thumbnails");
  EXPECT_EQ(capturePasteboard(pasteboard_, s).stored, StoreOutcome::stored);
  auto items = s.loadItems();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_TRUE(items[0].payloadFileName && items[0].thumbnailFileName);
  EXPECT_GT(items[0].byteCount, 0);

  copy({{png(gradient(13, 12))}});
  std::filesystem::remove_all(container_ / "Payloads");
  EXPECT_EQ(capturePasteboard(pasteboard_, s).stored, StoreOutcome::imageNotWritten);
  EXPECT_EQ(s.loadItems().size(), 1u);
}

TEST(MakeThumbnailTest, ScalesDownToTheLongestSideNeverUp) {
  platform::Screen::setMain(platform::Screen(3));
  struct Case {
    double width, height;
    int thumbWidth, thumbHeight;  // pixels at scale 3
  };
  const Case cases[] = {
      {100, 50, 300, 150},   // small: not enlarged
      {320, 640, 240, 480},  // 80 x 160 points
      {1000, 1000, 480, 480},
      {1290, 2796, 221, 480},  // 73.8 x 160 points
  };
  for (const auto& c : cases) {
    const auto image = Image::fromPixels(static_cast<int>(c.width), static_cast<int>(c.height),
                                         std::vector<std::uint8_t>(
                                             static_cast<std::size_t>(c.width * c.height * 4), 200));
    ASSERT_TRUE(image);
    const auto thumbnail = makeThumbnail(*image, 160);
    ASSERT_TRUE(thumbnail) << c.width;
    EXPECT_EQ(thumbnail->pixelWidth(), c.thumbWidth) << c.width << "x" << c.height;
    EXPECT_EQ(thumbnail->pixelHeight(), c.thumbHeight) << c.width << "x" << c.height;
    EXPECT_DOUBLE_EQ(thumbnail->scale(), 3);
  }
  EXPECT_FALSE(makeThumbnail(*Image::fromPixels(0, 5, {}), 160));
  EXPECT_FALSE(makeThumbnail(*Image::fromPixels(5, 0, {}), 160));
  platform::Screen::setMain(std::nullopt);
}

}  // namespace
}  // namespace store

namespace store {
namespace {

TEST_F(PasteboardCaptureTest, ALongTextLeftOnThePasteboardIsFoundAgainInEitherForm) {
  // Past what the digest keeps whole: the repeat is told from the record a piece at a time.
  const std::string base(NewestDigest::kWholeTextBytes + 5000, 'x');
  const std::string composed = base + "\xC3\xA9";
  const std::string decomposed = base + "e\xCC\x81";
  struct Step {
    std::string copied;
    StoreOutcome outcome;
    std::size_t clips;
  } steps[] = {
      {composed, StoreOutcome::stored, 1},
      {composed, StoreOutcome::duplicate, 1},
      {decomposed, StoreOutcome::duplicate, 1},
      {base, StoreOutcome::stored, 2},
      {decomposed, StoreOutcome::stored, 3},
      {composed, StoreOutcome::duplicate, 3},
      // A bad byte is stored as U+FFFD, and found again so.
      {base + "\xC3", StoreOutcome::stored, 4},
      {base + "\xEF\xBF\xBD", StoreOutcome::duplicate, 4},
  };
  for (const Step& step : steps) {
    copy({{text(step.copied)}});
    clock_.advance(1);
    const CaptureOutcome outcome = capturePasteboard(pasteboard_, store());
    EXPECT_TRUE(outcome.held);
    EXPECT_EQ(outcome.kind, Kind::text);
    EXPECT_EQ(outcome.stored, step.outcome) << step.copied.size();
    EXPECT_EQ(store().loadItems().size(), step.clips);
  }
  EXPECT_EQ(store().loadItems().front().text, base + "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace store
