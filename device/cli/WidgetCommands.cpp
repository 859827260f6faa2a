/*
 * Asks a widget host for a gallery or an entry and prints the answer as text or JSON. `parse`
 * turns the arguments into options, and `run` creates the host and passes both to `gallery` or
 * `entry`. `entry` builds up one JSON object, adding timeline details or a view tree where they
 * apply. Results are printed only after the host, the drawing and the file write have succeeded,
 * so a failed command leaves no partial answer on the output.
 */
#include "device/cli/WidgetCommands.h"

#include "device/cli/InstallHint.h"
#include "device/cli/OptionReader.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/UtcFormat.h"
#include "platform/ui/images/Screen.h"
#include "store/ClipItemCoding.h"

namespace device {
namespace {

using nlohmann::json;

// The switch has no default, so a compiler can warn when a new action lacks a case. The return
// after it covers values outside the enumeration.
const char* actionName(WidgetCommands::Action action) {
  switch (action) {
    case WidgetCommands::Action::gallery:
      return "gallery";
    case WidgetCommands::Action::placeholder:
      return "placeholder";
    case WidgetCommands::Action::snapshot:
      return "snapshot";
    case WidgetCommands::Action::timeline:
      return "timeline";
  }
  return "gallery";
}

// A date the widget wrote, to the second in UTC; the raw number when no calendar holds it.
std::string dateText(const json& seconds) {
  // A missing date arrives here as null and gives "none".
  if (!seconds.is_number()) return "none";
  const platform::Date date{seconds.get<double>()};
  if (auto text = platform::formatUtc(date, "%Y-%m-%d %H:%M:%S UTC")) return *text;
  return seconds.dump() + " s";
}

// The clip an entry shows, as the widget titles it, with its kind.
std::string clipText(const json& entry) {
  // `value` throws on JSON that is not an object, hence the test first. An entry without an item
  // ends up as null and reads as "none", apart from an item that is there but does not decode.
  const json item = entry.is_object() ? entry.value("item", json()) : json();
  if (item.is_null()) return "none";
  const auto clip = store::decodeClipItem(item.dump());
  if (!clip) return "unreadable";
  return "\"" + clip->displayTitle() + "\" (" + std::string(store::rawValue(clip->kind)) + ")";
}

}  // namespace

// Fills `*mistake` on every path that returns nothing, so the pointer must not be null.
std::optional<WidgetCommands::Options> WidgetCommands::parse(const std::vector<std::string>& args,
                                                             std::string* mistake) {
  if (args.empty()) {
    *mistake = "widget needs gallery, placeholder, snapshot or timeline";
    return std::nullopt;
  }
  Options options;
  const std::string& action = args[0];
  if (action == "gallery") {
    options.action = Action::gallery;
  } else if (action == "placeholder") {
    options.action = Action::placeholder;
  } else if (action == "snapshot") {
    options.action = Action::snapshot;
  } else if (action == "timeline") {
    options.action = Action::timeline;
  } else {
    *mistake = "unknown widget command '" + action + "'";
    return std::nullopt;
  }
  // The gallery takes only `--json`. For it the other options fail their test and fall through to
  // `unknown`, so `gallery --out a.png` is refused instead of ignored.
  const bool entry = options.action != Action::gallery;
  OptionReader reader(std::vector<std::string>(args.begin() + 1, args.end()), "widget " + action);
  while (reader.next()) {
    if (reader.at("--json")) {
      options.json = true;
    } else if (reader.at("--out") && entry) {
      options.out = reader.value("a file");
    } else if (reader.at("--family") && entry) {
      constexpr std::string_view kFamilies =
          "systemSmall, systemMedium, accessoryRectangular or accessoryInline";
      if (const auto name = reader.choice(kFamilies, {"systemSmall", "systemMedium",
                                                      "accessoryRectangular", "accessoryInline"})) {
        // Dereferenced without a test, so every name in the list above must be one that
        // `widgetFamilyFromRawValue` knows. Keep the two in step when adding a family, and the
        // help text too.
        options.family = *platform::widgetFamilyFromRawValue(*name);
      }
    } else if (reader.at("--appearance") && entry) {
      if (const auto appearance = reader.choice("light or dark", {"light", "dark"})) {
        options.appearance = *platform::appearanceNamed(*appearance);
      }
    } else {
      reader.unknown();
    }
  }
  if (reader.mistake()) {
    *mistake = *reader.mistake();
    return std::nullopt;
  }
  return options;
}

int WidgetCommands::run(const std::vector<std::string>& args) {
  std::string mistake;
  const auto options = parse(args, &mistake);
  if (!options) return io_.usageError(mistake);
  // The command's own moment is the device's clock; the failure it prints says what went wrong.
  WidgetHost host(environment_, *environment_.clock, WidgetHost::Options{});
  return options->action == Action::gallery ? gallery(host, *options) : entry(host, *options);
}

int WidgetCommands::gallery(WidgetHost& host, const Options& options) {
  std::string error;
  const auto gallery = host.gallery(&error);
  if (!gallery) return io_.failure(withInstallHint(environment_, error));
  if (options.json) {
    io_.out << gallery->dump() << "\n";
    return 0;
  }
  // Missing fields fall back to a default here, so an incomplete widget description still gets its
  // line.
  for (const json& widget : gallery->value("widgets", json::array())) {
    io_.out << widget.value("kind", "?") << ": " << widget.value("displayName", "") << " - "
            << widget.value("description", "") << "\n  families:";
    for (const json& family : widget.value("families", json::array())) {
      // `dump` would put quotes around a string, so strings are taken out plain and only other
      // values are printed as JSON.
      io_.out << " " << (family.is_string() ? family.get<std::string>() : family.dump());
    }
    io_.out << "\n";
  }
  return 0;
}

int WidgetCommands::entry(WidgetHost& host, const Options& options) {
  std::string error;
  json result = json::object();
  // Stays null except for a timeline; the text output below uses that to decide whether to print a
  // reload line.
  const WidgetHost::Kept* kept = nullptr;
  if (options.action == Action::timeline) {
    const auto shown = host.entry(options.family, &error);
    if (!shown) return io_.failure(withInstallHint(environment_, error));
    result["entry"] = *shown;
    // Asked for only after `entry` has succeeded for the same family, because the result is
    // dereferenced at once.
    kept = host.kept(options.family);
    result["policy"] = kept->policy;
    result["reloadDate"] =
        kept->reloadDate ? json(kept->reloadDate->sinceReferenceDate) : json(nullptr);
  } else {
    const auto reply = options.action == Action::placeholder
                           ? host.placeholder(options.family, &error)
                           : host.snapshot(options.family, &error);
    if (!reply) return io_.failure(withInstallHint(environment_, error));
    result["entry"] = (*reply)["entry"];
  }

  // Plain text needs neither tree nor picture, so the render is skipped. `--json` alone asks for
  // the tree, and `--out` asks for the picture as well.
  if (options.json || options.out) {
    const double scale =
        platform::Screen::fromDeviceSettings(*environment_.fs, environment_.deviceRoot).scale();
    // What the phone shows behind a widget's own background: its system background. Nothing is
    // drawn for a tree alone: the picture took the widget from 13 MiB to 26 (32 for systemMedium).
    const auto picture = host.render(
        result["entry"], options.family, options.appearance, scale,
        platform::Color::systemBackground(), &error,
        options.out ? WidgetProcess::Drawing::picture : WidgetProcess::Drawing::treeOnly);
    if (!picture) return io_.failure(withInstallHint(environment_, error));
    result["tree"] = picture->tree;
    // The file is written before anything is printed, so a failure here is not preceded by output
    // that looks like success.
    if (options.out &&
        !platform::writeFileAtomically(*environment_.fs, *options.out, picture->png, 0644)) {
      return io_.failure("cannot write " + *options.out);
    }
  }

  if (options.json) {
    io_.out << result.dump() << "\n";
  } else {
    // `run` builds the host from default options, so the default kind is the one that was asked.
    io_.out << WidgetHost::Options{}.kind << " " << actionName(options.action) << " ("
            << platform::rawValue(options.family) << ")\n"
            << "clip: " << clipText(result["entry"]) << "\n"
            << "date: " << dateText(result["entry"].value("date", json())) << "\n";
    if (kept) {
      io_.out << "reload: "
              << (kept->reloadDate ? dateText(kept->reloadDate->sinceReferenceDate)
                                   : std::string("never"))
              << " (" << kept->policy.value("kind", "?") << ")\n";
    }
  }
  // Left out with `--json`, so that the output stays a single JSON document.
  if (options.out && !options.json) io_.out << "wrote " << *options.out << "\n";
  return 0;
}


}  // namespace device
