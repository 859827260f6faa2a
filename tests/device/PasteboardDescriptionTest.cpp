#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "device/actions/PasteboardActions.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/FileSystem.h"
#include "platform/ui/pasteboard/Pasteboard.h"
#include "tests/support/FaultyFileSystem.h"
#include "tests/support/TempDir.h"

namespace device {
namespace {

using nlohmann::json;
using platform::Pasteboard;
using platform::PasteboardItem;

// The piece the pasteboard's header is read in, body bytes that follow it included.
constexpr std::uint64_t kHeaderPiece = 64 << 10;

// Bytes that start as a PNG does: the description never decodes a picture, only lists it.
std::string pictureOf(std::size_t bytes) {
  std::string picture = "\x89PNG\r\n\x1a\n";
  picture.resize(bytes, 'p');
  return picture;
}

// The device's pasteboard on a file system that counts what is read of it.
class PasteboardDescriptionTest : public ::testing::Test {
 protected:
  PasteboardDescriptionTest() {
    const platform::Environment live = platform::Environment::live();
    platform::Environment environment;
    environment.fs = &fs_;
    environment.clock = live.clock;
    environment.uuids = live.uuids;
    environment.deviceRoot = dir_.path();
    scope_ = std::make_unique<platform::Environment::Scope>(std::move(environment));
  }

  std::uint64_t bytesRead() const { return fs_.bytesRead() + fs_.wholeBytesRead(); }

  // What the description said when it was made from the whole pasteboard read at once.
  static json wholeReadDescription() {
    auto& pasteboard = Pasteboard::general();
    json items = json::array();
    const std::int64_t changeCount = pasteboard.changeCount();
    for (const PasteboardItem& item : pasteboard.items()) {
      json listed = json::array();
      for (const auto& representation : item) {
        json entry = {{"type", representation.type}, {"length", representation.data.size()}};
        if (const auto text = PasteboardActions::shownText(item, representation)) {
          entry["text"] = *text;
        }
        listed.push_back(std::move(entry));
      }
      items.push_back(std::move(listed));
    }
    return {{"changeCount", changeCount}, {"items", items}};
  }

  // A pasteboard file as a writer of another build, or a damaged disk, might leave it.
  void writeRawFile(const std::string& bytes) {
    const platform::Path file = Pasteboard::fileIn(dir_.path());
    std::filesystem::create_directories(file.parent_path());
    ASSERT_TRUE(platform::writeFile(platform::FileSystem::real(), file, bytes));
  }

  testing_support::TempDir dir_;
  testing_support::FaultyFileSystem fs_;
  std::unique_ptr<platform::Environment::Scope> scope_;
};

TEST_F(PasteboardDescriptionTest, SaysWhatTheWholeReadSaid) {
  const std::string plain(Pasteboard::kPlainTextType);
  const std::string png(Pasteboard::kPNGType);
  struct Case {
    const char* name;
    std::function<void()> copy;
  };
  const Case cases[] = {
      {"nothing ever copied", [] {}},
      {"a text", [] { ASSERT_TRUE(PasteboardActions::copyText("Bună", {})); }},
      {"a password",
       [] {
         ASSERT_TRUE(PasteboardActions::copyText("hunter2", PasteboardActions::Marker::concealed));
       }},
      {"a one-time code",
       [] {
         ASSERT_TRUE(PasteboardActions::copyText("123456", PasteboardActions::Marker::transient));
       }},
      {"an empty text", [] { ASSERT_TRUE(PasteboardActions::copyText("", {})); }},
      {"a picture",
       [] { ASSERT_TRUE(PasteboardActions::copyData(pictureOf(3000), "public.png")); }},
      {"a picture and its address in one item, a caption in the next",
       [&] {
         ASSERT_TRUE(Pasteboard::general().setItems(
             {{{png, pictureOf(100 << 10)}, {"public.url", "https://example.org/a.png"}},
              {{plain, "a caption"}, {"public.text", "ill\xff-formed"}}}));
       }},
      {"a concealed item beside a shown one",
       [&] {
         ASSERT_TRUE(Pasteboard::general().setItems(
             {{{plain, "secret"}, {std::string(Pasteboard::kConcealedType), ""}},
              {{plain, "shown"}}}));
       }},
      {"a body shorter than its header says",
       [&] {
         writeRawFile(R"({"changeCount":9,"items":[[{"type":"public.utf8-plain-text",)"
                      R"("length":40}]]})"
                      "\nshort");
       }},
      {"a body longer than its header says",
       [&] {
         writeRawFile(R"({"changeCount":10,"items":[[{"type":"public.text","length":2}]]})"
                      "\nhi and more");
       }},
      {"a header that is not the object writers leave",
       [&] { writeRawFile("{\"changeCount\":11,\"items\":{}}\nbody"); }},
      {"a header that is not JSON", [&] { writeRawFile("not a header\n"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir_.path() / "Pasteboard");
    c.copy();
    const json described = json::parse(PasteboardActions::describeJSON(), nullptr, false);
    EXPECT_EQ(described, wholeReadDescription());
  }
}

// A picture is told by its listing: the description of one of any size reads the header's piece,
// and of the rest only the texts it shows, each whole.
TEST_F(PasteboardDescriptionTest, ReadsOnlyTheHeaderAndTheTextsItShows) {
  const std::string plain(Pasteboard::kPlainTextType);
  const std::string png(Pasteboard::kPNGType);
  const std::string longText(200 << 10, 't');
  struct Case {
    const char* name;
    std::vector<PasteboardItem> items;
    // What may be read besides the header's piece and the texts shown.
    std::uint64_t textsShown;
    std::uint64_t reopenings;
  };
  const Case cases[] = {
      {"a picture within the header's piece", {{{png, pictureOf(kHeaderPiece - 1000)}}}, 0, 0},
      {"a picture just past the header's piece", {{{png, pictureOf(kHeaderPiece)}}}, 0, 0},
      {"a 40 MiB picture", {{{png, pictureOf(40 << 20)}}}, 0, 0},
      {"a 40 MiB picture, then its caption",
       {{{png, pictureOf(40 << 20)}}, {{plain, "the caption"}}},
       11,
       1},
      {"a caption, then a 40 MiB picture",
       {{{plain, "the caption"}}, {{png, pictureOf(40 << 20)}}},
       11,
       1},
      {"a shown text longer than the piece", {{{plain, longText}}}, longText.size(), 1},
      {"a long password",
       {{{plain, longText}, {std::string(Pasteboard::kConcealedType), ""}}},
       0,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Pasteboard::general().setItems(c.items));
    const json expected = wholeReadDescription();
    const std::uint64_t before = bytesRead();
    const json described = json::parse(PasteboardActions::describeJSON(), nullptr, false);
    const std::uint64_t read = bytesRead() - before;
    EXPECT_EQ(described, expected);
    // Each text is read whole, as it is shown: no more than it and a piece for each opening.
    EXPECT_GE(read, c.textsShown);
    EXPECT_LE(read, kHeaderPiece * (1 + c.reopenings) + c.textsShown);
  }
}

}  // namespace
}  // namespace device
