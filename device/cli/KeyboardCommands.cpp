/*
 * Runs the keyboard extension for one command. parse turns the arguments into Options without
 * starting anything; drive then launches the process, sends the traits, shows the keyboard for the
 * field and touches keys to reach the page and language. printTree, saveScreenshot and play work
 * on the process drive returns, which run or play owns through a unique_ptr. Errors from launching
 * it or from reading its tree or picture go through withInstallHint.
 */
#include "device/cli/KeyboardCommands.h"

#include <cctype>
#include <cstdint>
#include <optional>

#include "device/actions/FieldTypeText.h"
#include "device/cli/InstallHint.h"
#include "device/cli/OptionReader.h"
#include "device/host/HostTextField.h"
#include "device/host/KeyboardProcess.h"
#include "device/play/KeyboardPlay.h"
#include "platform/foundation/FileSystem.h"
#include "platform/ui/images/Screen.h"

namespace device {
namespace {

using nlohmann::json;

// The key that moves from `from` one step towards `to`.
std::string keyTowards(const std::string& from, const std::string& to) {
  // Symbols are reached through numbers, so going from letters to symbols takes two calls: "123"
  // first, then "#+=" once the page is numbers. The caller stops when both pages are equal, so
  // that case does not arrive here.
  if (from == "letters") return "123";
  if (to == "letters") return "ABC";
  return from == "numbers" ? "#+=" : "123";
}

// Prints one line per view, then its children one level deeper, two spaces a level. A line at
// depth 1 may read `  key (0, 10, 30 x 40) "A" hidden`. Missing fields get defaults, but a kind,
// frame or hidden of the wrong type throws a JSON exception, which DeviceCommandLine::run turns
// into a failure message.
void printOutline(std::ostream& out, const json& node, int depth) {
  if (!node.is_object()) return;
  out << std::string(static_cast<std::size_t>(depth) * 2, ' ') << node.value("kind", "?");
  const json frame = node.value("frame", json::object());
  out << " (" << frame.value("x", 0.0) << ", " << frame.value("y", 0.0) << ", "
      << frame.value("width", 0.0) << " x " << frame.value("height", 0.0) << ")";
  // contains has to come first: operator[] on a const json requires the key to exist. The type
  // check skips a null title instead of throwing.
  if (node.contains("title") && node["title"].is_string())
    out << " \"" << node["title"].get<std::string>() << "\"";
  if (node.contains("text") && node["text"].is_string())
    out << " \"" << node["text"].get<std::string>() << "\"";
  if (node.contains("symbol") && node["symbol"].is_string())
    out << " [" << node["symbol"].get<std::string>() << "]";
  if (node.value("hidden", false)) out << " hidden";
  out << "\n";
  if (const auto children = node.find("children"); children != node.end() && children->is_array()) {
    for (const json& child : *children) printOutline(out, child, depth + 1);
  }
}

}  // namespace

namespace {

std::optional<KeyboardCommands::Action> actionNamed(const std::string& name) {
  using Action = KeyboardCommands::Action;
  if (name == "screenshot") return Action::screenshot;
  if (name == "tree") return Action::tree;
  if (name == "play") return Action::play;
  return std::nullopt;
}

// The options every keyboard command takes: the page and language it is brought to, the field
// it is shown for and the traits it is shown with. False when the reader is at none of them.
bool readViewOption(OptionReader& reader, KeyboardCommands::Options& options) {
  if (reader.at("--page")) {
    options.page = reader.choice("letters, numbers or symbols", {"letters", "numbers", "symbols"});
  } else if (reader.at("--language")) {
    // Once an option is recognised the answer is true even if its value was bad. The reader keeps
    // that mistake, and the option's default stays in place.
    if (const auto language = reader.choice("latin or cyrillic", {"latin", "cyrillic"})) {
      options.language = *language;
    }
  } else if (reader.at("--field-type")) {
    constexpr std::string_view kFieldType =
        "a type name (such as emailAddress or numberPad), a number or none";
    if (const auto name = reader.value(kFieldType)) {
      if (const auto type = fieldTypeFromText(*name)) {
        options.fieldType = *type;
      } else {
        reader.badValue(kFieldType, *name);
      }
    }
  } else if (reader.at("--no-full-access")) {
    options.traits.hasFullAccess = false;
  } else if (reader.at("--no-switch-key")) {
    options.traits.needsInputModeSwitchKey = false;
  } else if (reader.at("--appearance")) {
    if (const auto appearance = reader.choice("light or dark", {"light", "dark"})) {
      // choice has let only light or dark through, which the dereference relies on.
      options.traits.appearance = *platform::appearanceNamed(*appearance);
    }
  } else if (reader.at("--width")) {
    if (const auto width = reader.number("a number of points from 100 to 2000", 100.0, 2000.0)) {
      options.traits.width = *width;
    }
  } else {
    return false;
  }
  return true;
}

}  // namespace

// Writes *mistake only when it returns nothing, so `mistake` must not be null. The first argument
// picks the action, and the action decides which options are accepted.
std::optional<KeyboardCommands::Options> KeyboardCommands::parse(
    const std::vector<std::string>& args, std::string* mistake) {
  if (args.empty()) {
    *mistake = "keyboard needs screenshot, tree or play";
    return std::nullopt;
  }
  Options options;
  const std::string& action = args[0];
  if (const auto named = actionNamed(action)) {
    options.action = *named;
  } else {
    *mistake = "unknown keyboard command '" + action + "'";
    return std::nullopt;
  }
  const bool tree = options.action == Action::tree;
  const bool play = options.action == Action::play;
  OptionReader reader(std::vector<std::string>(args.begin() + 1, args.end()), "keyboard " + action);
  while (reader.next()) {
    // For play, an argument that does not start with "--" is a step, kept in the order given.
    // Option values are not mistaken for steps, because the reader has already moved past them: in
    // `--text hi "tap a"` only "tap a" is one. Options may stand between steps, yet they apply to
    // the whole session.
    if (play && !reader.current().starts_with("--")) {
      std::string problem;
      if (auto step = PlaySteps::parse(reader.current(), &problem)) {
        options.steps.push_back(std::move(*step));
      } else {
        reader.refuse("keyboard play: " + problem);
      }
    } else if (reader.at("--json") && (tree || play)) {
      // An option tested with the wrong action falls through to unknown(), so --json with
      // screenshot gives "unknown option '--json' for keyboard screenshot".
      options.json = true;
    } else if (reader.at("--text") && play) {
      if (auto text = reader.text("the field's text")) options.text = std::move(*text);
    } else if (reader.at("--out") && options.action == Action::screenshot) {
      options.out = reader.value("a file");
    } else if (!readViewOption(reader, options)) {
      reader.unknown();
    }
  }
  if (!reader.mistake() && options.action == Action::screenshot && !options.out) {
    reader.refuse("screenshot needs --out FILE");
  }
  if (reader.mistake()) {
    *mistake = *reader.mistake();
    return std::nullopt;
  }
  return options;
}

int KeyboardCommands::run(const std::vector<std::string>& args) {
  std::string mistake;
  const auto options = parse(args, &mistake);
  if (!options) return io_.usageError(mistake);
  // play calls drive itself, since it needs launch options of its own.
  if (options->action == Action::play) return play(*options);
  std::string error;
  const auto keyboard = drive(*options, &error);
  if (!keyboard) return io_.failure(withInstallHint(environment_, error));
  return options->action == Action::tree ? printTree(*keyboard, *options)
                                         : saveScreenshot(*keyboard, *options);
}

std::unique_ptr<KeyboardProcess> KeyboardCommands::drive(const Options& options, std::string* error,
                                                         const ExtensionLaunchOptions& launch) {
  auto keyboard = KeyboardProcess::launch(environment_, error, launch);
  if (!keyboard) return nullptr;
  if (!keyboard->setTraits(options.traits) || !keyboard->present(options.fieldType)) {
    *error = "the keyboard stopped before it was shown";
    return nullptr;
  }
  // The page and language keys, touched as a user would.
  for (int step = 0; options.page && step < 3; ++step) {
    const auto tree = keyboard->tree(error);
    if (!tree) return nullptr;
    const std::string page = KeyboardProcess::pageOf((*tree)["tree"]);
    if (page == *options.page) break;
    if (!keyboard->tapKey(keyTowards(page, *options.page), error)) return nullptr;
  }
  // Only cyrillic takes a touch; for latin the keyboard is left as it opened.
  if (options.language == "cyrillic" && !keyboard->tapKey("RU", error)) return nullptr;
  return keyboard;
}

int KeyboardCommands::printTree(KeyboardProcess& keyboard, const Options& options) {
  std::string error;
  const auto tree = keyboard.tree(&error);
  if (!tree) return io_.failure(withInstallHint(environment_, error));
  // JSON output is the keyboard's whole answer, height included; the outline prints the height on
  // its own line and then walks the "tree" member.
  if (options.json) {
    io_.out << tree->dump() << "\n";
  } else {
    io_.out << "keyboard height " << (*tree)["height"] << " points\n";
    printOutline(io_.out, (*tree)["tree"], 0);
  }
  keyboard.process().terminate();
  return 0;
}

int KeyboardCommands::saveScreenshot(KeyboardProcess& keyboard, const Options& options) {
  std::string error;
  const double scale =
      platform::Screen::fromDeviceSettings(*environment_.fs, environment_.deviceRoot).scale();
  const auto png = keyboard.screenshot(scale, options.traits.appearance, &error);
  if (!png) return io_.failure(withInstallHint(environment_, error));
  // The picture is already in memory, so the process can end before the file is written.
  keyboard.process().terminate();
  // options.out has a value here, because parse refuses a screenshot without --out.
  if (!platform::writeFileAtomically(*environment_.fs, *options.out, *png, 0644)) {
    return io_.failure("cannot write " + *options.out);
  }
  io_.out << "wrote " << *options.out << "\n";
  return 0;
}

int KeyboardCommands::play(const Options& options) {
  ExtensionLaunchOptions launch;
  launch.drivenClock = 0;  // the session's own time: steps are stamped from its start
  std::string error;
  const auto keyboard = drive(options, &error, launch);
  // What getting to the page asked for did is not part of the session.
  if (!keyboard || !keyboard->advanceClock(0, &error))
    return io_.failure(withInstallHint(environment_, error));

  // Every event is printed at the end, and a session's are bounded by its steps.
  HostTextField field(options.text, RecentEvents<HostTextField::Event>::kEverything);
  // Declared outside the block so that it outlives the session, which is destroyed before the
  // field is printed.
  KeyboardPlay::Result result;
  {
    KeyboardPlay session(environment_, *keyboard, field, options.traits.appearance,
                         options.fieldType);
    for (const PlayStep& step : options.steps) {
      result = session.run(step);
      // The first step that is not ok ends the session, so result belongs to the last step run.
      if (result.outcome != KeyboardPlay::Outcome::ok) break;
    }
  }
  // Bad input prints no field text, only the usage error; a failed step below prints the field
  // first and then the failure.
  if (result.outcome == KeyboardPlay::Outcome::badInput) {
    keyboard->process().terminate();
    return io_.usageError(result.message);
  }
  // The field is the host's: it keeps what arrived even when the keyboard went away mid-way.
  if (options.json) {
    io_.out << field.json().dump() << "\n";
  } else {
    io_.out << field.text() << "\n";
  }
  if (result.outcome == KeyboardPlay::Outcome::failed) return io_.failure(result.message);
  keyboard->process().terminate();
  return 0;
}

}  // namespace device
