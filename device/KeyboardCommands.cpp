/*
 * Turns the arguments of a keyboard command into a running keyboard process, steers it by tapping
 * its keys, then prints its view tree or writes a PNG. The arguments are all checked before the
 * launch, so a usage error never starts a process. After that the order is fixed: traits, present,
 * page, language, capture. Each step that fails ends the run with a message, which gains an
 * install hint when the App Group container is missing.
 */
#include "device/KeyboardCommands.h"

#include <charconv>
#include <cmath>
#include <optional>

#include "device/KeyboardProcess.h"
#include "platform/foundation/AppGroupContainers.h"
#include "platform/foundation/DeviceRoot.h"
#include "platform/foundation/FileSystem.h"
#include "platform/ui/images/Screen.h"
#include "store/AppGroup.h"

namespace device {
namespace {

using nlohmann::json;

struct Options {
  bool json = false;
  std::optional<std::string> out;
  // None: the page the keyboard opens on for the field.
  std::optional<std::string> page;
  std::string language = "latin";
  // Empty stands for `--field-type none`, which is different from leaving the option out: that
  // keeps defaultType.
  std::optional<platform::KeyboardType> fieldType = platform::KeyboardType::defaultType;
  KeyboardProcess::Traits traits;
};

// The page the keys show: the numbers page has the "#+=" key, the symbols page an "ABC" key but
// no "#+=", the letters page neither.
std::string currentPage(const json& tree) {
  // This test has to come first: the numbers page has an "ABC" key too, as keyTowards relies on,
  // so the other order would report numbers as symbols.
  if (KeyboardProcess::findKey(tree, "#+=")) return "numbers";
  if (KeyboardProcess::findKey(tree, "ABC")) return "symbols";
  return "letters";
}

// The key that moves from `from` one step towards `to`.
std::string keyTowards(const std::string& from, const std::string& to) {
  // The letters page leads only to numbers, so symbols is two steps away: "123", then "#+=". The
  // last line below is reached only from numbers or symbols, and expects `from` and `to` to
  // differ.
  if (from == "letters") return "123";
  if (to == "letters") return "ABC";
  return from == "numbers" ? "#+=" : "123";
}

// Writes one line per view, parents before children, indented two spaces per level. A view without
// a kind shows "?", missing frame numbers show as 0, and anything that is not an object is skipped
// along with what it holds.
void printOutline(std::ostream& out, const json& node, int depth) {
  if (!node.is_object()) return;
  out << std::string(static_cast<std::size_t>(depth) * 2, ' ') << node.value("kind", "?");
  const json frame = node.value("frame", json::object());
  out << " (" << frame.value("x", 0.0) << ", " << frame.value("y", 0.0) << ", "
      << frame.value("width", 0.0) << " x " << frame.value("height", 0.0) << ")";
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

// A keyboard without its App Group container stops at its first capture; say what to do.
std::string withInstallHint(std::string error) {
  // The hint is added only when the container lookup fails; with a container in place the error
  // passes through unchanged.
  if (!platform::AppGroupContainers::current().containerURLForSecurityApplicationGroupIdentifier(
          store::appGroupIdentifier())) {
    error += " (the device has no container for " + store::appGroupIdentifier() +
             ": run tandrel-device install first)";
  }
  return error;
}

}  // namespace

int KeyboardCommands::run(const std::vector<std::string>& args) {
  if (args.empty()) return io_.usageError("keyboard needs screenshot or tree");
  const std::string& action = args[0];
  if (action != "screenshot" && action != "tree") {
    return io_.usageError("unknown keyboard command '" + action + "'");
  }
  Options options;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Takes the argument after the current one and moves i onto it, so the loop does not read it
    // again as an option. Call it once per option; nullopt means the arguments ran out.
    const auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= args.size()) return std::nullopt;
      return args[++i];
    };
    // The action is part of the condition, so --json with screenshot, or --out with tree, falls
    // through to the unknown option error.
    if (arg == "--json" && action == "tree") {
      options.json = true;
    } else if (arg == "--out" && action == "screenshot") {
      options.out = value();
      if (!options.out || options.out->empty()) return io_.usageError("--out needs a file");
    } else if (arg == "--page") {
      const auto page = value();
      if (!page || (*page != "letters" && *page != "numbers" && *page != "symbols")) {
        return io_.usageError("--page takes letters, numbers or symbols");
      }
      options.page = *page;
    } else if (arg == "--language") {
      const auto language = value();
      if (!language || (*language != "latin" && *language != "cyrillic")) {
        return io_.usageError("--language takes latin or cyrillic");
      }
      options.language = *language;
    } else if (arg == "--field-type") {
      const auto name = value();
      if (!name) return io_.usageError("--field-type needs a type name, a number or none");
      if (*name == "none") {
        options.fieldType.reset();
      } else {
        options.fieldType = platform::keyboardTypeFromName(*name);
        // Fields report small raw values; a number past 32 bits is a typing slip, not a type.
        const auto raw = options.fieldType ? static_cast<std::int64_t>(*options.fieldType) : 0;
        // Both ends are allowed: 2147483647 passes and 2147483648 is refused. An unknown name
        // leaves raw at 0 and is caught by the first test.
        if (!options.fieldType || raw < INT32_MIN || raw > INT32_MAX) {
          return io_.usageError("unknown field type '" + *name +
                                "' (a name such as emailAddress or numberPad, a number, or none)");
        }
      }
    } else if (arg == "--no-full-access") {
      options.traits.hasFullAccess = false;
    } else if (arg == "--no-switch-key") {
      options.traits.needsInputModeSwitchKey = false;
    } else if (arg == "--appearance") {
      const auto appearance = value();
      if (!appearance || (*appearance != "light" && *appearance != "dark")) {
        return io_.usageError("--appearance takes light or dark");
      }
      options.traits.appearance =
          *appearance == "dark" ? platform::Appearance::dark : platform::Appearance::light;
    } else if (arg == "--width") {
      const auto text = value();
      // Exactly a number: no spaces, no sign, nothing after it.
      double width = 0;
      const bool parsed = text && !text->empty() && [&] {
        // from_chars stops at the first character that does not fit: "390pt" gives 390 with end at
        // the "p", so comparing end with the end of the text is what refuses it.
        const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), width);
        return error == std::errc() && end == text->data() + text->size();
      }();
      // from_chars also reads "nan", which compares false with both bounds, so only isfinite turns
      // it away.
      if (!parsed || !std::isfinite(width) || width < 100 || width > 2000) {
        return io_.usageError("--width takes a number of points from 100 to 2000");
      }
      options.traits.width = width;
    } else {
      return io_.usageError("unknown option '" + arg + "' for keyboard " + action);
    }
  }
  // Checked after the loop because options may come in any order.
  if (action == "screenshot" && !options.out) return io_.usageError("screenshot needs --out FILE");

  std::string error;
  auto keyboard = KeyboardProcess::launch(&error);
  if (!keyboard) return io_.failure(withInstallHint(error));
  // present is not tried when setTraits fails. Neither call fills in an error, hence the fixed
  // message for both.
  if (!keyboard->setTraits(options.traits) || !keyboard->present(options.fieldType)) {
    return io_.failure(withInstallHint("the keyboard stopped before it was shown"));
  }

  // The page and language keys, touched as a user would.
  for (int step = 0; options.page && step < 3; ++step) {
    const auto tree = keyboard->tree(&error);
    if (!tree) return io_.failure(withInstallHint(error));
    const std::string page = currentPage((*tree)["tree"]);
    if (page == *options.page) break;
    if (!keyboard->tapKey(keyTowards(page, *options.page), &error))
      return io_.failure(withInstallHint(error));
  }
  // Only cyrillic needs a tap; latin leaves the keyboard's language as it is.
  if (options.language == "cyrillic" && !keyboard->tapKey("RU", &error)) {
    return io_.failure(withInstallHint(error));
  }

  if (action == "tree") {
    // Read anew, because the taps above may have changed the views since the last read.
    const auto tree = keyboard->tree(&error);
    if (!tree) return io_.failure(withInstallHint(error));
    if (options.json) {
      // The JSON form prints the whole reply, height included; the outline below takes the height
      // and the "tree" member separately.
      io_.out << tree->dump() << "\n";
    } else {
      io_.out << "keyboard height " << (*tree)["height"] << " points\n";
      printOutline(io_.out, (*tree)["tree"], 0);
    }
    keyboard->process().terminate();
    return 0;
  }

  // The scale comes from the device's own settings under the device root, not from an option.
  const double scale = platform::Screen::fromDeviceSettings(platform::FileSystem::real(),
                                                            platform::DeviceRoot::path())
                           .scale();
  // The appearance is given again here, besides being part of the traits set before the keyboard
  // was shown.
  const auto png = keyboard->screenshot(scale, options.traits.appearance, &error);
  if (!png) return io_.failure(withInstallHint(error));
  // The picture is already in memory, so the process can end before the file is written, and a
  // failed write does not leave it running.
  keyboard->process().terminate();
  if (!platform::writeFileAtomically(platform::FileSystem::real(), *options.out, *png, 0644)) {
    return io_.failure("cannot write " + *options.out);
  }
  io_.out << "wrote " << *options.out << "\n";
  return 0;
}

}  // namespace device
