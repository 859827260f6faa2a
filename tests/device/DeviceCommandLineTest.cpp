// The device's command line as scripts use it: the real binary, a scratch device root. And the
// same command line in this process, in an environment the test makes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <sstream>

#include "device/cli/DeviceCommandLine.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/images/Image.h"
#include "platform/ui/pasteboard/Pasteboard.h"
#include "store/ClipItemCoding.h"
#include "store/StoreBuildSettings.h"
#include "tests/device/DeviceRun.h"
#include "tests/support/FaultyFileSystem.h"
#include "tests/support/TempDir.h"

namespace device {
namespace {

using Result = DeviceResult;

// GoogleTest builds a new fixture for every test, so each test starts on an empty device root.
// Within a test each call starts the binary again, and what one command leaves for the next has to
// pass through files under that root. Order therefore matters: commands that need the App Group
// container have to come after an install.
class DeviceCommandLineTest : public ::testing::Test {
 protected:
  Result device(std::vector<std::string> args) { return runDevice(dir_.path(), std::move(args)); }

  testing_support::TempDir dir_;
};

// Walks the ordinary path of a script: make the container, store four texts of which one is a
// repeat, then read them back as JSON and as lines.
TEST_F(DeviceCommandLineTest, InstallAddListRoundTrip) {
  ASSERT_EQ(device({"install"}).exit, 0);
  EXPECT_TRUE(std::filesystem::is_directory(dir_.path() / "AppGroups" /
                                            store::build_settings::kAppGroupIdentifier));
  // The same text is given twice in a row. The second run is a new process, so it can know the
  // first clip only from the stored index, and it says so on its output.
  EXPECT_EQ(device({"store", "add-text", "Bună ziua"}).out, "stored\n");
  EXPECT_EQ(device({"store", "add-text", "Bună ziua"}).out, "duplicate: not stored\n");
  EXPECT_EQ(device({"store", "add-text", "https://exemplu.ro", "--kind", "link"}).exit, 0);
  EXPECT_EQ(device({"store", "add-text", "line one\nline two"}).exit, 0);

  const Result json = device({"store", "list", "--json"});
  ASSERT_EQ(json.exit, 0);
  const auto items = store::decodeClipItems(json.out);
  ASSERT_TRUE(items);
  // Four adds leave three clips because the repeat was not stored. The newest comes first, so
  // index 0 is the two-line text, index 1 the link and index 2 the greeting.
  ASSERT_EQ(items->size(), 3u);
  EXPECT_EQ((*items)[0].text, "line one\nline two");
  EXPECT_EQ((*items)[1].kind, store::ClipKind::link);
  // The size is counted in UTF-8 bytes and not in characters: "Bună ziua" has 9 characters, but ă
  // takes two bytes, which makes 10.
  EXPECT_EQ((*items)[2].byteCount, 10);

  const Result limited = device({"store", "list", "--limit", "2"});
  ASSERT_EQ(limited.exit, 0);
  // Counting newlines counts clips only because a newline inside a text is printed as a backslash
  // and an n. Printed raw, the newest clip alone would take two lines and the count would be 3.
  EXPECT_EQ(std::count(limited.out.begin(), limited.out.end(), '\n'), 2);
  EXPECT_NE(limited.out.find("line one\\nline two"), std::string::npos);
  EXPECT_NE(limited.out.find("link "), std::string::npos);
}

// The whole history is printed as it is read, in the form and order it was printed in when it was
// loaded whole first: newest first, ties in file order, every record in the writer's form.
TEST_F(DeviceCommandLineTest, ListingTheWholeHistoryPrintsWhatLoadingItWholePrinted) {
  ASSERT_EQ(device({"install"}).exit, 0);
  const auto index = dir_.path() / "AppGroups" /
                     std::string(store::build_settings::kAppGroupIdentifier) / "index.json";
  // Out of time order, with a tie, white space, an unknown key, a null, a lower-case id and an
  // escaped solidus: what another writer may leave.
  const std::string written =
      R"([ {"id":"0f8fad5b-d9cb-469f-a165-70867728950e","kind":"text","createdAt":5,)"
      R"("text":"older \"quoted\"\n","byteCount":16,"extra":1},)"
      "\n"
      R"({"kind":"link","id":"1F8FAD5B-D9CB-469F-A165-70867728950E","createdAt":20.5, )"
      R"("text":"https://exemplu.ro/a\/b","byteCount":22},)"
      R"({"id":"2F8FAD5B-D9CB-469F-A165-70867728950E","kind":"image","createdAt":20.5,)"
      R"("payloadFileName":"2F8FAD5B-D9CB-469F-A165-70867728950E.png","thumbnailFileName":null,)"
      R"("typeIdentifier":"public.png","byteCount":1234},)"
      R"({"id":"3F8FAD5B-D9CB-469F-A165-70867728950E","kind":"file","createdAt":7,)"
      R"("originalFileName":"Raport.pdf","sourceApp":"Files","byteCount":99} ])";
  // As the command printed it when it loaded every clip and encoded the sorted list.
  const std::string printed =
      R"([{"id":"1F8FAD5B-D9CB-469F-A165-70867728950E","kind":"link","createdAt":20.5,)"
      R"("text":"https://exemplu.ro/a/b","byteCount":22},)"
      R"({"id":"2F8FAD5B-D9CB-469F-A165-70867728950E","kind":"image","createdAt":20.5,)"
      R"("payloadFileName":"2F8FAD5B-D9CB-469F-A165-70867728950E.png",)"
      R"("typeIdentifier":"public.png","byteCount":1234},)"
      R"({"id":"3F8FAD5B-D9CB-469F-A165-70867728950E","kind":"file","createdAt":7,)"
      R"("sourceApp":"Files","originalFileName":"Raport.pdf","byteCount":99},)"
      R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","kind":"text","createdAt":5,)"
      R"("text":"older \"quoted\"\n","byteCount":16}])"
      "\n";
  // This works out in the test process what the literal above should be: decode all, sort, encode,
  // add the final newline. If the coding of clips changes, this check fails first and shows that
  // the literal is out of date, before the binary is blamed.
  auto sorted = *store::decodeClipItems(written);
  // The sort has to be stable. The times are 5, 20.5, 20.5 and 7, and the link and the image share
  // 20.5; a plain sort could swap them, while the listing promises file order for ties.
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
    return a.createdAt.sinceReferenceDate > b.createdAt.sinceReferenceDate;
  });
  ASSERT_EQ(*store::encodeClipItems(sorted) + "\n", printed);

  // The index is written directly and not through add-text, since the command would write its own
  // form and none of the oddities above would be there to read.
  platform::writeFile(platform::FileSystem::real(), index, written);
  const Result json = device({"store", "list", "--json"});
  EXPECT_EQ(json.exit, 0);
  EXPECT_EQ(json.out, printed);
  const Result lines = device({"store", "list"});
  EXPECT_EQ(lines.exit, 0);
  // Times are seconds from the start of 2001 in UTC, so 20.5 shows as 00:00:20 with the fraction
  // dropped. A clip without text still gets a last column: the image a fixed word, the file its
  // original name. The newline in the oldest text stays escaped, so each clip keeps to one line.
  EXPECT_EQ(lines.out,
            "2001-01-01 00:00:20  link   1F8FAD5B-D9CB-469F-A165-70867728950E  "
            "https://exemplu.ro/a/b\n"
            "2001-01-01 00:00:20  image  2F8FAD5B-D9CB-469F-A165-70867728950E  Imagine\n"
            "2001-01-01 00:00:07  file   3F8FAD5B-D9CB-469F-A165-70867728950E  Raport.pdf\n"
            "2001-01-01 00:00:05  text   0F8FAD5B-D9CB-469F-A165-70867728950E  older "
            "\"quoted\"\\n\n");

  // One record that does not decode, the last one here, and nothing is listed: an empty history.
  std::string damaged = written;
  // The 13 is the length of the quoted key, the colon and the quoted value: 6 + 1 + 6. The new
  // kind has as many letters, so nothing else in the file moves.
  damaged.replace(damaged.find(R"("kind":"file")"), 13, R"("kind":"disk")");
  platform::writeFile(platform::FileSystem::real(), index, damaged);
  // The three records before the damaged one are good and two of them would be listed first. Empty
  // output shows that nothing is let out until the last record has decoded, even though the list
  // is printed while it is read.
  EXPECT_EQ(device({"store", "list", "--json"}).out, "[]\n");
  EXPECT_EQ(device({"store", "list"}).out, "");
}

// No install is run here on purpose to the result: a store command without a container exits with
// 1, so the 2 expected below also shows that arguments are judged before the container is looked
// for.
TEST_F(DeviceCommandLineTest, BadArgumentsGetOneLineAndAnError) {
  const std::vector<std::vector<std::string>> cases = {
      {"bogus"},
      {"store"},
      {"store", "drop"},
      {"store", "list", "--limit"},
      {"store", "list", "--limit", "-3"},
      {"store", "list", "--limit", "ten"},
      {"store", "list", "--fast"},
      {"store", "add-text"},
      {"store", "add-text", ""},
      {"store", "add-text", "a", "b"},
      {"store", "add-text", "a", "--kind", "image"},
      {"install", "extra"},
  };
  for (const auto& args : cases) {
    const Result result = device(args);
    EXPECT_EQ(result.exit, 2) << args[0];
    // Exactly one newline means one line of error, with no usage text after it, so a script can
    // log it as it is.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // line begins with the program's name.
    EXPECT_EQ(result.err.rfind("tandrel-device: ", 0), 0u) << result.err;
  }
  // Help is an answer and not an error: it goes to the standard output with exit 0. It also works
  // on a device without a container, and after a subcommand as well as alone.
  for (const std::vector<std::string>& help : {std::vector<std::string>{"--help"},
                                              {"store", "--help"}, {"store", "list", "--help"}}) {
    const Result result = device(help);
    EXPECT_EQ(result.exit, 0);
    EXPECT_NE(result.out.find("usage: tandrel-device"), std::string::npos);
  }
}

// There is no install, so each command that opens the store must stop. Capture is among them
// although the pasteboard is empty: the missing container is reported before the plain "no" that
// an empty pasteboard gets on an installed device.
TEST_F(DeviceCommandLineTest, StoreWithoutAContainerStopsWithTheFatalError) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"store", "list"},
                                               {"store", "add-text", "x"}, {"capture"}}) {
    const Result result = device(args);
    EXPECT_EQ(result.exit, 1) << args[0];  // a refusal, not a crash
    EXPECT_EQ(result.err, std::string("Fatal error: App Group container not found for id '") +
                              store::build_settings::kAppGroupIdentifier +
                              "' — check the app's App Groups entitlement on-device.\n");
  }
}

TEST_F(DeviceCommandLineTest, StoreCommandsSayWhenNothingWasStored) {
  ASSERT_EQ(device({"install"}).exit, 0);
  const auto container =
      dir_.path() / "AppGroups" / std::string(store::build_settings::kAppGroupIdentifier);
  // Text that is not UTF-8 cannot become a clip: refused, not acknowledged.
  const Result notText = device({"store", "add-text", "\xff\xfe"});
  EXPECT_EQ(notText.exit, 2);
  EXPECT_EQ(notText.out, "");

  // A container that is a link elsewhere is never written through: every store is refused.
  const auto elsewhere = dir_.path() / "elsewhere";
  // The real container is moved away and a link put in its place. The path still leads to a
  // working directory, so an ordinary write would succeed; the refusal has to come from noticing
  // the link itself.
  std::filesystem::rename(container, elsewhere);
  std::filesystem::create_directory_symlink(elsewhere, container);
  const Result added = device({"store", "add-text", "lost?"});
  EXPECT_EQ(added.exit, 1);
  EXPECT_EQ(added.out, "");
  EXPECT_EQ(added.err, "tandrel-device: store add-text: the clip index could not be written\n");
  // The copy succeeds because the pasteboard lives in its own folder of the device, outside the
  // linked container. That leaves the capture below with something to store, so its failure can
  // come only from the index.
  ASSERT_EQ(device({"pasteboard", "copy-text", "lost?"}).exit, 0);
  const Result captured = device({"capture"});
  EXPECT_EQ(captured.exit, 1);
  // The answer "no" is also what a capture with nothing to keep prints. The exit code and the
  // error line are what tell a failed write apart from it.
  EXPECT_EQ(captured.out, "no\n");
  EXPECT_EQ(captured.err, "tandrel-device: capture: the clip index could not be written\n");
  // The messages alone would not prove much: this looks behind the link to see that no index was
  // made there.
  EXPECT_FALSE(std::filesystem::exists(elsewhere / "index.json"));
}

// The device's folders are private like the containers: a link planted as one of them is not
// written through, and a write says it failed.
TEST_F(DeviceCommandLineTest, AFolderOfTheDeviceThatIsALinkIsNeverWrittenThrough) {
  const std::string suite = store::build_settings::kAppGroupIdentifier;
  // Each case names the folder to be replaced by a link and a command that would write into it.
  // Deleting is listed beside writing because removing a key changes the suite's file too.
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"Preferences", {"defaults", "write", suite, "kb_keySize", "-string", "large"}},
      {"Preferences", {"defaults", "delete", suite, "kb_keySize"}},
      {"Pasteboard", {"pasteboard", "copy-text", "secret"}},
  };
  for (const auto& [folder, args] : cases) {
    SCOPED_TRACE(testing::PrintToString(args));
    // Every case gets a root of its own, so a link from one case cannot affect the next. The local
    // name hides the fixture's helper of the same name, which is why the run below calls runDevice
    // directly.
    testing_support::TempDir device;
    const auto elsewhere = device.path() / "elsewhere";
    std::filesystem::create_directory(elsewhere);
    // A file already there, as a person's own would be: not read, not replaced.
    ASSERT_TRUE(platform::writeFile(platform::FileSystem::real(),
                                    elsewhere / (suite + ".json"),
                                    R"({"kb_keySize":{"string":"compact"}})"));
    // The link is made before the device's first command, so the folder is a link from the start
    // and the command has no chance to create a real one.
    std::filesystem::create_directory_symlink(elsewhere, device.path() / folder);
    const Result result = runDevice(device.path(), args);
    EXPECT_EQ(result.exit, 1);
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    // The names in the target are compared as a whole list, so a temporary file left there by a
    // write that got halfway would be noticed as well as a finished one.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(elsewhere)) {
      names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{suite + ".json"});
    // The old value must still be "compact". A write that followed the link would have made it
    // "large", and a delete would have taken the key away.
    EXPECT_EQ(platform::FileSystem::real().readFile(elsewhere / (suite + ".json")),
              R"({"kb_keySize":{"string":"compact"}})");
  }
}

// What a writer killed in the middle leaves beside a settings suite or the pasteboard goes at the
// next write of that file, as it does beside the clip index.
TEST_F(DeviceCommandLineTest, TemporariesOfAKilledWriterGoAtTheNextWrite) {
  const std::string suite = store::build_settings::kAppGroupIdentifier;
  // A leftover is named with a dot, the name of the file being written, a UUID and .tmp. Each case
  // pairs such a name with a command that writes that very file.
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"Preferences/." + suite + ".json.7D3F0C55-3A53-4E8A-9F0B-2A0F4C1D9E11.tmp",
       {"defaults", "write", suite, "kb_keySize", "-string", "large"}},
      {"Pasteboard/.general.pasteboard.0B5C6F0E-8D7A-4C2B-A1E3-5F9D2C7B4A60.tmp",
       {"pasteboard", "copy-text", "x"}},
  };
  for (const auto& [leftover, args] : cases) {
    SCOPED_TRACE(leftover);
    const auto path = dir_.path() / leftover;
    // No command has run for this folder yet, so the test makes it itself; the leftover has to be
    // in place before the device's first write there.
    std::filesystem::create_directories(path.parent_path());
    ASSERT_TRUE(platform::writeFile(platform::FileSystem::real(), path, "half a file"));
    // Someone else's file in the same folder stays.
    const auto other = path.parent_path() / "notes.tmp";
    // This name shares the .tmp ending but not the leading dot, the target's name or the UUID.
    // Clearing by extension alone would delete it.
    ASSERT_TRUE(platform::writeFile(platform::FileSystem::real(), other, "mine"));
    EXPECT_EQ(device(args).exit, 0);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(std::filesystem::exists(other));
  }
}

TEST_F(DeviceCommandLineTest, OutsideFilesMustBePlainAndBoundedAndTypesPrintable) {
  ASSERT_EQ(device({"install"}).exit, 0);
  // An endless device is refused at once instead of filling the memory.
  const Result zero = device({"pasteboard", "copy-image", "/dev/zero"});
  EXPECT_EQ(zero.exit, 1);
  EXPECT_NE(zero.err.find("regular file"), std::string::npos) << zero.err;
  // A FIFO as the index reads as no clips instead of blocking.
  const auto index = dir_.path() / "AppGroups" /
                     std::string(store::build_settings::kAppGroupIdentifier) / "index.json";
  // Opening a FIFO for reading normally waits until someone opens it for writing. Nobody does
  // here, so a plain open of the index would hang this test instead of failing it.
  ASSERT_EQ(::mkfifo(index.c_str(), 0600), 0);
  const Result listed = device({"store", "list"});
  EXPECT_EQ(listed.exit, 0);
  EXPECT_EQ(listed.out, "");

  const auto data = dir_.path() / "d.bin";
  platform::writeFile(platform::FileSystem::real(), data, "bytes");
  // One type is not UTF-8, one ends in a newline and one carries a terminal escape. A type is
  // printed again when the pasteboard is shown, where the last two could break a line or change
  // the terminal's colours.
  for (const char* type : {"\xff", "com.example\n", "\x1b[31m"}) {
    const Result result = device({"pasteboard", "copy-data", data.string(), "--type", type});
    EXPECT_EQ(result.exit, 2) << type;
  }
  // A change count of 0 shows that none of the refused copies, the endless device included,
  // touched the pasteboard.
  EXPECT_EQ(device({"pasteboard", "show", "--json"}).out, "{\"changeCount\":0,\"items\":[]}\n");
}

TEST_F(DeviceCommandLineTest, ListShowsTimesNoCalendarHoldsAsRawSeconds) {
  ASSERT_EQ(device({"install"}).exit, 0);
  const auto index = dir_.path() / "AppGroups" /
                     std::string(store::build_settings::kAppGroupIdentifier) / "index.json";
  // Makes one record of the index as text. The time is passed as text so that it reaches the file
  // exactly as spelled, such as 1e300. The number n ends the last group of the id, after eleven
  // zeros, so it has to be a single digit; it also makes the text "t1", two bytes long as
  // byteCount says.
  const auto record = [](const char* createdAt, int n) {
    return std::string(R"({"id":"00000000-0000-4000-8000-00000000000)") + std::to_string(n) +
           R"(","kind":"text","createdAt":)" + createdAt + R"(,"text":"t)" + std::to_string(n) +
           R"(","byteCount":2})";
  };
  platform::writeFile(platform::FileSystem::real(), index,
                      "[" + record("1e300", 1) + "," + record("0", 2) + "," +
                          record("-1e300", 3) + "]");
  const Result listed = device({"store", "list"});
  ASSERT_EQ(listed.exit, 0);
  // Time 0 is the first second of 2001. The other two lie far outside any calendar date, so they
  // are shown as plain seconds with an "s", and one such record does not cost the others their
  // line. The order is still newest first, from 1e300 down to -1e300.
  EXPECT_EQ(listed.out,
            "1e+300 s  text   00000000-0000-4000-8000-000000000001  t1\n"
            "2001-01-01 00:00:00  text   00000000-0000-4000-8000-000000000002  t2\n"
            "-1e+300 s  text   00000000-0000-4000-8000-000000000003  t3\n");
}

TEST_F(DeviceCommandLineTest, ACopyInOneProcessIsCapturedByAnother) {
  ASSERT_EQ(device({"install"}).exit, 0);
  EXPECT_EQ(device({"capture"}).out, "no\n");  // an empty pasteboard

  // The change count is printed by each copy and goes on from process to process, so it has to be
  // kept in a file with the contents.
  EXPECT_EQ(device({"pasteboard", "copy-text", "Bună dimineața"}).out, "changeCount 1\n");
  const Result shown = device({"pasteboard", "show", "--json"});
  // The items are a list of lists: one item holding one representation, with its type, length and
  // text. The length is in bytes, 16 for 14 characters, because ă and ț take two bytes each.
  EXPECT_EQ(shown.out,
            "{\"changeCount\":1,\"items\":[[{\"type\":\"public.utf8-plain-text\",\"length\":16,"
            "\"text\":\"Bună dimineața\"}]]}\n");
  EXPECT_EQ(device({"capture"}).out, "yes\n");
  EXPECT_EQ(device({"capture"}).out, "yes\n");  // a repeat: answered yes, stored once

  // No kind is given with this copy. That it ends up as a link, checked at the end, is decided
  // from the text when it is captured.
  EXPECT_EQ(device({"pasteboard", "copy-text", "https://exemplu.ro/pagina"}).out,
            "changeCount 2\n");
  EXPECT_EQ(device({"capture"}).out, "yes\n");

  // A password manager's copy is not kept.
  EXPECT_EQ(device({"pasteboard", "copy-text", "parola", "--concealed"}).out, "changeCount 3\n");
  EXPECT_EQ(device({"pasteboard", "show"}).out.find("parola"), std::string::npos);
  EXPECT_EQ(device({"pasteboard", "show", "--json"}).out.find("parola"), std::string::npos);
  EXPECT_EQ(device({"capture"}).out, "no\n");
  EXPECT_EQ(device({"pasteboard", "copy-text", "cod", "--transient"}).exit, 0);
  EXPECT_EQ(device({"capture"}).out, "no\n");

  const auto items = store::decodeClipItems(device({"store", "list", "--json"}).out);
  ASSERT_TRUE(items);
  // Four copies leave two clips: the greeting, stored once although captured twice, and the link.
  // The concealed and the transient text are absent.
  ASSERT_EQ(items->size(), 2u);
  EXPECT_EQ((*items)[0].kind, store::ClipKind::link);
  EXPECT_EQ((*items)[1].text, "Bună dimineața");
}

// A text is UTF-8 wherever it is given: what store add-text refuses, copy-text refuses with the
// same line, before the pasteboard is touched, so no capture can store U+FFFD in its place. Both
// sides of the encoding's bounds.
TEST_F(DeviceCommandLineTest, ATextThatIsNotUTF8IsRefusedAlikeToCopyAndToStore) {
  ASSERT_EQ(device({"install"}).exit, 0);
  // A known text is put on the pasteboard first. With contents and a count of 1 to compare
  // against, any refused copy that still changed something will show at the end.
  ASSERT_EQ(device({"pasteboard", "copy-text", "before"}).out, "changeCount 1\n");
  // Each entry breaks the encoding in a different way. C0 AF is a two-byte spelling of "/", which
  // fits in one byte; ED A0 80 would be U+D800, a surrogate; F4 90 80 80 would be U+110000, one
  // past the last code point. E2 82 is the euro sign without its last byte.
  const std::vector<std::pair<const char*, std::string>> notUTF8 = {
      {"stray bytes", "\xff\xfe"},
      {"a lead byte without its continuation", "ab\xC3("},
      {"cut short at the end", "euro \xE2\x82"},
      {"overlong", "\xC0\xAF"},
      {"a surrogate", "\xED\xA0\x80"},
      {"past U+10FFFF", "\xF4\x90\x80\x80"},
  };
  for (const auto& [what, text] : notUTF8) {
    SCOPED_TRACE(what);
    // The three commands differ in their first two words, and the expected line is built from
    // those, so one check serves all and a message that names the wrong command fails.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"store", "add-text", text},
          {"pasteboard", "copy-text", text},
          {"pasteboard", "copy-text", text, "--concealed"}}) {
      const Result result = device(args);
      EXPECT_EQ(result.exit, 2);
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(result.err, "tandrel-device: " + args[0] + " " + args[1] +
                                " needs a TEXT in UTF-8 (see tandrel-device --help)\n");
    }
    // Here the text comes inside a step of a keyboard script, a third way in. The message also
    // quotes the step before the colon, so only its common ending is searched for.
    const Result played = device({"keyboard", "play", "copy-text " + text});
    EXPECT_EQ(played.exit, 2);
    EXPECT_NE(played.err.find("': copy-text needs a TEXT in UTF-8 (see tandrel-device --help)\n"),
              std::string::npos)
        << played.err;
  }
  // Nothing reached the pasteboard or the store.
  EXPECT_EQ(device({"pasteboard", "show", "--json"}).out,
            "{\"changeCount\":1,\"items\":[[{\"type\":\"public.utf8-plain-text\",\"length\":6,"
            "\"text\":\"before\"}]]}\n");
  // An empty store is right even for the valid "before": it was copied, but no capture has run
  // yet.
  EXPECT_EQ(device({"store", "list"}).out, "");

  // The last of Unicode and text of every width are taken by both, and captured as they are.
  for (const std::string text : {"\xF4\x8F\xBF\xBF", "a \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"}) {
    // F4 8F BF BF is U+10FFFF, the neighbour of the refused U+110000. The second text mixes
    // characters of one, two, three and four bytes.
    EXPECT_EQ(device({"pasteboard", "copy-text", text}).exit, 0);
    EXPECT_EQ(device({"capture"}).out, "yes\n");
    // Here "duplicate" is the good answer: the captured clip and the text given directly are taken
    // as the same, so both ways in must have kept the same text.
    EXPECT_EQ(device({"store", "add-text", text}).out, "duplicate: not stored\n");
    const auto items = store::decodeClipItems(device({"store", "list", "--json"}).out);
    ASSERT_TRUE(items);
    EXPECT_EQ(items->front().text, text);
  }
}

TEST_F(DeviceCommandLineTest, CopiedImagesAndDataAreCheckedAndCaptured) {
  ASSERT_EQ(device({"install"}).exit, 0);
  // Writes the bytes under the device root and returns the path as a string, ready to be used as
  // an argument.
  const auto file = [&](const char* name, const std::string& bytes) {
    const auto path = dir_.path() / name;
    platform::writeFile(platform::FileSystem::real(), path, bytes);
    return path.string();
  };
  // Four by two pixels with four samples each need exactly 32 bytes.
  const auto image = platform::Image::fromPixels(4, 2, std::vector<std::uint8_t>(32, 200));
  const std::string png = file("a.png", *image->pngRepresentation());
  EXPECT_EQ(device({"pasteboard", "copy-image", png}).out, "changeCount 1\n");
  EXPECT_EQ(device({"capture"}).out, "yes\n");
  const auto items = store::decodeClipItems(device({"store", "list", "--json"}).out);
  // The size is checked in the same assertion, so the accesses to the first clip below cannot run
  // past an empty list.
  ASSERT_TRUE(items && items->size() == 1u);
  EXPECT_EQ((*items)[0].kind, store::ClipKind::image);
  // The record holds just the payload's file name; the picture itself must lie under that name in
  // the container's Payloads folder.
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / "AppGroups" /
                                      store::build_settings::kAppGroupIdentifier / "Payloads" /
                                      *(*items)[0].payloadFileName));

  // A picture of several of the copy's pieces lands as the file's own bytes.
  std::vector<std::uint8_t> noise(640 * 480 * 4);
  // A fixed start value gives the same picture on every run. The multiplication wraps around at 32
  // bits, which unsigned arithmetic allows, and the shift keeps the top byte: the first step gives
  // 1025555898, and so the sample 61. Noise hardly compresses, which is what makes the PNG large.
  std::uint32_t seed = 7;
  for (auto& sample : noise)
    sample = static_cast<std::uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
  const std::string noisy = *platform::Image::fromPixels(640, 480, noise)->pngRepresentation();
  // 3 shifted left by 18 is 786432 bytes. The check guards the test itself: should the encoder
  // ever make the picture smaller than that, the copy would no longer be tested over several
  // pieces.
  ASSERT_GT(noisy.size(), std::size_t{3} << 18);
  EXPECT_EQ(device({"pasteboard", "copy-image", file("noisy.png", noisy)}).out, "changeCount 2\n");
  // The pasteboard is read in this process from the same file the binary wrote, so the bytes can
  // be compared directly, which the printed output would not allow.
  const auto copied =
      platform::Pasteboard(platform::FileSystem::real(), platform::Pasteboard::fileIn(dir_.path()))
          .items();
  ASSERT_EQ(copied.size(), 1u);
  EXPECT_EQ(copied[0], (platform::PasteboardItem{{"public.png", noisy}}));

  // The command line is well formed and the file is at fault, hence exit 1 for the wrong contents
  // and for the missing file alike. Leaving out the type, further down, is a usage mistake and
  // gives 2.
  const Result notAnImage = device({"pasteboard", "copy-image", file("b.png", "not an image")});
  EXPECT_EQ(notAnImage.exit, 1);
  EXPECT_NE(notAnImage.err.find("is not a PNG or JPEG image"), std::string::npos);
  EXPECT_EQ(device({"pasteboard", "copy-image", (dir_.path() / "missing.png").string()}).exit, 1);

  // The count goes from 2 to 3, so the two refused images in between did not count as changes.
  EXPECT_EQ(
      device({"pasteboard", "copy-data", file("c.bin", "\x01\x02"), "--type", "com.example.bytes"})
          .out,
      "changeCount 3\n");
  EXPECT_EQ(device({"capture"}).out, "no\n");  // neither text nor an image
  EXPECT_EQ(device({"pasteboard", "copy-data", "x"}).exit, 2);
}

TEST_F(DeviceCommandLineTest, ResetRemovesOnlyTheDevicesOwnEntries) {
  ASSERT_EQ(device({"install"}).exit, 0);
  ASSERT_EQ(device({"store", "add-text", "x"}).exit, 0);
  // A file the device did not make, lying directly in its root. Removing the whole root would be
  // the simple way to reset, and this file is what would reveal it.
  platform::writeFile(platform::FileSystem::real(), dir_.path() / "not-ours.txt", "keep");
  ASSERT_EQ(device({"reset"}).exit, 0);
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "AppGroups"));
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / "not-ours.txt"));
  // With the container gone the device is as it was before install, and the store refuses to open
  // again.
  EXPECT_NE(device({"store", "list"}).exit, 0);
}

// No install is run: settings live in the device's Preferences folder and need no container.
TEST_F(DeviceCommandLineTest, DefaultsWrittenByOneProcessAreReadTypedByAnother) {
  const std::string suite = store::build_settings::kAppGroupIdentifier;
  EXPECT_EQ(device({"defaults", "write", suite, "kb_showClipStrip", "-bool", "no"}).exit, 0);
  EXPECT_EQ(device({"defaults", "write", suite, "kb_keySpacing", "-float", "6.25"}).exit, 0);
  EXPECT_EQ(device({"defaults", "write", suite, "kb_keySize", "-string", "large"}).exit, 0);
  // The text "true" is stored as a string beside the real booleans. The command prints both alike,
  // so the kind can be told apart only by the typed reads further down.
  EXPECT_EQ(device({"defaults", "write", suite, "kb_hapticEnabled", "-string", "true"}).exit, 0);
  EXPECT_EQ(device({"defaults", "write", suite, "kb_h_row1", "-float", "40"}).exit, 0);

  // Values come back in one spelling whatever was typed: "no" is read as false, and a whole number
  // has no decimals, 40 and not 40.0.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"kb_showClipStrip", "false\n"}, {"kb_keySpacing", "6.25\n"}, {"kb_keySize", "large\n"},
      {"kb_hapticEnabled", "true\n"},  {"kb_h_row1", "40\n"},
  };
  for (const auto& [key, out] : expected) {
    const Result read = device({"defaults", "read", suite, key});
    EXPECT_EQ(read.exit, 0) << key;
    EXPECT_EQ(read.out, out) << key;
  }
  // Read in this process through the platform, the kinds stay apart: the text "true" is no bool.
  platform::UserDefaults defaults(platform::FileSystem::real(), dir_.path(), suite,
                                  platform::Clock::system());
  EXPECT_EQ(defaults.boolForKey("kb_showClipStrip"), false);
  EXPECT_EQ(defaults.numberForKey("kb_keySpacing"), 6.25);
  EXPECT_FALSE(defaults.boolForKey("kb_hapticEnabled"));
  EXPECT_EQ(defaults.stringForKey("kb_hapticEnabled"), "true");

  EXPECT_EQ(device({"defaults", "delete", suite, "kb_keySize"}).exit, 0);
  const Result gone = device({"defaults", "read", suite, "kb_keySize"});
  EXPECT_EQ(gone.exit, 1);
  EXPECT_EQ(gone.err, "tandrel-device: no value for key 'kb_keySize' of suite '" + suite + "'\n");
  // Deleting one key must leave the rest of the suite in place, although all keys share one file.
  EXPECT_EQ(device({"defaults", "read", suite, "kb_keySpacing"}).out, "6.25\n");

  // The suite name becomes part of a file name, so "../escape" would lead out of the Preferences
  // folder. The others cover missing or empty names, a value without its kind, a kind that does
  // not exist, a value that does not fit its kind, two values at once and text that is not UTF-8.
  const std::vector<std::vector<std::string>> bad = {
      {"defaults"},
      {"defaults", "show", suite, "k"},
      {"defaults", "read", suite},
      {"defaults", "read", suite, "k", "extra"},
      {"defaults", "read", "../escape", "k"},
      {"defaults", "read", "", "k"},
      {"defaults", "read", suite, ""},
      {"defaults", "write", suite, "k"},
      {"defaults", "write", suite, "k", "true"},
      {"defaults", "write", suite, "k", "-bool", "maybe"},
      {"defaults", "write", suite, "k", "-float", "inf"},
      {"defaults", "write", suite, "k", "-float", "6.5pt"},
      {"defaults", "write", suite, "k", "-int", "3"},
      {"defaults", "write", suite, "k", "-bool", "1", "-string", "x"},
      {"defaults", "write", suite, "k", "-string", "\xC3("},
      {"defaults", "delete", suite},
  };
  for (const auto& args : bad) {
    const Result result = device(args);
    EXPECT_EQ(result.exit, 2) << testing::PrintToString(args);
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ(result.err.rfind("tandrel-device: ", 0), 0u) << result.err;
  }
  // This is where "../escape" would have landed: one step up from Preferences, with .json added.
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "escape.json"));
  // Every refused write above used the key "k", so a value here would mean that one was stored
  // before it was refused.
  EXPECT_FALSE(defaults.objectForKey("k"));
}

// Children the device asks for: a keyboard that is found where the device stands but cannot be
// started. Every request is kept.
class UnstartableProcesses final : public platform::ProcessCalls {
 public:
  // The request is recorded before the failure is returned, so a test can inspect a start that did
  // not succeed. Failure is a negative errno value; this one is what the command later words as
  // "Exec format error".
  int spawn(const platform::SpawnRequest& request) override {
    spawned.push_back(request);
    return -ENOEXEC;
  }
  // Spawn gives out no child, so this and kill are here to complete the interface and answer with
  // harmless defaults.
  std::optional<platform::ProcessExit> wait(int, std::optional<double>) override {
    return platform::ProcessExit{};
  }
  int kill(int, int) override { return 0; }
  int currentProcessId() override { return 1; }
  // A made-up place for the device's binary. Together with the next method, which accepts one path
  // in the same directory, it makes the keyboard findable beside the device without either file
  // existing.
  std::optional<std::filesystem::path> currentExecutable() override {
    return "/opt/tandrel/bin/tandrel-device";
  }
  bool isExecutableFile(const std::filesystem::path& path) override {
    return path == "/opt/tandrel/bin/TandrelKeyboard";
  }

  // Every request in order of arrival. Tests read it for what a child would have been given, or
  // check that it is empty.
  std::vector<platform::SpawnRequest> spawned;
};

// The command line run in this process on a scratch device root, with a file system that fails
// on demand and a clock that stands at 2024-05-06 07:08:09 UTC.
class DeviceCommandLineInEnvironmentTest : public ::testing::Test {
 protected:
  // A new command line object for each call stands in for a new process: only the files and the
  // fixture's fakes carry over. Output and errors go to separate streams, so the result has the
  // same shape as that of the real binary.
  Result device(const std::vector<std::string>& args) {
    std::ostringstream out;
    std::ostringstream err;
    DeviceCommandLine commandLine(environment_, out, err);
    const int exit = commandLine.run(args);
    return Result{exit, out.str(), err.str()};
  }

  // Members are built in the order they are declared, and the environment at the end reads the
  // path of this directory while it is being built. It also keeps pointers to the fakes, so it
  // must stay last.
  testing_support::TempDir dir_;
  testing_support::FaultyFileSystem fs_;
  // 1714979289 is 19849 whole days after the start of 1970, which is 6 May 2024, plus 25689
  // seconds, which is 07:08:09. The clock stands still, so tests can expect exact times.
  platform::ManualClock clock_{platform::Date::fromUnixTime(1714979289)};
  UnstartableProcesses processes_;
  const platform::Environment environment_{&fs_,
                                           &clock_,
                                           &platform::UUIDSource::system(),
                                           &processes_,
                                           &platform::SocketCalls::real(),
                                           dir_.path()};
};

TEST_F(DeviceCommandLineInEnvironmentTest, CommandsUseTheEnvironmentsDeviceAndClock) {
  ASSERT_EQ(device({"install"}).exit, 0);
  EXPECT_TRUE(std::filesystem::is_directory(dir_.path() / "AppGroups" /
                                            store::build_settings::kAppGroupIdentifier));
  EXPECT_EQ(device({"store", "add-text", "Bună"}).out, "stored\n");
  const Result listed = device({"store", "list"});
  EXPECT_EQ(listed.exit, 0) << listed.err;
  // The first 28 characters are the time (19), two spaces, the kind (4) and three spaces. The id
  // that follows is new on every run, so the comparison stops before it.
  EXPECT_EQ(listed.out.substr(0, 28), "2024-05-06 07:08:09  text   ") << listed.out;

  const std::string suite = store::build_settings::kAppGroupIdentifier;
  // An empty string is a proper value for -string and must be read back as empty, whereas an empty
  // value for -float is a mistake.
  EXPECT_EQ(device({"defaults", "write", suite, "kb_keySize", "-string", ""}).exit, 0);
  EXPECT_EQ(platform::UserDefaults(platform::FileSystem::real(), dir_.path(), suite, clock_)
                .stringForKey("kb_keySize"),
            "");
  // A suite past its bound is set aside by the next write, named by the environment's clock.
  const auto suiteFile = dir_.path() / "Preferences" / (suite + ".json");
  // One byte past the limit is the smallest size that must be refused. The file is grown in place,
  // which is quicker than writing that many settings.
  std::filesystem::resize_file(suiteFile, platform::UserDefaults::kMaxSuiteBytes + 1);
  // Reading an oversized suite acts as if the key had no value and leaves the file where it is; it
  // is the next write that moves it.
  EXPECT_EQ(device({"defaults", "read", suite, "kb_keySize"}).exit, 1);
  EXPECT_EQ(device({"defaults", "write", suite, "kb_keySize", "-string", "large"}).exit, 0);
  EXPECT_EQ(device({"defaults", "read", suite, "kb_keySize"}).out, "large\n");
  // The old file keeps its full size under the new name, so it was moved aside and not cut down or
  // deleted. The suffix is the fixed clock's time in UTC without punctuation.
  EXPECT_EQ(std::filesystem::file_size(suiteFile.string() + ".unreadable-20240506T070809Z"),
            platform::UserDefaults::kMaxSuiteBytes + 1);

  ASSERT_EQ(device({"reset"}).exit, 0);
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "AppGroups"));
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "Preferences"));
}

TEST_F(DeviceCommandLineInEnvironmentTest, FileSystemFailuresAreSaidAndExitOne) {
  using Fault = testing_support::FaultyFileSystem::Fault;
  ASSERT_EQ(device({"install"}).exit, 0);
  const auto file = dir_.path() / "copied.png";
  ASSERT_TRUE(platform::writeFile(platform::FileSystem::real(), file, "bytes"));
  // The file is no image, yet copy-image must give this message and not the one about PNG or JPEG:
  // reading fails before the contents can be judged.
  const std::string unreadable = "tandrel-device: cannot read '" + file.string() +
                                 "' (it must be a regular file of at most 128 MiB)\n";
  struct Case {
    Fault fault;
    std::vector<std::string> args;
    std::string err;
  };
  // Install appears again although it has already succeeded: it must report the failure even when
  // the container exists. The two rename cases fail at the last step of a write, when the finished
  // temporary file is to take its real name.
  const Case cases[] = {
      {Fault::createDirectory,
       {"install"},
       "tandrel-device: cannot make the container of App Group '" +
           std::string(store::build_settings::kAppGroupIdentifier) + "' under " +
           dir_.path().string() + "\n"},
      {Fault::read, {"pasteboard", "copy-image", file.string()}, unreadable},
      {Fault::read,
       {"pasteboard", "copy-data", file.string(), "--type", "public.data"},
       unreadable},
      {Fault::rename,
       {"store", "add-text", "lost?"},
       "tandrel-device: store add-text: the clip index could not be written\n"},
      {Fault::rename,
       {"defaults", "write", "suite", "key", "-bool", "yes"},
       "tandrel-device: cannot write key 'key' of suite 'suite'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    // The fault is on for just one command and is taken off before the checks, so an early failure
    // cannot carry over to the next case.
    fs_.fail(c.fault);
    const Result result = device(c.args);
    fs_.fail(Fault::none);
    EXPECT_EQ(result.exit, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.err);
  }
}

// The start is bound to fail, which is enough: the request shows what the child would have
// received, and the message shows how a failed start is explained. With no install done, the
// message also adds the hint about the missing container.
TEST_F(DeviceCommandLineInEnvironmentTest, TheKeyboardIsStartedThroughTheEnvironmentOnItsRoot) {
  const Result result = device({"keyboard", "tree"});
  EXPECT_EQ(result.exit, 1);
  EXPECT_EQ(result.err,
            "tandrel-device: cannot start /opt/tandrel/bin/TandrelKeyboard: Exec format error "
            "(the device has no container for " +
                std::string(store::build_settings::kAppGroupIdentifier) +
                ": run tandrel-device install first)\n");
  // One request, so a failed start is not tried again.
  ASSERT_EQ(processes_.spawned.size(), 1u);
  const auto& extra = processes_.spawned[0].extraEnvironment;
  // The child is a separate program and learns the device's root from this variable. Without it,
  // the keyboard would have no way of knowing it should work on the scratch directory.
  EXPECT_NE(std::find(extra.begin(), extra.end(), "TANDREL_DEVICE_ROOT=" + dir_.path().string()),
            extra.end());
}

// One way to say each kind of mistake, whichever command makes it.
TEST_F(DeviceCommandLineInEnvironmentTest, UsageMistakesAreSaidOneWayAndExitTwo) {
  const std::string suite = store::build_settings::kAppGroupIdentifier;
  // Each case pairs arguments with the middle of the expected line; the loop adds the program name
  // and the pointer to help. A missing or empty value is described without a quote, a wrong one is
  // quoted after "not". Form counts as well as range: "+500" is refused for its sign although 500
  // would fit, "2.0" because the limit takes no decimals, and 1e999 because it is too large for a
  // double.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      // A value that is missing or empty.
      {{"store", "list", "--limit"}, "--limit needs a whole number"},
      {{"store", "add-text", "a", "--kind"}, "--kind needs text or link"},
      {{"pasteboard", "copy-data", "f", "--type", ""}, "--type needs a UTI"},
      {{"keyboard", "tree", "--width", ""}, "--width needs a number of points from 100 to 2000"},
      {{"widget", "timeline", "--family"},
       "--family needs systemSmall, systemMedium, accessoryRectangular or accessoryInline"},
      {{"defaults", "write", suite, "k", "-float", ""}, "-float needs a finite number"},
      // A number that is not one, or out of range.
      {{"store", "list", "--limit", "-3"}, "--limit needs a whole number, not '-3'"},
      {{"store", "list", "--limit", "2.0"}, "--limit needs a whole number, not '2.0'"},
      {{"keyboard", "tree", "--width", "+500"},
       "--width needs a number of points from 100 to 2000, not '+500'"},
      {{"keyboard", "tree", "--width", "2000.5"},
       "--width needs a number of points from 100 to 2000, not '2000.5'"},
      {{"defaults", "write", suite, "k", "-float", "6.5pt"},
       "-float needs a finite number, not '6.5pt'"},
      {{"defaults", "write", suite, "k", "-float", "1e999"},
       "-float needs a finite number, not '1e999'"},
      // A word that is not one of the choices.
      {{"store", "add-text", "a", "--kind", "image"}, "--kind needs text or link, not 'image'"},
      {{"defaults", "write", suite, "k", "-bool", "maybe"},
       "-bool needs true, false, yes, no, 1 or 0, not 'maybe'"},
      {{"keyboard", "tree", "--language", "greek"},
       "--language needs latin or cyrillic, not 'greek'"},
      {{"widget", "snapshot", "--family", "systemLarge"},
       "--family needs systemSmall, systemMedium, accessoryRectangular or accessoryInline, not "
       "'systemLarge'"},
      {{"widget", "placeholder", "--appearance", "sepia"},
       "--appearance needs light or dark, not 'sepia'"},
      // An option given twice.
      {{"store", "add-text", "--kind", "text", "--kind", "link", "x"}, "--kind given twice"},
      {{"store", "list", "--json", "--json"}, "--json given twice"},
      // An option the command does not have.
      {{"store", "list", "--fast"}, "unknown option '--fast' for store list"},
      {{"pasteboard", "show", "--xml"}, "unknown option '--xml' for pasteboard show"},
      {{"keyboard", "tree", "--fast"}, "unknown option '--fast' for keyboard tree"},
      {{"widget", "gallery", "--out", "g.png"}, "unknown option '--out' for widget gallery"},
      // A command that is not one.
      {{"widget"}, "widget needs gallery, placeholder, snapshot or timeline"},
      {{"widget", "reload"}, "unknown widget command 'reload'"},
  };
  for (const auto& [args, message] : cases) {
    SCOPED_TRACE(testing::PrintToString(args));
    const Result result = device(args);
    EXPECT_EQ(result.exit, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "tandrel-device: " + message + " (see tandrel-device --help)\n");
  }
  // Several cases name keyboard commands that would otherwise start a child, so an empty list
  // proves that the arguments are checked first.
  EXPECT_TRUE(processes_.spawned.empty()) << "no extension is started for a mistake";
}

TEST(DeviceRootOptionTest, TheLeadingRootIsTakenOffOrRefused) {
  // An empty err means the arguments are accepted and the directory and command are compared;
  // otherwise those two are ignored and just the message counts.
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> directory;
    std::vector<std::string> command;
    std::string err;
  };
  // Only a --root in first place is taken off; the later one in the third case stays with the
  // command. No arguments at all are let through with an empty command, but a root with nothing
  // after it is refused as "missing command".
  const Case cases[] = {
      {{"store", "list"}, std::nullopt, {"store", "list"}, ""},
      {{}, std::nullopt, {}, ""},
      {{"--root", "/tmp/d", "store", "list", "--root", "x"},
       "/tmp/d",
       {"store", "list", "--root", "x"},
       ""},
      {{"--root"}, std::nullopt, {}, "--root needs a directory"},
      {{"--root", "", "install"}, std::nullopt, {}, "--root needs a directory"},
      {{"--root", "/tmp/d"}, std::nullopt, {}, "missing command"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::ostringstream out;
    std::ostringstream err;
    // The root is taken off before any command line object exists, so this is tested as a static
    // call that needs nothing but two streams.
    const auto root = DeviceCommandLine::takeRoot(c.args, CommandIO{out, err});
    if (c.err.empty()) {
      ASSERT_TRUE(root);
      EXPECT_EQ(root->directory, c.directory);
      EXPECT_EQ(root->command, c.command);
      EXPECT_EQ(err.str(), "");
    } else {
      EXPECT_FALSE(root);
      EXPECT_EQ(err.str(), "tandrel-device: " + c.err + " (see tandrel-device --help)\n");
    }
  }
}

}  // namespace
}  // namespace device
