// `keyboard play` typing through the real keyboard process: letters, shift, space and return,
// delete and its repeat, the diacritics popup, the next-keyboard key, a keyboard killed after
// typing.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>

#include "device/host/KeyboardProcess.h"
#include "device/play/KeyboardPlay.h"
#include "platform/foundation/Environment.h"
#include "tests/device/DeviceRun.h"
#include "tests/device/DrivenKeyboard.h"
#include "tests/support/TempDir.h"

namespace device {
namespace {

using nlohmann::json;

class KeyboardTypingPlayTest : public ::testing::Test {
 protected:
  KeyboardTypingPlayTest() { EXPECT_EQ(run({"install"}).exit, 0); }

  DeviceResult run(std::vector<std::string> args) {
    return runDevice(dir_.path(), std::move(args));
  }

  // The field's final text after `steps` on a field that starts with `text`.
  std::string typed(const std::string& text, std::vector<std::string> steps) {
    steps.insert(steps.begin(), {"keyboard", "play", "--text", text});
    const DeviceResult result = run(steps);
    EXPECT_EQ(result.exit, 0) << result.err;
    return result.out.empty() ? result.out : result.out.substr(0, result.out.size() - 1);
  }

  // The moments of the field's events of `type`, from a --json play.
  std::vector<double> times(const std::string& text, std::vector<std::string> steps,
                            const std::string& type) {
    steps.insert(steps.begin(), {"keyboard", "play", "--json", "--text", text});
    const DeviceResult result = run(steps);
    EXPECT_EQ(result.exit, 0) << result.err;
    std::vector<double> found;
    const json output = json::parse(result.out, nullptr, false);
    if (output.is_discarded()) return found;
    for (const json& event : output["events"]) {
      if (event["type"] == type) found.push_back(event["t"].get<double>());
    }
    return found;
  }

  testing_support::TempDir dir_;
};

TEST_F(KeyboardTypingPlayTest, KeysTypeIntoTheHostsField) {
  struct Case {
    std::string text;
    std::vector<std::string> steps;
    std::string expected;
  };
  const Case cases[] = {
      {"", {"tap s", "tap a", "tap l", "tap u", "tap t"}, "salut"},
      {"Bun", {"tap space", "tap z", "tap i", "tap return"}, "Bun zi\n"},
      // A single tap on shift acts at the next key at the latest (see ShiftLandsOnTheNextLetter).
      {"x", {"tap shift", "tap a"}, "xA"},
      {"x", {"tap shift", "wait 0.4", "tap a", "tap b"}, "xAb"},
      {"x", {"double-tap shift", "tap a", "tap b"}, "xAB"},
      {"x", {"tap 1", "tap 0"}, "x10"},  // the letters page's number row
      {"x", {"tap 123", "tap @", "tap ABC", "tap a"}, "x@a"},
      {"", {"tap RU", "tap shift", "wait 0.4", "tap й", "tap ц"}, "Йц"},
      {"Bună", {"tap delete", "tap delete"}, "Bu"},
      {"ma\u0306", {"tap delete"}, "m"},  // one user-perceived character, whatever its bytes
      // A letter types at touch down: lifting outside its key or a cancelled touch keeps it.
      {"x", {"down a", "up-outside"}, "xa"},
      {"x", {"down a", "cancel"}, "xa"},
      // The keyboard types where the person put the caret or the selection.
      {"inceput sfarsit", {"select 7 7", "tap x"}, "inceputx sfarsit"},
      {"inceput sfarsit", {"select 8 15", "tap delete", "tap z"}, "inceput z"},
      {"Bună ziua", {"select 4 4", "tap delete", "tap a"}, "Buna ziua"},
      // The page keys act on lifting inside: lifted outside, the page stays.
      {"x", {"down 123", "up-outside", "tap a"}, "xa"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(typed(c.text, c.steps), c.expected) << c.steps.front();
  }
}

// A double tap on shift is two taps on it with no other touch between, so the key touched next
// rules it out: the single tap acts before that key does, at any rhythm.
TEST_F(KeyboardTypingPlayTest, ShiftLandsOnTheNextLetter) {
  struct Case {
    std::vector<std::string> steps;
    std::string expected;
  };
  std::vector<Case> cases;
  for (const char* gap : {"0", "0.05", "0.1", "0.2", "0.34", "0.36", "0.4", "0.5"}) {
    cases.push_back({{"tap shift", std::string("wait ") + gap, "tap h"}, "H"});
  }
  const Case more[] = {
      {{"tap shift", "wait 0.2", "tap h", "tap e", "tap y"}, "Hey"},
      {{"tap shift", "wait 0.2", "tap h", "wait 0.2", "tap e", "wait 0.2", "tap y"}, "Hey"},
      {{"tap shift", "wait 0.1", "tap h", "wait 0.1", "tap e", "wait 0.1", "tap y", "wait 0.1",
        "tap space", "wait 0.1", "tap shift", "wait 0.1", "tap t", "wait 0.1", "tap u"},
       "Hey Tu"},
      // Any key: space does not spend the capital, the letter after it does.
      {{"tap shift", "wait 0.2", "tap space", "tap h", "tap e"}, " He"},
      {{"tap RU", "tap shift", "wait 0.2", "tap й", "tap ц"}, "Йц"},
      // Two taps on shift within the window still lock, at any rhythm inside it.
      {{"double-tap shift", "tap h", "tap e", "tap y"}, "HEY"},
      {{"tap shift", "wait 0.3", "tap shift", "wait 0.2", "tap h", "tap e", "tap y"}, "HEY"},
      // Over the window they are two single taps: on, then off.
      {{"tap shift", "wait 0.4", "tap shift", "wait 0.4", "tap h", "tap e"}, "he"},
  };
  cases.insert(cases.end(), std::begin(more), std::end(more));
  for (const Case& c : cases) {
    std::string steps;
    for (const auto& step : c.steps) steps += step + "; ";
    EXPECT_EQ(typed("", c.steps), c.expected) << steps;
  }
}

// With nothing after it, a single tap acts once the double-tap window has lapsed; a double tap
// goes straight to caps lock, never showing one capital on the way.
TEST_F(KeyboardTypingPlayTest, ShiftWithNothingAfterItActsWhenTheWindowLapses) {
  const auto shiftSymbol = [&](const std::string& name) {
    std::ifstream in(dir_.path() / name, std::ios::binary);
    const json tree = json::parse(in, nullptr, false);
    std::string found;
    const std::function<void(const json&)> walk = [&](const json& node) {
      if (!found.empty() || !node.is_object()) return;
      const auto gestures = node.find("gestures");
      if (gestures != node.end() &&
          gestures->dump().find("shiftSingleTapped") != std::string::npos) {
        found = node.value("symbol", "");
        return;
      }
      const auto children = node.find("children");
      if (children == node.end()) return;
      for (const json& child : *children) walk(child);
    };
    if (!tree.is_discarded()) walk(tree["tree"]);
    return found;
  };
  const auto at = [&](const std::string& name) { return "tree " + (dir_.path() / name).string(); };
  EXPECT_EQ(typed("", {"tap shift", "wait 0.34", at("before"), "wait 0.02", at("after")}), "");
  EXPECT_EQ(shiftSymbol("before"), "shift");
  EXPECT_EQ(shiftSymbol("after"), "shift.fill");
  EXPECT_EQ(typed("", {"tap shift", "wait 0.1", at("first"), "tap shift", at("second"), "wait 1",
                       at("later")}),
            "");
  EXPECT_EQ(shiftSymbol("first"), "shift");
  EXPECT_EQ(shiftSymbol("second"), "capslock.fill");
  EXPECT_EQ(shiftSymbol("later"), "capslock.fill");
}

// Held delete: once at touch down, again 0.53 s later, then every 0.08 s, until the finger lifts
// (inside or outside), drags out, or the touch is cancelled.
// A long press on a, i, s or t takes back the letter typed at touch down and types the one chosen
// in the popup. The "a" key's popup is pushed right against the left edge, so its first cell is
// under the key.
TEST_F(KeyboardTypingPlayTest, ALongPressTypesTheDiacriticChosenInThePopup) {
  struct Case {
    std::vector<std::string> steps;
    std::string expected;
  };
  const Case cases[] = {
      {{"down a", "wait 0.2", "up"}, "Buna"},                  // a quick tap opens nothing
      {{"down a", "wait 0.4", "up"}, "Buna"},                  // lifted without moving
      {{"down a", "wait 0.4", "move 45 0", "up"}, "Bună"},     // one cell to the right
      {{"down a", "wait 0.4", "move 90 0", "up"}, "Bunâ"},     // two cells
      {{"down a", "wait 0.4", "move 400 -80", "up"}, "Bunâ"},  // far off: the nearest end cell
      {{"down s", "wait 0.4", "move 10 0", "up"}, "Bunș"},
      {{"down a", "wait 0.4", "move 45 0", "cancel"}, "Bun"},  // cancelled: nothing typed
      {{"down a", "wait 0.4", "disappear"}, "Bun"},            // the keyboard went away
      {{"double-tap shift", "down t", "wait 0.4", "move 30 0", "up"}, "BunȚ"},
      // One capital is spent by the letter typed at touch down.
      {{"tap shift", "wait 0.4", "down a", "wait 0.4", "move 45 0", "up"}, "Bună"},
  };
  for (const Case& c : cases) {
    std::string steps;
    for (const auto& step : c.steps) steps += step + "; ";
    EXPECT_EQ(typed("Bun", c.steps), c.expected) << steps;
  }
}

TEST_F(KeyboardTypingPlayTest, TheOpenPopupIsInTheTreeAndThePicture) {
  const auto tree = dir_.path() / "tree.json";
  const auto shot = dir_.path() / "shot.png";
  EXPECT_EQ(typed("", {"down a", "wait 0.4", "tree " + tree.string(), "shot " + shot.string(),
                       "up"}),
            "a");
  const auto contents = [](const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string text = contents(tree);
  for (const char* candidate : {"\"ă\"", "\"â\""}) {
    EXPECT_NE(text.find(candidate), std::string::npos) << candidate;
  }
  EXPECT_EQ(contents(shot).substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
}

TEST_F(KeyboardTypingPlayTest, HeldDeleteRepeatsOnTheKeyboardsClock) {
  struct Case {
    std::vector<std::string> steps;
    std::string expected;
  };
  const Case cases[] = {
      {{"hold delete 1.0"}, "abc"},
      {{"down delete", "wait 0.6", "up-outside", "wait 1"}, "abcdefgh"},
      {{"down delete", "wait 0.6", "move 0 -200", "wait 1", "up"}, "abcdefgh"},
      {{"down delete", "wait 0.7", "cancel", "wait 1"}, "abcdef"},
      {{"down delete", "wait 0.5", "disappear", "wait 1"}, "abcdefghi"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(typed("abcdefghij", c.steps), c.expected) << c.steps[1];
  }
  const std::vector<double> deletes = times("abcdefghij", {"hold delete 1.0"}, "deleteBackward");
  const std::vector<double> expected = {0, 0.53, 0.61, 0.69, 0.77, 0.85, 0.93};
  ASSERT_EQ(deletes.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(deletes[i], expected[i], 1e-9);
}

TEST_F(KeyboardTypingPlayTest, TheNextKeyboardKeyIsRecordedWithItsTime) {
  EXPECT_EQ(times("x", {"wait 0.25", "tap globe"}, "advanceToNextInputMode"),
            std::vector<double>{0.25});
}

// The keyboard prepares its generator again after each impact; only the impact is felt.
TEST_F(KeyboardTypingPlayTest, EachKeyPressIsOneHaptic) {
  EXPECT_EQ(times("", {"tap q", "wait 0.5", "tap w", "wait 0.25", "tap delete"}, "haptic"),
            (std::vector<double>{0, 0.5, 0.75}));
}

// What reached the field before the keyboard died stays there.
TEST_F(KeyboardTypingPlayTest, TextTypedBeforeTheKeyboardDiesIsKept) {
  platform::Environment environment = platform::Environment::live();
  environment.deviceRoot = dir_.path();
  auto keyboard = launchDrivenKeyboard(environment);
  ASSERT_NE(keyboard, nullptr);
  HostTextField field("Bun");
  KeyboardPlay session(environment, *keyboard, field, platform::Appearance::light,
                       platform::KeyboardType::defaultType);
  std::string mistake;
  for (const char* step : {"tap a", "tap space"}) {
    ASSERT_EQ(session.run(*PlaySteps::parse(step, &mistake)).outcome, KeyboardPlay::Outcome::ok);
  }
  ASSERT_EQ(::kill(keyboard->process().pid(), SIGKILL), 0);
  EXPECT_EQ(session.run(*PlaySteps::parse("tap z", &mistake)).outcome,
            KeyboardPlay::Outcome::failed);
  EXPECT_EQ(field.text(), "Buna ");
}

}  // namespace
}  // namespace device
