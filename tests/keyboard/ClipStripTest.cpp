#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/UnicodeText.h"
#include "platform/ui/images/Screen.h"
#include "platform/ui/look/Font.h"
#include "tests/keyboard/KeyboardFixture.h"

namespace keyboard {
namespace {

using platform::Color;
using platform::Image;
using store::ClipItem;
using store::ClipKind;

// Starts from a buffer full of 255, so green, blue and alpha stay at 255, and overwrites the first
// of every four bytes with `red`. A 4 x 4 image has 64 bytes, 16 of them red. Different red values
// keep two test images from being the same picture. The result is dereferenced at once, so the
// size must be one that fromPixels accepts.
Image solidImage(int width, int height, std::uint8_t red) {
  std::vector<std::uint8_t> rgba(std::size_t(width) * std::size_t(height) * 4, 255);
  for (std::size_t i = 0; i < rgba.size(); i += 4) rgba[i] = red;
  return *Image::fromPixels(width, height, std::move(rgba));
}

// A keyboard with full access over a store the test fills first; each clip is a second newer than
// the one before.
class ClipStripTest : public KeyboardFixture {
 protected:
  // The clock moves after the clip is stored, so the next clip gets a later time and the
  // newest-first order the tests check does not rest on a tie.
  void addText(const std::string& text, ClipKind kind = ClipKind::text) {
    clipStore().addTextClip(text, kind);
    loop().advance(1);
  }
  // Returns the stored record, which names the files written for the image. It is the front one
  // because the store lists the newest clip first.
  ClipItem addImage(const Image& image) {
    clipStore().addImageClip(image);
    loop().advance(1);
    return clipStore().loadItems().front();
  }
  // A record naming files as another writer might have left it.
  void insert(ClipKind kind, std::optional<std::string> payload = std::nullopt,
              std::optional<std::string> thumbnail = std::nullopt,
              std::optional<std::string> typeIdentifier = std::nullopt,
              std::optional<std::string> originalName = std::nullopt) {
    ClipItem item;
    item.kind = kind;
    item.payloadFileName = std::move(payload);
    item.thumbnailFileName = std::move(thumbnail);
    item.typeIdentifier = std::move(typeIdentifier);
    item.originalFileName = std::move(originalName);
    // Goes to the overload taking a ClipItem, which fills in the id and the time.
    insert(std::move(item));
  }
  // Overwrites the id and the creation time, so setting them beforehand has no effect. The record
  // goes straight to insertClip and this helper writes no files, so its names may point at nothing
  // unless the test makes the files itself.
  void insert(ClipItem item) {
    item.id = clipStore().uuids().next();
    item.createdAt = clipStore().clock().now();
    clipStore().insertClip(std::move(item));
    loop().advance(1);
  }
  void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    // The temporary stream is closed at the end of this statement, so the bytes are in the file
    // when the next step reads it. Binary mode keeps them unchanged.
    std::ofstream(path, std::ios::binary) << bytes;
  }

  // Shows the keyboard and lets the reload it starts finish.
  void show() {
    // Advancing by 0 runs what is due without moving the clock, so neither a poll nor a notice
    // timer comes due here.
    host().present();
    loop().advance(0);
  }
  // Keeps the buttons in strip order, leftmost first, and passes over other views such as the
  // label of an empty strip. The pointers hold these cells even after a reload has replaced them,
  // so call it again to see the new ones.
  std::vector<std::shared_ptr<platform::Button>> cells() {
    std::vector<std::shared_ptr<platform::Button>> found;
    for (const auto& view : controller().stripStack->arrangedSubviews()) {
      if (auto cell = std::dynamic_pointer_cast<platform::Button>(view)) found.push_back(cell);
    }
    return found;
  }
  std::vector<std::string> cellTitles() {
    std::vector<std::string> titles;
    // A cell without a title still adds an empty string, so the positions match those of cells().
    for (const auto& cell : cells()) titles.push_back(cell->title().value_or(""));
    return titles;
  }
  // An empty string means that the cell shows no image or shows a real picture instead of a
  // symbol.
  static std::string symbolOf(const platform::Button& cell) {
    return cell.image() && cell.image()->isSymbol() ? cell.image()->symbolName() : "";
  }
  void tap(const platform::View& view) {
    // Layout comes first so that the view has its current frame when the touch is placed on it.
    host().layout();
    host().tap(view);
  }
  const std::string& notice() { return controller().titleLabel->text(); }

  static constexpr const char* kNotice = "Copiat — ține apăsat în câmpul de text pentru a lipi";
};

TEST_F(ClipStripTest, AnEmptyStoreShowsOnlyTheLabel) {
  show();
  const auto& shown = controller().stripStack->arrangedSubviews();
  ASSERT_EQ(shown.size(), 1u);
  const auto label = std::dynamic_pointer_cast<platform::Label>(shown[0]);
  ASSERT_TRUE(label);
  EXPECT_EQ(label->text(), "Nimic copiat încă.");
  EXPECT_EQ(label->font(), platform::Font::systemFont(13));
  EXPECT_EQ(label->textColor(), Color::tertiaryLabel());
}

TEST_F(ClipStripTest, ShowsTheSixtyNewestClipsNewestLeftmostInCellsOfTheirKind) {
  // The loop stores 61 clips, 0 to 60, one more than the strip shows: clip 60 comes first, clip 1
  // last, and clip 0 is left out.
  for (int i = 0; i <= 60; ++i) addText("clip " + std::to_string(i));
  show();
  const std::vector<std::string> titles = cellTitles();
  ASSERT_EQ(titles.size(), 60u);
  EXPECT_EQ(titles.front(), " clip 60");
  EXPECT_EQ(titles.back(), " clip 1");

  const auto cell = cells().front();
  EXPECT_EQ(symbolOf(*cell), "doc.text");
  EXPECT_EQ(cell->backgroundColor(), Color::secondarySystemBackground());
  EXPECT_EQ(cell->currentTitleColor(), Color::label());
  EXPECT_EQ(cell->tintColor(), Color::label());
  EXPECT_EQ(cell->cornerRadius(), 10);
  EXPECT_EQ(cell->titleLabel().font(), platform::Font::systemFont(13));
  EXPECT_EQ(cell->titleLabel().numberOfLines(), 2);
  EXPECT_EQ(cell->titleLabel().lineBreakMode(), platform::LineBreakMode::truncatingTail);
  // Frames are read from here on, and cells just made have none to rely on before a layout.
  host().layout();
  EXPECT_GE(cell->frame().size.width, 90);
  EXPECT_LE(cell->frame().size.width, 150);
  EXPECT_EQ(cell->frame().size.height, controller().stripScroll->frame().size.height);
}

TEST_F(ClipStripTest, KindsShowTheirSymbolsAndTheKeyboardsOwnColours) {
  settings().setString("kb_specialKeyColorHex", "#102030");
  settings().setString("kb_textColorHex", "#405060");
  addText("https://example.com", ClipKind::link);
  insert(ClipKind::video);
  insert(ClipKind::file, std::nullopt, std::nullopt, std::nullopt, "raport.pdf");
  insert(ClipKind::image);
  show();
  // The clips were added as link, video, file, image, so the strip shows them in reverse. The
  // image and the video carry fixed words as titles, the file its original name, and the link its
  // text.
  std::vector<std::string> symbols;
  for (const auto& cell : cells()) symbols.push_back(symbolOf(*cell));
  EXPECT_EQ(symbols, (std::vector<std::string>{"photo", "doc", "video", "link"}));
  EXPECT_EQ(cellTitles(),
            (std::vector<std::string>{" Imagine", " raport.pdf", " Video", " https://example.com"}));
  const auto cell = cells().front();
  // The setting was stored with a leading # and the expected colour is built without one; both
  // must come to the same colour.
  EXPECT_EQ(cell->backgroundColor(), KeyboardViewController::colorFromHex("102030"));
  EXPECT_EQ(cell->currentTitleColor(), KeyboardViewController::colorFromHex("405060"));
}

struct HighlightCase {
  const char* name;
  bool settingOn;
  bool codeIsNewest;
  bool highlighted;
};

class CodeHighlight : public ClipStripTest, public testing::WithParamInterface<HighlightCase> {};

TEST_P(CodeHighlight, OnlyTheNewestCodeWithTheSettingOn) {
  const HighlightCase& c = GetParam();
  settings().setBool("kb_highlightCodes", c.settingOn);
  settings().setString("kb_accentColorHex", "#FF8800");
  // The order of adding decides the position: the code is at index 0 when added last and at index
  // 1 when "hello" follows it.
  if (c.codeIsNewest) {
    addText("hello");
    addText("482 913");
  } else {
    addText("482 913");
    addText("hello");
  }
  show();
  const auto all = cells();
  ASSERT_EQ(all.size(), 2u);
  const auto code = c.codeIsNewest ? all[0] : all[1];
  if (c.highlighted) {
    EXPECT_EQ(code->backgroundColor(), KeyboardViewController::colorFromHex("FF8800"));
    EXPECT_EQ(code->currentTitleColor(), Color::black());
    EXPECT_EQ(code->tintColor(), Color::black());
    // A highlighted code differs in five ways at once: background, title colour, tint, font weight
    // and symbol. Without the highlight it looks like any other text clip, even when it is the
    // newest.
    EXPECT_EQ(code->titleLabel().font(),
              platform::Font::systemFont(13, platform::FontWeight::bold));
    EXPECT_EQ(symbolOf(*code), "key.fill");
  } else {
    EXPECT_EQ(code->backgroundColor(), Color::secondarySystemBackground());
    EXPECT_EQ(code->currentTitleColor(), Color::label());
    EXPECT_EQ(code->titleLabel().font(), platform::Font::systemFont(13));
    EXPECT_EQ(symbolOf(*code), "doc.text");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, CodeHighlight,
                         testing::Values(HighlightCase{"NewestSettingOn", true, true, true},
                                         HighlightCase{"NewestSettingOff", false, true, false},
                                         HighlightCase{"SecondSettingOn", true, false, false}),
                         [](const auto& param) { return std::string(param.param.name); });

// The limit counts characters as a reader sees them, not bytes or code points. After 27 letters,
// the 28th character is an s with a combining mark (two code points) or a family emoji joined from
// several; both must stay whole while "tail" is dropped. The leading space is not part of the 28.
TEST_F(ClipStripTest, TitlesKeepTwentyEightWholeCharacters) {
  const std::string a27(27, 'a');
  const std::pair<std::string, std::string> cases[] = {
      {"short", " short"},
      {a27 + "s\u0326" + "tail", " " + a27 + "s\u0326"},  // the comma below stays with its s
      {a27 + "👨‍👩‍👧‍👦" + "tail", " " + a27 + "👨‍👩‍👧‍👦"},
      {std::string(100'000, 'x'), " " + std::string(28, 'x')},
  };
  for (const auto& [text, title] : cases) addText(text);
  show();
  const std::vector<std::string> titles = cellTitles();
  ASSERT_EQ(titles.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // The strip is newest first and the cases were added in table order, so they are read
    // backwards: with four cases, case 0 is at titles[3].
    EXPECT_EQ(titles[std::size(cases) - 1 - i], cases[i].second);
  }
}

TEST_F(ClipStripTest, AnImageShowsItsThumbnailInItsOwnColoursNeverEnlarged) {
  addImage(solidImage(300, 150, 200));
  addImage(solidImage(6, 3, 10));
  show();
  const auto all = cells();
  ASSERT_EQ(all.size(), 2u);
  const double scale = platform::Screen::main().scale();
  // A stored thumbnail decodes at one point per pixel: the small image's is 18 x 9 pixels at the
  // screen's scale of 3, and is kept at that size.
  ASSERT_EQ(scale, 3);
  // The small image was added last, so it is all[0]. The large one is fitted to 28 x 14 points, 84
  // x 42 pixels at a scale of 3, and keeps the 2 to 1 shape of 300 x 150.
  for (const auto& [cell, size] : {std::pair{all[0], platform::Size{18, 9}},
                                   std::pair{all[1], platform::Size{28, 14}}}) {
    ASSERT_TRUE(cell->image());
    ASSERT_FALSE(cell->image()->isSymbol());
    EXPECT_EQ(cell->image()->size(), size);
    EXPECT_EQ(cell->image()->image()->scale(), scale);
    // A template image would be drawn in the cell's tint; this one must keep its own colours.
    EXPECT_FALSE(cell->image()->isTemplate());
  }
}

TEST_F(ClipStripTest, TouchingAnImageWithoutItsThumbnailPutsTheImageBackAndTheNextPollLetsItBe) {
  const Image image = solidImage(40, 20, 90);
  const ClipItem clip = addImage(image);
  // The thumbnail goes after the clip is stored and before the strip loads, so the record still
  // names a file that is no longer there. The full image remains to be put back.
  std::filesystem::remove(clipStore().thumbsDir() / *clip.thumbnailFileName);
  show();
  ASSERT_EQ(cells().size(), 1u);
  EXPECT_EQ(symbolOf(*cells()[0]), "photo");
  const std::int64_t before = pasteboard().changeCount();

  tap(*cells()[0]);

  EXPECT_GT(pasteboard().changeCount(), before);
  const auto pasted = pasteboard().image();
  ASSERT_TRUE(pasted);
  EXPECT_EQ(pasted->pixelWidth(), 40);
  // With both ends given for both ranges, std::equal also fails when the lengths differ.
  EXPECT_TRUE(std::equal(pasted->pixels().begin(), pasted->pixels().end(),
                         image.pixels().begin(), image.pixels().end()));
  EXPECT_EQ(notice(), kNotice);
  // The controller takes over the change count of its own write. Otherwise the poll below would
  // see a new count and store the image again as a second clip.
  EXPECT_EQ(controller().lastChangeCount, pasteboard().changeCount());
  // Two seconds cover both the next poll and the 1.5 seconds after which the notice is cleared.
  loop().advance(2.0);
  EXPECT_EQ(clipStore().loadItems().size(), 1u) << "the clip put back is not a new clip";
  EXPECT_EQ(notice(), "");
}

TEST_F(ClipStripTest, EachNoticeClearsOneAndAHalfSecondsAfterItself) {
  addImage(solidImage(4, 4, 1));
  addImage(solidImage(4, 4, 2));
  show();
  tap(*cells()[0]);
  loop().advance(1.0);
  tap(*cells()[1]);
  EXPECT_EQ(notice(), kNotice);
  // The first notice is now 1.49 seconds old and the second 0.49. At 1.50 the first one's timer
  // empties the label, although the second has stood for half a second.
  loop().advance(0.49);
  EXPECT_EQ(notice(), kNotice);
  loop().advance(0.01);
  EXPECT_EQ(notice(), "") << "the first notice's clearing is not put off by the second";
}

TEST_F(ClipStripTest, TouchingTextOrALinkTypesItAndLeavesThePasteboard) {
  addText("Bună ziua");
  addText("https://example.com/a", ClipKind::link);
  show();
  const std::int64_t before = pasteboard().changeCount();
  // Cell 0 is the link, added last, so its text comes first in the field. The two are joined
  // without a separator.
  tap(*cells()[0]);
  tap(*cells()[1]);
  EXPECT_EQ(host().field().text(), "https://example.com/aBună ziua");
  EXPECT_EQ(pasteboard().changeCount(), before);
  EXPECT_EQ(notice(), "");
}

// A cell keeps only the title's characters of a long text, and a touch types the whole of it, read
// again from the store, in pieces the field takes in order.
TEST_F(ClipStripTest, ALongTextIsHeldCutAndTypedWholeInPieces) {
  const std::string a27(27, 'a');
  // A piece boundary falls inside the accented letters and the family again and again.
  std::string megabyte;
  while (megabyte.size() < 1'000'000) megabyte += "Bună ziua, e\u0301 👨‍👩‍👧‍👦 ";
  struct Case {
    const char* name;
    std::string text;
    std::string held;
  };
  const Case cases[] = {
      {"short", "Bună ziua", "Bună ziua"},
      {"at the bound", a27 + "👨‍👩‍👧‍👦", a27 + "👨‍👩‍👧‍👦"},
      {"one past", a27 + "👨‍👩‍👧‍👦" + "s\u0326",
       a27 + "👨‍👩‍👧‍👦"},
      {"1 MB", megabyte, platform::UnicodeText::graphemePrefix(megabyte, 28)},
      // Past what the store's digest keeps whole: the strip shows the digest's part, and a touch
      // still types all of it.
      {"2 MB", megabyte + megabyte, platform::UnicodeText::graphemePrefix(megabyte, 28)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each newest in turn, so its cell is leftmost, in view.
    addText(c.text);
    const auto entries = KeyboardViewController::makeStripEntries(clipStore().loadNewestItems(1),
                                                                  false, clipStore().fileSystem(),
                                                                  clipStore().thumbsDir(), 1);
    ASSERT_EQ(entries.size(), 1u);
    const StripEntry& entry = entries[0];
    EXPECT_EQ(entry.item.text, c.held);
    EXPECT_EQ(entry.textCut, c.held != c.text);
    EXPECT_EQ(entry.item.byteCount, static_cast<std::int64_t>(c.text.size()));

    show();
    host().field().setText("");
    host().field().clearCalls();
    tap(*cells().at(0));
    EXPECT_EQ(host().field().text(), c.text);
    std::string typed;
    std::vector<std::size_t> ends;
    for (const auto& call : host().field().calls()) {
      EXPECT_LE(call.text.size(), KeyboardViewController::kMostTypedPieceBytes);
      typed += call.text;
      ends.push_back(typed.size());
    }
    EXPECT_TRUE(typed == c.text);
    // Cut where the whole text would be cut, though a long one arrives from the store in pieces.
    EXPECT_EQ(ends,
              platform::UnicodeText::pieceEnds(c.text, KeyboardViewController::kMostTypedPieceBytes));
    const std::size_t pieces = host().field().calls().size();
    if (c.text.size() > KeyboardViewController::kMostTypedPieceBytes) {
      EXPECT_GE(pieces, c.text.size() / KeyboardViewController::kMostTypedPieceBytes);
    } else {
      EXPECT_EQ(pieces, 1u);
    }
  }
}

// The code test reads all of the text, not only what the cell keeps of it.
TEST_F(ClipStripTest, TheCodeTestSeesPastTheTitle) {
  settings().setBool("kb_highlightCodes", true);
  const std::string spaces(40, ' ');
  for (const auto& [text, isCode] :
       {std::pair{"482913" + spaces, true}, std::pair{"482913" + spaces + "x", false}}) {
    addText(text);
    const auto entries = KeyboardViewController::makeStripEntries(
        clipStore().loadNewestItems(1), true, clipStore().fileSystem(), clipStore().thumbsDir(), 1);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(entries[0].textCut);
    EXPECT_EQ(entries[0].isCode, isCode) << text;
  }
  // A text the store gave only in part (tens of kilobytes of it) is never taken for a code, even
  // where that part would read as one.
  addText("482913" + spaces);
  for (const bool cut : {false, true}) {
    const auto entries = KeyboardViewController::makeStripEntries(
        clipStore().loadNewestItems(1), true, clipStore().fileSystem(), clipStore().thumbsDir(), 1,
        {cut});
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(entries[0].textCut);
    EXPECT_EQ(entries[0].isCode, !cut);
  }
}

// A cut clip the store can no longer give whole types nothing, rather than the part it showed.
TEST_F(ClipStripTest, ACutClipTheStoreLostTypesNothing) {
  addText(std::string(100, 'x'));
  show();
  ASSERT_EQ(cells().size(), 1u);
  writeFile(clipStore().indexURL(), "[{\"id\": broken");
  tap(*cells()[0]);
  EXPECT_EQ(host().field().text(), "");
  EXPECT_TRUE(host().field().calls().empty());
}

TEST_F(ClipStripTest, VideoAndFileClipsGoBackUnderTheirTypeOnlyWithOne) {
  writeFile(clipStore().payloadsDir() / "clip.mov", "movie bytes");
  // Both records name the same file and differ in the type identifier alone. The one without it is
  // older, so it is cells()[1].
  insert(ClipKind::video, "clip.mov");
  insert(ClipKind::video, "clip.mov", std::nullopt, "com.apple.quicktime-movie");
  show();
  const std::int64_t before = pasteboard().changeCount();
  tap(*cells()[1]);
  EXPECT_EQ(pasteboard().changeCount(), before) << "no type identifier: nothing happens";
  EXPECT_EQ(notice(), "");

  tap(*cells()[0]);
  EXPECT_TRUE(pasteboard().containsType("com.apple.quicktime-movie"));
  EXPECT_EQ(controller().lastChangeCount, pasteboard().changeCount());
  EXPECT_EQ(notice(), kNotice);
}

// Records another writer may leave: the clip stays in the strip with its kind's symbol, and a
// touch on it does nothing.
TEST_F(ClipStripTest, HostileOrUnusableFilesShowTheSymbolAndATouchDoesNothing) {
  const std::filesystem::path container = clipStore().containerURL();
  // This is a good picture just outside the payload and thumbnail directories, so a cell that
  // followed "../outside.png" or one of the links would show it instead of the symbol.
  writeFile(container / "outside.png", *solidImage(4, 4, 3).pngRepresentation());
  writeFile(clipStore().payloadsDir() / "garbage.png", "not an image");
  std::filesystem::create_symlink(container / "outside.png",
                                  clipStore().payloadsDir() / "link.png");
  std::filesystem::create_symlink(container / "outside.png",
                                  clipStore().thumbsDir() / "link.jpg");
  // Sparse: 200 MB on paper, nothing on disk.
  {
    std::ofstream(clipStore().payloadsDir() / "huge.png");
  }
  // Extends the empty file to 200 x 1,048,576 = 209,715,200 bytes. The block above has closed the
  // stream before the size is changed.
  std::filesystem::resize_file(clipStore().payloadsDir() / "huge.png", 200u << 20);
  // A real thumbnail whose header claims 20000 x 20000 pixels.
  std::string claiming = *solidImage(4, 4, 5).jpegRepresentation(0.7);
  // FF C0 marks a baseline JPEG frame header. After the two marker bytes come two of length and
  // one of precision, so the height is at offset 5 and the width at offset 7, high byte first.
  // 20000 is 0x4E20, written as 4E then 20.
  const std::size_t frame = claiming.find("\xFF\xC0");
  ASSERT_NE(frame, std::string::npos);
  for (const std::size_t at : {frame + 5, frame + 7}) {
    claiming[at] = char(20000 >> 8);
    claiming[at + 1] = char(20000 & 0xFF);
  }
  writeFile(clipStore().thumbsDir() / "claims.jpg", claiming);

  const std::string names[] = {"../outside.png", "/etc/passwd",     "a/b.png",
                               std::string("x\0.png", 6), std::string(10'000, 'n'),
                               "missing.png",    "garbage.png",     "link.png",
                               "huge.png"};
  // The same name serves as payload and thumbnail, so neither can stand in for the other. The
  // explicit length of 6 for "x\0.png" keeps the zero byte, which a plain C string would end at.
  for (const std::string& name : names) {
    insert(ClipKind::image, name, name);
  }
  insert(ClipKind::image, std::nullopt, "claims.jpg");
  insert(ClipKind::image, std::nullopt, "link.jpg");
  show();

  const auto all = cells();
  // Nine names and the two records with just a thumbnail make eleven cells: a bad record must not
  // drop out or take others with it.
  ASSERT_EQ(all.size(), std::size(names) + 2);
  const std::int64_t before = pasteboard().changeCount();
  for (const auto& cell : all) {
    EXPECT_EQ(symbolOf(*cell), "photo");
    tap(*cell);
  }
  EXPECT_EQ(pasteboard().changeCount(), before);
  EXPECT_EQ(notice(), "");
}

TEST_F(ClipStripTest, WithoutFullAccessTheHistoryStaysHiddenAndTheToggleStillFlipsAndStores) {
  // Must be set before show(), as the missing access decides whether the history is loaded at all.
  traits().hasFullAccess = false;
  addText("kept from view");
  show();
  EXPECT_FALSE(controller().noAccessLabel->isHidden());
  EXPECT_TRUE(controller().stripScroll->isHidden());
  EXPECT_TRUE(controller().stripStack->arrangedSubviews().empty()) << "nothing was loaded";

  tap(*controller().stripToggleButton);
  loop().advance(0);

  EXPECT_FALSE(controller().showClipStrip);
  EXPECT_EQ(settings().boolForKey("kb_showClipStrip"), false);
  ASSERT_TRUE(controller().stripToggleButton->image());
  EXPECT_EQ(controller().stripToggleButton->image()->symbolName(), "chevron.down");
  EXPECT_EQ(controller().stripToggleButton->image()->configuration(),
            (platform::SymbolConfiguration{12, platform::FontWeight::semibold}));
  // Flipping the setting changes the chevron and the stored value, but the strip was hidden for
  // want of access and stays so.
  EXPECT_TRUE(controller().stripScroll->isHidden());
  EXPECT_TRUE(controller().stripStack->arrangedSubviews().empty());
}

TEST_F(ClipStripTest, TogglingOffAndOnRebuildsTheKeysAndReloads) {
  addText("first");
  show();
  const double shownHeight = controller().heightConstraint->constant();
  // Holding the old row view keeps it alive, so a new row cannot get its address and the
  // comparison after the toggle is reliable.
  const auto rowsBefore = controller().keysContainer->arrangedSubviews().front();

  tap(*controller().stripToggleButton);
  loop().advance(0);
  EXPECT_TRUE(controller().stripScroll->isHidden());
  EXPECT_EQ(controller().heightConstraint->constant(), shownHeight - 60) << "72 above rows, not 12";
  EXPECT_NE(controller().keysContainer->arrangedSubviews().front(), rowsBefore);

  // Stored while the strip is off, so this clip can appear below only if turning the strip on
  // loads the store again.
  addText("added while hidden");
  tap(*controller().stripToggleButton);
  loop().advance(0);
  EXPECT_FALSE(controller().stripScroll->isHidden());
  EXPECT_EQ(controller().heightConstraint->constant(), shownHeight);
  EXPECT_EQ(settings().boolForKey("kb_showClipStrip"), true);
  EXPECT_EQ(cellTitles(), (std::vector<std::string>{" added while hidden", " first"}));
}

TEST_F(ClipStripTest, ASuiteThatCannotBeWrittenStillFlipsTheStripForThisAppearance) {
  show();
  // A plain file in place of the directory makes storing the setting fail, so the flip has to come
  // from the controller's own state. This is done after show(), when the keyboard is already up.
  std::filesystem::remove_all(deviceRoot() / "Preferences");
  writeFile(deviceRoot() / "Preferences", "a file where the directory should be");

  tap(*controller().stripToggleButton);
  loop().advance(0);

  EXPECT_FALSE(controller().showClipStrip);
  EXPECT_TRUE(controller().stripScroll->isHidden());
  EXPECT_EQ(controller().stripToggleButton->image()->symbolName(), "chevron.down");
}

TEST_F(ClipStripTest, ANewCopyAppearsLeftmostWithinOnePoll) {
  addText("older");
  show();
  ASSERT_TRUE(pasteboard().setString("just copied"));
  loop().advance(2.0);
  EXPECT_EQ(cellTitles(), (std::vector<std::string>{" just copied", " older"}));
}

// Counts how often the pasteboard's file is read, and how many of its bytes, whatever else is.
class PasteboardReadCounter final : public platform::FileSystemWrapper {
 public:
  PasteboardReadCounter() : FileSystemWrapper(platform::FileSystem::real()) {}
  using FileSystemWrapper::readFile;
  std::optional<std::string> readFile(const platform::Path& p,
                                      const platform::ReadLimits& limits) override {
    auto bytes = FileSystemWrapper::readFile(p, limits);
    if (isPasteboard(p)) {
      ++reads;
      if (bytes) bytesRead += bytes->size();
    }
    return bytes;
  }
  std::unique_ptr<platform::ReadableFile> openForReading(
      const platform::Path& p, const platform::ReadLimits& limits) override {
    auto file = FileSystemWrapper::openForReading(p, limits);
    if (!isPasteboard(p)) return file;
    ++reads;
    if (!file) return nullptr;
    return std::make_unique<Counted>(std::move(file), bytesRead);
  }
  int reads = 0;
  std::uint64_t bytesRead = 0;

 private:
  class Counted final : public platform::ReadableFile {
   public:
    Counted(std::unique_ptr<platform::ReadableFile> file, std::uint64_t& bytesRead)
        : file_(std::move(file)), bytesRead_(bytesRead) {}
    std::optional<std::size_t> read(char* into, std::size_t room) override {
      const auto got = file_->read(into, room);
      if (got) bytesRead_ += *got;
      return got;
    }

   private:
    std::unique_ptr<platform::ReadableFile> file_;
    std::uint64_t& bytesRead_;
  };
  static bool isPasteboard(const platform::Path& p) { return p.filename() == "general.pasteboard"; }
};

// A screenshot on the pasteboard is megabytes, and the keyboard polls every two seconds: a tick
// that finds the count unchanged reads the file's header and no content; one that finds a change
// reads the content once.
TEST_F(ClipStripTest, AnIdlePollReadsOnlyThePasteboardsHeader) {
  addText("older");
  show();
  ASSERT_TRUE(pasteboard().setString("just copied"));
  PasteboardReadCounter counter;
  platform::Environment counted = platform::Environment::current();
  counted.fs = &counter;
  const platform::Environment::Scope scope(counted);

  // The count, then the content's listing and its text, each a read of the pasteboard's file in
  // pieces: never a picture's bytes whole.
  loop().advance(2.0);  // finds the copy and stores it
  EXPECT_EQ(counter.reads, 3);
  loop().advance(2.0);  // finds nothing new
  EXPECT_EQ(counter.reads, 4);
  EXPECT_EQ(cellTitles(), (std::vector<std::string>{" just copied", " older"}));

  // Bytes no decoder takes for a picture: only what the poll reads is watched here.
  const std::string picture(std::size_t{20} << 20, '\x89');
  ASSERT_TRUE(pasteboard().setData(picture, platform::Pasteboard::kPNGType));
  counter.bytesRead = 0;
  loop().advance(2.0);  // a change: the content is looked at, as far as a decoder needs
  EXPECT_GT(counter.bytesRead, 4096u);
  for (int tick = 0; tick < 5; ++tick) {
    counter.bytesRead = 0;
    loop().advance(2.0);
    EXPECT_GT(counter.bytesRead, 0u);
    EXPECT_LE(counter.bytesRead, 4096u);
  }
  // The next copy is still seen at its first tick.
  ASSERT_TRUE(pasteboard().setString("copied after"));
  loop().advance(2.0);
  EXPECT_EQ(cellTitles(), (std::vector<std::string>{" copied after", " just copied", " older"}));
}

TEST_F(ClipStripTest, ADragAcrossTheStripScrollsItAndUsesNoClip) {
  // Ten cells of at least 90 points give the strip at least 900 points of content to scroll.
  for (int i = 0; i < 10; ++i) addText("clip " + std::to_string(i));
  show();
  host().layout();
  const auto first = cells().front();
  const platform::Rect frame = first->convertRect(first->bounds(), &controller().view());
  const platform::Point start{frame.origin.x + frame.size.width / 2,
                              frame.origin.y + frame.size.height / 2};

  // The finger starts in the middle of a cell, so the same touch could have been a tap. It travels
  // 80 points in all and the offset must be 80, with nothing lost to a drag threshold, while the
  // field stays empty.
  host().touchDown(1, start);
  host().touchMove(1, {start.x - 30, start.y});
  host().touchMove(1, {start.x - 80, start.y});
  host().touchUp(1, {start.x - 80, start.y});

  EXPECT_EQ(controller().stripScroll->contentOffset().x, 80);
  EXPECT_EQ(host().field().text(), "");
}

TEST_F(ClipStripTest, AReloadFinishingAfterTheKeyboardIsGoneDoesNothing) {
  addText("clip");
  show();
  std::weak_ptr<platform::StackView> stack = controller().stripStack;
  // Read now because the controller is gone by the time it is checked; it shows that the strip had
  // been filled.
  const std::size_t shown = controller().stripStack->arrangedSubviews().size();
  // Starts a reload and leaves it pending: the loop does not run again until the keyboard has been
  // dropped.
  controller().reloadStrip();
  std::weak_ptr<KeyboardViewController> watch =
      std::static_pointer_cast<KeyboardViewController>(controller().shared_from_this());
  dropKeyboard();
  EXPECT_TRUE(watch.expired()) << "the reload in flight does not keep the keyboard";
  // Now the pending reload finishes with no keyboard left. It must neither fail nor bring the
  // strip back, which the weak pointer to the stack confirms.
  loop().advance(0);
  EXPECT_EQ(shown, 1u);
  EXPECT_TRUE(stack.expired());
}

}  // namespace
}  // namespace keyboard
