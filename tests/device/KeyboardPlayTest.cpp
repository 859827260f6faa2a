// `keyboard play` with the real keyboard process: steps on the device's time, the host's field,
// bad scripts, and a keyboard that dies in the middle.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "device/host/KeyboardProcess.h"
#include "device/play/KeyboardPlay.h"
#include "platform/foundation/Environment.h"
#include "platform/ui/images/Image.h"
#include "store/ClipItemCoding.h"
#include "store/StoreBuildSettings.h"
#include "tests/device/DeviceRun.h"
#include "tests/device/DrivenKeyboard.h"
#include "tests/support/TempDir.h"

namespace device {
namespace {

using nlohmann::json;

using Result = DeviceResult;

json readJson(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return json::parse(text.str(), nullptr, false);
}

class KeyboardPlayTest : public ::testing::Test {
 protected:
  KeyboardPlayTest() { EXPECT_EQ(device({"install"}).exit, 0); }

  Result device(std::vector<std::string> args) { return runDevice(root_, std::move(args)); }

  Result play(std::vector<std::string> steps) {
    steps.insert(steps.begin(), {"keyboard", "play"});
    return device(steps);
  }

  std::vector<std::string> clipTexts() {
    const auto clips = store::decodeClipItems(device({"store", "list", "--json"}).out);
    std::vector<std::string> texts;
    if (clips) {
      for (const auto& clip : *clips) texts.push_back(clip.text.value_or(""));
    }
    return texts;
  }

  std::filesystem::path file(const std::string& name) const { return dir_.path() / name; }

  testing_support::TempDir dir_;
  std::filesystem::path root_ = dir_.path();
};

// The page and language keys, found by title (any case, KEY#N) and touched where they are now.
TEST_F(KeyboardPlayTest, PageAndLanguageKeysAreTouchedWhereTheyAreShown) {
  const Result result =
      play({"--text", "Bună", "--json", "tap 123", "tree " + file("n").string(),
            "tap #+=", "tree " + file("s").string(), "tap ABC#1", "tap ru",
            "tree " + file("c").string(), "down EN", "up", "tree " + file("l").string()});
  ASSERT_EQ(result.exit, 0) << result.err;
  EXPECT_EQ(json::parse(result.out), json::parse(R"({"text": "Bună", "events": []})"));
  struct Case {
    const char* file;
    const char* page;
    const char* key;  // a key only this state shows
  };
  const Case cases[] = {{"n", "numbers", "#+="},
                        {"s", "symbols", "ABC"},
                        {"c", "letters", "й"},
                        {"l", "letters", "q"}};
  for (const Case& c : cases) {
    const json tree = readJson(file(c.file));
    ASSERT_FALSE(tree.is_discarded()) << c.file;
    EXPECT_EQ(KeyboardProcess::pageOf(tree["tree"]), c.page) << c.file;
    EXPECT_NE(KeyboardProcess::findKey(tree["tree"], c.key), nullptr) << c.file;
  }
}

// Time passes only with `wait`: the keyboard's two-second pasteboard poll sees a copy only once
// the script has waited that long on the keyboard's clock, however quickly the device runs.
TEST_F(KeyboardPlayTest, OnlyWaitingMovesTheKeyboardsClock) {
  struct Case {
    std::vector<std::string> steps;
    bool captured;
  };
  const Case cases[] = {
      {{"copy-text Salut lume"}, false},
      {{"copy-text Salut lume", "wait 1.99"}, false},
      {{"copy-text Salut lume", "wait 1.5", "tap 123", "wait 0.5"}, true},
      {{"copy-text Salut lume", "hold 123 2"}, true},
      // Hidden, the keyboard does not poll, however long the wait.
      {{"disappear", "copy-text Salut lume", "wait 5"}, false},
  };
  for (const Case& c : cases) {
    testing_support::TempDir fresh;  // a store with nothing captured yet
    root_ = fresh.path();
    ASSERT_EQ(device({"install"}).exit, 0);
    const Result result = play(c.steps);
    ASSERT_EQ(result.exit, 0) << result.err;
    const std::vector<std::string> texts = clipTexts();
    EXPECT_EQ(std::find(texts.begin(), texts.end(), "Salut lume") != texts.end(), c.captured)
        << c.steps.back();
  }
}

TEST_F(KeyboardPlayTest, BadScriptsStopWithOneLineNamingTheProblem) {
  struct Case {
    std::vector<std::string> steps;
    std::string says;
  };
  const Case cases[] = {
      {{"jump"}, "unknown step 'jump'"},
      {{"tap"}, "step 'tap': expected 'tap KEY'"},
      {{"hold delete"}, "expected 'hold KEY SECONDS'"},
      {{"wait -1"}, "SECONDS must be a number from 0 to 3600, not '-1'"},
      {{"wait 1e7"}, "SECONDS must be a number from 0 to 3600, not '1e7'"},
      {{"hold a 1e308"}, "SECONDS must be a number from 0 to 3600, not '1e308'"},
      {{"wait soon"}, "not 'soon'"},
      {{"hold 123 nan"}, "not 'nan'"},
      {{"move 1"}, "expected 'move DX DY'"},
      {{"move 1 up"}, "DX and DY must be numbers"},
      {{"field-type bogus"}, "T must be a type name"},
      {{"copy-text"}, "expected 'copy-text TEXT'"},
      {{"tap q", "tap zz"}, "no key 'zz' on the letters page"},
      {{"tap 123", "tap q"}, "no key 'q' on the numbers page"},
      {{"tap 123#2"}, "no key '123#2' on the letters page"},
      {{"up"}, "step 'up': no finger is down"},
      {{"down 123", "down RU"}, "a finger is already down"},
      {{"tap-clip 0"}, "N must be a whole number from 1, not '0'"},
      {{"tap-clip"}, "expected 'tap-clip N'"},
      {{"tap-clip 1"}, "the strip shows 0 clips"},
      {{"drag-strip far"}, "DX must be a number of points, not 'far'"},
      {{"select 1"}, "expected 'select FROM TO'"},
      {{"select 1 -2"}, "FROM and TO must be whole numbers of characters, not '-2'"},
      {{"down 123", "tap-clip 1"}, "a finger is already down"},
      // Last: the toggle is stored, and hides the strip for the rows after it.
      {{"toggle-strip", "tap-clip 1"}, "the clip strip is not shown"},
  };
  for (const Case& c : cases) {
    const Result result = play(c.steps);
    EXPECT_EQ(result.exit, 2) << c.says;
    EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  }
}

// Settings read without range checks can make a layout whose frames are not numbers (the tree sends
// them as null): such a key has no place to touch, which is said in one line, never an abort.
TEST_F(KeyboardPlayTest, FramesThatAreNotNumbersStopTheSessionWithOneLine) {
  const std::string suite = store::build_settings::kAppGroupIdentifier;
  ASSERT_EQ(device({"defaults", "write", suite, "kb_keySpacing", "-float", "1e308"}).exit, 0);
  for (const std::vector<std::string>& steps :
       {std::vector<std::string>{"tap e"}, {"hold r 0.5"}, {"tap 3"}}) {
    SCOPED_TRACE(steps.front());
    const Result result = play(steps);
    EXPECT_EQ(result.exit, 1);
    EXPECT_NE(result.err.find("no position to touch"), std::string::npos) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  }
}

// What a person copies shows leftmost in the strip within one poll; a touch types a text clip and
// puts an image clip back on the pasteboard, which the keyboard then does not record again.
TEST_F(KeyboardPlayTest, TheStripTypesATextAndPutsAnImageBack) {
  std::vector<std::uint8_t> rgba(8 * 6 * 4, 200);
  const auto png = platform::Image::fromPixels(8, 6, rgba)->pngRepresentation();
  std::ofstream(file("copied.png"), std::ios::binary) << *png;
  ASSERT_EQ(device({"pasteboard", "copy-image", file("copied.png").string()}).exit, 0);

  const Result result = play({"copy-text Bună dimineața", "wait 2", "drag-strip -40",
                              "tap-clip 1", "tap-clip 2", "wait 2", "tree " + file("t").string()});

  ASSERT_EQ(result.exit, 0) << result.err;
  EXPECT_EQ(result.out, "Bună dimineața\n") << "the drag that began on a cell typed nothing";
  const json shown = json::parse(device({"pasteboard", "show", "--json"}).out);
  EXPECT_EQ(shown["items"][0][0]["type"], "public.png") << shown.dump();
  EXPECT_EQ(clipTexts(), (std::vector<std::string>{"Bună dimineața", ""}));
  // The notice clears itself 1.5 s after the touch.
  EXPECT_EQ(readJson(file("t")).dump().find("Copiat"), std::string::npos);
}

// A touch on a long clip types all of it: the host's field takes it in pieces, in order, each
// ending between whole characters, and ends up holding exactly the clip's text.
TEST_F(KeyboardPlayTest, ALongClipReachesTheFieldWholeInPieces) {
  std::string text;
  for (int i = 0; text.size() < 1'000'000; ++i) {
    text += "rândul " + std::to_string(i) + ": e\u0301 👨‍👩‍👧‍👦 🇷🇴\n";
  }
  std::ofstream(file("long.txt"), std::ios::binary) << text;
  ASSERT_EQ(device({"pasteboard", "copy-data", file("long.txt").string(), "--type",
                    "public.utf8-plain-text"})
                .exit,
            0);
  ASSERT_EQ(device({"capture"}).out, "yes\n");

  const Result result = play({"--json", "wait 1", "tap-clip 1"});
  ASSERT_EQ(result.exit, 0) << result.err;
  const json typed = json::parse(result.out, nullptr, false);
  ASSERT_TRUE(typed.is_object()) << result.out.substr(0, 200);
  EXPECT_TRUE(typed["text"] == text) << "the field holds " << typed["text"].size() << " bytes";
  std::string joined;
  std::size_t pieces = 0;
  for (const json& event : typed["events"]) {
    if (event["type"] != "insertText") continue;
    const std::string piece = event["text"].get<std::string>();
    ++pieces;
    EXPECT_LE(piece.size(), std::size_t{16} << 10);
    // A piece never begins with what belongs to the character before it.
    EXPECT_NE(piece.substr(0, 2), "\u0301");
    EXPECT_NE(piece.substr(0, 3), "\u200D");
    joined += piece;
  }
  EXPECT_GT(pieces, 1u);
  EXPECT_TRUE(joined == text);
}

// A served keyboard keeps only its latest events; a session prints every one of its own, however
// many more than that its steps set off.
TEST_F(KeyboardPlayTest, JsonHasEveryEventOfALongSession) {
  const int taps = static_cast<int>(HostTextField::kEventsKept);  // a letter and a haptic each
  std::vector<std::string> steps = {"--text", "", "--json"};
  for (int i = 0; i < taps; ++i) steps.push_back("tap x");
  const Result result = play(steps);
  ASSERT_EQ(result.exit, 0) << result.err;
  const json printed = json::parse(result.out, nullptr, false);
  ASSERT_TRUE(printed.is_object()) << result.out;
  EXPECT_FALSE(printed.contains("eventsDropped"));
  int typed = 0;
  for (const json& event : printed["events"]) typed += event["type"] == "insertText" ? 1 : 0;
  EXPECT_EQ(typed, taps);
  EXPECT_GT(printed["events"].size(), HostTextField::kEventsKept);
  EXPECT_EQ(printed["text"].get<std::string>().size(), static_cast<std::size_t>(taps));
}

// The field is the device's: a keyboard killed mid-play leaves it as it was, and the device says
// how the keyboard ended.
TEST_F(KeyboardPlayTest, AKilledKeyboardLeavesTheFieldAndIsReportedBySignal) {
  platform::Environment environment = platform::Environment::live();
  environment.deviceRoot = dir_.path();
  auto keyboard = launchDrivenKeyboard(environment);
  ASSERT_NE(keyboard, nullptr);

  HostTextField field("Bună ziua");
  KeyboardPlay session(environment, *keyboard, field, platform::Appearance::light,
                       platform::KeyboardType::defaultType);
  PlayStep wait;
  wait.kind = PlayStep::Kind::wait;
  wait.seconds = 1;
  ASSERT_EQ(session.run(wait).outcome, KeyboardPlay::Outcome::ok);
  EXPECT_EQ(session.now(), 1);

  ASSERT_EQ(::kill(keyboard->process().pid(), SIGKILL), 0);
  const KeyboardPlay::Result result = session.run(wait);
  EXPECT_EQ(result.outcome, KeyboardPlay::Outcome::failed);
  EXPECT_NE(result.message.find("signal " + std::to_string(SIGKILL)), std::string::npos)
      << result.message;
  EXPECT_EQ(field.text(), "Bună ziua");
}

}  // namespace
}  // namespace device
