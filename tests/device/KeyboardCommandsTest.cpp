// The keyboard as the device runs it: the real TandrelKeyboard executable, started by
// tandrel-device (or by the device's own KeyboardProcess) on a scratch device root.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>

#include "device/cli/KeyboardCommands.h"
#include "device/host/KeyboardProcess.h"
#include "platform/foundation/Environment.h"
#include "platform/ui/images/Image.h"
#include "store/ClipItemCoding.h"
#include "store/ClipboardStore.h"
#include "store/StoreBuildSettings.h"
#include "tests/device/DeviceRun.h"
#include "tests/support/TempDir.h"

namespace device {
namespace {

using nlohmann::json;

using Result = DeviceResult;

// Each row of the key container (the last vertical stack of the root stack) as its visible
// keys' titles or [symbols], blank-separated.
std::vector<std::string> rowLabels(const json& tree) {
  // The lookups go through a const json, where operator[] with a missing key is a precondition
  // failure rather than an insertion. The tree passed in must therefore have a first child whose
  // own children array is not empty, since back() needs an element.
  const json& rootStack = tree["children"][0];
  const json& keys = rootStack["children"].back();
  std::vector<std::string> rows;
  // Held in a std::function so that the lambda can call itself through its reference capture. It
  // walks depth first and appends to one string, so keys nested in inner stacks still come out in
  // the order of the tree.
  std::function<void(const json&, std::string&)> collect = [&](const json& node, std::string& out) {
    // A hidden node ends the walk for its whole subtree, so visible children of a hidden stack are
    // left out too.
    if (node.value("hidden", false)) return;
    if (node["kind"] == "button") {
      // The blank goes in before a label, and only when something is already there. A later button
      // without a title still adds its blank, so it shows up as two blanks in a row.
      if (!out.empty()) out += ' ';
      // The symbol wins when a button has both. The brackets keep a symbol name such as [shift]
      // apart from a title with the same text.
      out += node.contains("symbol") ? "[" + node["symbol"].get<std::string>() + "]"
                                     : node.value("title", std::string());
      return;
    }
    // A node without children falls back to an empty array, so labels, spacers and the like add
    // nothing.
    for (const json& child : node.value("children", json::array())) collect(child, out);
  };
  for (const json& row : keys["children"]) {
    // A row with no visible keys still yields an empty string, so the positions in the result
    // match the rows of the container.
    std::string labels;
    collect(row, labels);
    rows.push_back(labels);
  }
  return rows;
}

// Gives each test its own scratch device root with the install command already run. The commands
// in one test are separate runs that share state through that directory, which is how a value
// written by one reaches the next.
class KeyboardCommandsTest : public ::testing::Test {
 protected:
  // The members are constructed before this body runs, so dir_ exists when install needs it. The
  // check is a non-fatal EXPECT because gtest's ASSERT macros return from the function, which a
  // constructor cannot use; after a failed install the test body still runs.
  KeyboardCommandsTest() { EXPECT_EQ(device({"install"}).exit, 0); }

  Result device(std::vector<std::string> args) { return runDevice(dir_.path(), std::move(args)); }

  // Puts the fixed words in front of the options, so {"--page", "symbols"} runs as keyboard tree
  // --json --page symbols.
  json tree(std::vector<std::string> options) {
    options.insert(options.begin(), {"keyboard", "tree", "--json"});
    const Result result = device(options);
    EXPECT_EQ(result.exit, 0) << result.err;
    // With exceptions turned off, output that is not JSON comes back as a discarded value. Callers
    // check is_discarded() before they index into the result.
    return json::parse(result.out, nullptr, false);
  }

  testing_support::TempDir dir_;
};

TEST_F(KeyboardCommandsTest, TreeOfTheDefaultKeyboardWhichAlsoCapturedThePasteboard) {
  // The text has to be on the pasteboard before the tree command shows the keyboard, because that
  // showing is what stores it as a clip.
  ASSERT_EQ(device({"pasteboard", "copy-text", "Bună"}).exit, 0);
  const json result = tree({});
  ASSERT_FALSE(result.is_discarded());
  EXPECT_EQ(result["height"], 330);
  EXPECT_EQ(result["tree"]["frame"], json({{"x", 0}, {"y", 0}, {"width", 390}, {"height", 330}}));
  EXPECT_EQ(
      rowLabels(result["tree"]),
      (std::vector<std::string>{"1 2 3 4 5 6 7 8 9 0", "q w e r t y u i o p", "a s d f g h j k l",
                                "[shift] z x c v b n m [delete.left.fill]",
                                "123 RU [globe] , space . [arrow.turn.down.left]"}));
  // Shown with full access, the keyboard polled the pasteboard into the shared store.
  const Result list = device({"store", "list", "--json"});
  // Decoding the JSON listing gives an optional, tested before it is dereferenced. Exactly one
  // clip is expected, so a capture stored twice would fail as well as a missed one.
  const auto clips = store::decodeClipItems(list.out);
  ASSERT_TRUE(clips);
  ASSERT_EQ(clips->size(), 1u);
  EXPECT_EQ((*clips)[0].text, "Bună");
}

TEST_F(KeyboardCommandsTest, OptionsReachTheKeyboardThroughTheFieldTraitsKeysAndSettings) {
  // One run of the tree command and what it must show: the total height, and the first and last
  // rows as rowLabels writes them. The rows between are not compared.
  struct Case {
    std::vector<std::string> options;
    double height;
    std::string firstRow;
    std::string bottomRow;
  };
  // The first height is spelled out as row heights and gaps: 132 + 58 + 18 + 12 = 220. Field type
  // 7 is passed as a raw number and shows in the bottom row as "@" where the default has ",";
  // "none" gives the same rows as the default field.
  const Case cases[] = {
      {{"--page", "numbers", "--language", "cyrillic", "--no-full-access", "--no-switch-key"},
       3 * 44 + 58 + 3 * 6 + 12,
       "1 2 3 4 5 6 7 8 9 0",
       "ABC EN space  RU [arrow.turn.down.left]"},
      {{"--page", "symbols"},
       280,
       "[ ] { } # % ^ * + =",
       "ABC RU [globe] space [arrow.turn.down.left]"},
      // A number pad field opens on the numbers page; asking for letters touches "ABC".
      {{"--field-type", "numberPad"},
       280,
       "1 2 3 4 5 6 7 8 9 0",
       "ABC RU [globe] space [arrow.turn.down.left]"},
      {{"--field-type", "numberPad", "--page", "letters"},
       330,
       "1 2 3 4 5 6 7 8 9 0",
       "123 RU [globe] , space . [arrow.turn.down.left]"},
      {{"--field-type", "7"},
       330,
       "1 2 3 4 5 6 7 8 9 0",
       "123 RU [globe] @ space . [arrow.turn.down.left]"},
      {{"--field-type", "none"},
       330,
       "1 2 3 4 5 6 7 8 9 0",
       "123 RU [globe] , space . [arrow.turn.down.left]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.options));
    const json result = tree(c.options);
    ASSERT_FALSE(result.is_discarded());
    EXPECT_EQ(result["height"], c.height);
    const auto rows = rowLabels(result["tree"]);
    // front() and back() on an empty vector are undefined, so this must be fatal. It ends the
    // whole test, and the cases after it are then not run.
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front(), c.firstRow);
    EXPECT_EQ(rows.back(), c.bottomRow);
  }

  // Settings come from the App Group's suite, written by another process.
  ASSERT_EQ(device({"defaults", "write", store::build_settings::kAppGroupIdentifier,
                    "kb_showNumberRow", "-bool", "false"})
                .exit,
            0);
  // The loop's default letters page is 330 high; with the number row switched off it is 280, a
  // drop of 50. This comes last because the setting stays in the device root and would change the
  // heights expected above.
  EXPECT_EQ(tree({})["height"], 280);
}

// At scale 2, a width of 375 points gives 750 pixels, and the default height of 330 points gives
// 660.
TEST_F(KeyboardCommandsTest, ScreenshotIsTheKeyboardHeightTimesTheDeviceScale) {
  // Written after install has run and before the screenshot, so that the scale is in place when
  // the command starts.
  ASSERT_TRUE(platform::writeFile(platform::FileSystem::real(), dir_.path() / "device.json",
                                  R"({"scale":2})"));
  const auto out = dir_.path() / "kb.png";
  const Result result = device(
      {"keyboard", "screenshot", "--out", out.string(), "--width", "375", "--appearance", "dark"});
  ASSERT_EQ(result.exit, 0) << result.err;
  const auto bytes = platform::FileSystem::real().readFile(out);
  ASSERT_TRUE(bytes);
  const auto image = platform::Image::fromData(*bytes);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->pixelWidth(), 750);
  EXPECT_EQ(image->pixelHeight(), 660);
  EXPECT_TRUE(image->isOpaque()) << "drawn over the system's keyboard backdrop";
}

TEST_F(KeyboardCommandsTest, BadOptionsGetOneLineAndExitTwo) {
  // The number cases pin strict parsing: a leading or trailing blank, a plus sign or trailing
  // letters refuse the whole argument. 2147483648 is one above the largest 32-bit integer, and 1e9
  // is a valid number but outside the allowed widths. The last two rows give an action an option
  // that belongs to another one.
  const std::vector<std::vector<std::string>> cases = {
      {"keyboard"},
      {"keyboard", "dance"},
      {"keyboard", "screenshot"},
      {"keyboard", "screenshot", "--out"},
      {"keyboard", "tree", "--page", "emoji"},
      {"keyboard", "tree", "--language"},
      {"keyboard", "tree", "--field-type", "telepathy"},
      {"keyboard", "tree", "--field-type", "12abc"},
      {"keyboard", "tree", "--appearance", "sepia"},
      {"keyboard", "tree", "--width", "wide"},
      {"keyboard", "tree", "--width", "1e9"},
      {"keyboard", "tree", "--width", " 500"},
      {"keyboard", "tree", "--width", "500 "},
      {"keyboard", "tree", "--width", "+500"},
      {"keyboard", "tree", "--field-type", "2147483648"},
      {"keyboard", "tree", "--field-type", " 3"},
      {"keyboard", "tree", "--out", "x.png"},
      {"keyboard", "screenshot", "--json", "--out", "x.png"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(testing::PrintToString(args));
    const Result result = device(args);
    EXPECT_EQ(result.exit, 2);
    // Counting newlines requires the message to be a single line that is also terminated: text
    // without a final newline would count 0.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_TRUE(result.out.empty());
  }
}

TEST(KeyboardOptionsTest, EachOptionLandsInItsFieldAndTheFirstMistakeIsNamed) {
  using Options = KeyboardCommands::Options;
  // The arguments after the word keyboard, and a function that inspects the parsed result. An
  // ASSERT inside such a function leaves that function alone, so the loop below goes on to the
  // next case.
  struct Case {
    std::vector<std::string> args;
    std::function<void(const Options&)> check;
  };
  // These rows call the parser directly, with no device or keyboard process. The widths 100 and
  // 2000 show that both ends of the range are accepted, and -2147483648 does the same for the
  // lowest 32-bit field type.
  const Case good[] = {
      {{"tree"},
       [](const Options& o) {
         EXPECT_EQ(o.action, KeyboardCommands::Action::tree);
         EXPECT_FALSE(o.json);
         EXPECT_FALSE(o.page);
         EXPECT_EQ(o.language, "latin");
         EXPECT_EQ(o.fieldType, platform::KeyboardType::defaultType);
         EXPECT_TRUE(o.traits.hasFullAccess);
         EXPECT_TRUE(o.traits.needsInputModeSwitchKey);
         EXPECT_EQ(o.traits.width, 390);
       }},
      {{"tree", "--json", "--page", "symbols", "--language", "cyrillic", "--no-full-access",
        "--no-switch-key"},
       [](const Options& o) {
         EXPECT_TRUE(o.json);
         EXPECT_EQ(o.page, "symbols");
         EXPECT_EQ(o.language, "cyrillic");
         EXPECT_FALSE(o.traits.hasFullAccess);
         EXPECT_FALSE(o.traits.needsInputModeSwitchKey);
       }},
      {{"screenshot", "--out", "k.png", "--appearance", "dark", "--width", "100"},
       [](const Options& o) {
         EXPECT_EQ(o.action, KeyboardCommands::Action::screenshot);
         EXPECT_EQ(o.out, "k.png");
         EXPECT_EQ(o.traits.appearance, platform::Appearance::dark);
         EXPECT_EQ(o.traits.width, 100);
       }},
      {{"tree", "--width", "2000", "--field-type", "emailAddress"},
       [](const Options& o) {
         EXPECT_EQ(o.traits.width, 2000);
         EXPECT_EQ(o.fieldType, platform::KeyboardType::emailAddress);
       }},
      {{"tree", "--field-type", "-2147483648"},
       [](const Options& o) {
         EXPECT_EQ(o.fieldType, static_cast<platform::KeyboardType>(INT32_MIN));
       }},
      // Play's steps are the arguments that are not options, kept in order among them.
      {{"play", "tap a", "--text", "", "hold delete 1.5", "--json", "--page", "numbers",
        "copy-text  two  words", "wait 0"},
       [](const Options& o) {
         EXPECT_EQ(o.action, KeyboardCommands::Action::play);
         EXPECT_TRUE(o.json);
         // An empty value is accepted for --text, while the table of mistakes below shows it
         // refused for --out.
         EXPECT_EQ(o.text, "");
         EXPECT_EQ(o.page, "numbers");
         // Four of the arguments are steps: tap, hold, copy-text and wait. The count is fatal
         // because the lines below index into the vector.
         ASSERT_EQ(o.steps.size(), 4u);
         EXPECT_EQ(o.steps[0].kind, PlayStep::Kind::tap);
         EXPECT_EQ(o.steps[0].key, "a");
         EXPECT_EQ(o.steps[1].kind, PlayStep::Kind::hold);
         EXPECT_EQ(o.steps[1].key, "delete");
         EXPECT_EQ(o.steps[1].seconds, 1.5);
         // Both blanks after the word copy-text are dropped, while the two between the words of
         // the text are kept.
         EXPECT_EQ(o.steps[2].text, "two  words") << "the rest of the argument, as written";
         EXPECT_EQ(o.steps[3].seconds, 0);
       }},
      {{"play", "--text", "Bună", "move -3.5 12", "field-type none", "field-type 7"},
       [](const Options& o) {
         EXPECT_EQ(o.text, "Bună");
         ASSERT_EQ(o.steps.size(), 3u);
         EXPECT_EQ(o.steps[0].dx, -3.5);
         EXPECT_EQ(o.steps[0].dy, 12);
         // The step's "none" parses to an empty optional, which differs from a field with the
         // default type.
         EXPECT_EQ(o.steps[1].fieldType, std::nullopt);
         EXPECT_EQ(o.steps[2].fieldType, static_cast<platform::KeyboardType>(7));
       }},
  };
  for (const Case& c : good) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::string mistake;
    const auto options = KeyboardCommands::parse(c.args, &mistake);
    // Fatal, because the check below dereferences the optional.
    ASSERT_TRUE(options) << mistake;
    c.check(*options);
  }

  // Pairs the arguments with the exact message. Where a row holds two mistakes the earlier one is
  // reported: --appearance before --page, and 'wait 1e400' before 'jump'. 1e400 is too large for a
  // double, 99.5 lies just under the lower width, and repeating an option is refused even when the
  // values differ.
  const std::pair<std::vector<std::string>, std::string> bad[] = {
      {{}, "keyboard needs screenshot, tree or play"},
      {{"dance"}, "unknown keyboard command 'dance'"},
      {{"screenshot"}, "screenshot needs --out FILE"},
      {{"screenshot", "--out", ""}, "--out needs a file"},
      {{"tree", "--page"}, "--page needs letters, numbers or symbols"},
      {{"tree", "--page", "emoji"}, "--page needs letters, numbers or symbols, not 'emoji'"},
      {{"tree", "--width", "99.5"},
       "--width needs a number of points from 100 to 2000, not '99.5'"},
      {{"tree", "--width", "nan"}, "--width needs a number of points from 100 to 2000, not 'nan'"},
      {{"tree", "--field-type", "2147483648"},
       "--field-type needs a type name (such as emailAddress or numberPad), a number or none, "
       "not '2147483648'"},
      {{"tree", "--field-type", "-7x"},
       "--field-type needs a type name (such as emailAddress or numberPad), a number or none, "
       "not '-7x'"},
      {{"tree", "--out", "x.png"}, "unknown option '--out' for keyboard tree"},
      {{"screenshot", "--json", "--out", "x.png"},
       "unknown option '--json' for keyboard screenshot"},
      {{"tree", "--appearance", "sepia", "--page", "emoji"},
       "--appearance needs light or dark, not 'sepia'"},
      {{"tree", "tap a"}, "unknown option 'tap a' for keyboard tree"},
      {{"tree", "--field-type", "7", "--field-type", "none"}, "--field-type given twice"},
      {{"play", "--text"}, "--text needs the field's text"},
      {{"play", "--out", "x.png"}, "unknown option '--out' for keyboard play"},
      {{"play", "wait 1", "wait 1e400", "jump"},
       "keyboard play: step 'wait 1e400': SECONDS must be a number from 0 to 3600, not '1e400'"},
  };
  for (const auto& [args, expected] : bad) {
    SCOPED_TRACE(testing::PrintToString(args));
    std::string mistake;
    EXPECT_FALSE(KeyboardCommands::parse(args, &mistake));
    EXPECT_EQ(mistake, expected);
  }
}

TEST(KeyboardProcessTest, AKilledKeyboardLeavesTheDeviceWorkingAndTheStoreWhole) {
  testing_support::TempDir dir;
  // The real keyboard answers in its own time, so the waits for it are on the system's clock.
  const platform::Environment environment{
      &platform::FileSystem::real(),   &platform::Clock::system(),
      &platform::UUIDSource::system(), &platform::ProcessCalls::real(),
      &platform::SocketCalls::real(),  dir.path()};
  const std::string group = store::build_settings::kAppGroupIdentifier;
  const auto container = dir.path() / "AppGroups" / group;
  // This test runs no install command, so it makes the group's directory itself before the store
  // is opened on it.
  std::filesystem::create_directories(container);
  store::ClipboardStore clips(environment, group);
  // Stored before the keyboard starts, so the clip is already there when the process is killed and
  // can be looked for afterwards.
  clips.addTextClip("kept", store::ClipKind::text);

  std::string error;
  auto keyboard = KeyboardProcess::launch(environment, &error);
  ASSERT_TRUE(keyboard) << error;
  ASSERT_TRUE(keyboard->present(platform::KeyboardType::defaultType));
  // Shows that the keyboard was answering before the kill, so the failure that follows is down to
  // the signal.
  ASSERT_TRUE(keyboard->tree(&error)) << error;

  // SIGKILL cannot be caught, so the keyboard gets no chance to close or tidy up anything it had
  // open on the device root.
  ASSERT_EQ(::kill(keyboard->process().pid(), SIGKILL), 0);
  EXPECT_FALSE(keyboard->tree(&error));
  EXPECT_EQ(error, "the keyboard stopped (signal 9)");

  // Read through the store object opened before the kill: the clip must still be there, once and
  // unchanged.
  const auto items = clips.loadItems();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].text, "kept");

  // A second keyboard is launched on the same root while the first object still exists, so what
  // the killed process left behind must not stop a new one. This one is presented without a field
  // type.
  auto again = KeyboardProcess::launch(environment, &error);
  ASSERT_TRUE(again) << error;
  ASSERT_TRUE(again->present(std::nullopt));
  EXPECT_TRUE(again->tree(&error)) << error;
}

// Typed on for longer than its record holds, the keyboard's host keeps only the latest events:
// the handler hears of every one, and a reader since an old count is told what it missed.
TEST(KeyboardProcessTest, TheEventRecordKeepsTheLatestAndTheHandlerHearsEveryOne) {
  testing_support::TempDir dir;
  const platform::Environment environment{
      &platform::FileSystem::real(),   &platform::Clock::system(),
      &platform::UUIDSource::system(), &platform::ProcessCalls::real(),
      &platform::SocketCalls::real(),  dir.path()};
  std::filesystem::create_directories(dir.path() / "AppGroups" /
                                      store::build_settings::kAppGroupIdentifier);
  std::string error;
  auto keyboard = KeyboardProcess::launch(environment, &error);
  ASSERT_TRUE(keyboard) << error;
  ASSERT_TRUE(keyboard->setTraits({}));
  ASSERT_TRUE(keyboard->present(platform::KeyboardType::defaultType));
  std::vector<std::string> heard;
  // Set before the first touch. The later check that events.count() equals the number heard also
  // requires that nothing was recorded before this point.
  keyboard->setEventHandler(
      [&](const platform::Message& event) { heard.emplace_back(event.type()); });
  const auto tree = keyboard->tree(&error);
  ASSERT_TRUE(tree) << error;
  // The letter's title may be in either case, so both are tried. The key points into the tree held
  // above, which has to stay alive while it is used.
  const json* key = KeyboardProcess::findKey((*tree)["tree"], "x");
  if (key == nullptr) key = KeyboardProcess::findKey((*tree)["tree"], "X");
  ASSERT_NE(key, nullptr);
  const platform::Point at = KeyboardProcess::centreOf(*key);
  // A letter and a haptic at least, each: more than the record holds.
  for (std::size_t i = 0; i < KeyboardProcess::kEventsKept; ++i) {
    // The && chain stops at the first call that fails, so the error printed belongs to that call.
    // A touch needs both its began and its ended phase to make a complete tap.
    ASSERT_TRUE(keyboard->touch(platform::Touch::Phase::began, at.x, at.y, &error) &&
                keyboard->touch(platform::Touch::Phase::ended, at.x, at.y, &error) &&
                keyboard->sync(&error))
        << error;
  }
  const auto& events = keyboard->events();
  // Fatal, because the checks below mean something only once the record has overflowed. With fewer
  // events heard, the unsigned subtraction for the dropped count would wrap to a huge number.
  ASSERT_GT(heard.size(), KeyboardProcess::kEventsKept);
  EXPECT_EQ(events.count(), heard.size());
  EXPECT_EQ(events.size(), KeyboardProcess::kEventsKept);
  // The record's numbers must add up: for two events a tap, kEventsKept taps give twice
  // kEventsKept heard, of which half are kept and half dropped.
  EXPECT_EQ(events.dropped(), heard.size() - KeyboardProcess::kEventsKept);
  // Asking from count 0 means asking for the whole history, so what is reported missed must equal
  // what was dropped.
  const auto since = events.since(0);
  EXPECT_EQ(since.missed, events.dropped());
  ASSERT_EQ(since.events.size(), KeyboardProcess::kEventsKept);
  EXPECT_EQ(since.events.back().type(), heard.back()) << "the last one in is kept";
  std::vector<std::string> kept;
  for (const auto& event : since.events) kept.emplace_back(event.type());
  // Compares the kept types with the tail of the same length in heard, which proves that the order
  // survived as well as the last entry. The tail exists because more was heard than kept; the cast
  // makes the offset signed, as iterator arithmetic expects.
  EXPECT_TRUE(
      std::equal(kept.begin(), kept.end(), heard.end() - static_cast<std::ptrdiff_t>(kept.size())));
}

}  // namespace
}  // namespace device
