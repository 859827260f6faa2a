/*
 * Turns the arguments of one invocation into one command and its exit status. takeRoot comes
 * first, because the directory it splits off is needed to make the environment this object is
 * built with. run gets the rest: it answers help, sets the process entitlements, and then either
 * handles install or reset here or passes the arguments to dispatch. dispatch builds a command
 * object for the name, hands it the same environment_ and io_, and returns its status.
 */
#include "device/cli/DeviceCommandLine.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "TandrelKeyboardEntitlements.h"
#include "TandrelWidgetEntitlements.h"
#include "device/cli/DefaultsCommands.h"
#include "device/cli/KeyboardCommands.h"
#include "device/cli/OptionReader.h"
#include "device/cli/PasteboardCommands.h"
#include "device/cli/ServeCommand.h"
#include "device/cli/StoreCommands.h"
#include "device/cli/WidgetCommands.h"
#include "platform/foundation/AppGroupContainers.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/SecTask.h"

namespace device {
namespace {

// Printed whole for help and for an empty command line. Nothing links this text to dispatch or to
// the option readers, so a new command, option or default has to be written here by hand as well.
constexpr const char* kUsage =
    "usage: tandrel-device [--root DIR] [--help] <command>\n"
    "\n"
    "commands:\n"
    "  install                          make the App Group containers the extensions name\n"
    "  reset                            wipe the device (containers, settings, pasteboard)\n"
    "  pasteboard copy-text TEXT [--concealed|--transient]\n"
    "                                   put a text on the pasteboard (optionally marked private)\n"
    "  pasteboard copy-image FILE       put a PNG or JPEG image on the pasteboard\n"
    "  pasteboard copy-data FILE --type UTI\n"
    "                                   put any bytes on the pasteboard under a type\n"
    "  pasteboard show [--json]         what the pasteboard holds and its changeCount\n"
    "  capture                          record the pasteboard in the clip store; prints yes or no\n"
    "  store list [--json] [--limit N]  the clips, newest first\n"
    "  store add-text TEXT [--kind text|link]\n"
    "                                   store a text clip unless it repeats the newest one\n"
    "  defaults read|write|delete SUITE KEY [-bool|-float|-string VALUE]\n"
    "                                   a settings suite: print, set or remove one typed value\n"
    "  keyboard screenshot --out F.png [keyboard options]\n"
    "                                   the keyboard's view as a PNG at the device's scale\n"
    "  keyboard tree [--json] [keyboard options]\n"
    "                                   the keyboard's view tree: kinds, frames, titles, colours\n"
    "  keyboard play [--text T] [--json] [keyboard options] STEP...\n"
    "                                   a person's session on the keyboard; prints the field's\n"
    "                                   text (--json: with the events and their times). A STEP is\n"
    "                                   one argument: tap|double-tap|down KEY, move DX DY, up,\n"
    "                                   up-outside, cancel, hold KEY S, wait S, appear,\n"
    "                                   disappear, field-type T, copy-text TEXT, tree FILE,\n"
    "                                   shot FILE, tap-clip N (the N-th clip the strip shows, from\n"
    "                                   the left), drag-strip DX, toggle-strip, select FROM TO\n"
    "                                   (the field's selection in characters; equal: a caret).\n"
    "                                   KEY: a key's title\n"
    "                                   (any case), shift, delete, globe, return, space; KEY#N for\n"
    "                                   the N-th such key\n"
    "  serve [--port N] [--open]        the phone for a browser on 127.0.0.1 (port 8390 by\n"
    "                                   default, 0 for any free one), to its owner only: prints\n"
    "                                   the address that signs in (with this run's key; --open\n"
    "                                   opens it) and serves until interrupted\n"
    "  serve --routes                   the routes it serves, and what each answers\n"
    "  widget gallery [--json]          the widgets the widget extension offers\n"
    "  widget placeholder|snapshot|timeline [widget options]\n"
    "                                   ask the widget for an entry (a timeline also gives\n"
    "                                   when to ask again); prints a summary, or with --json the\n"
    "                                   entry, the reload date and policy, and the view tree\n"
    "\n"
    "keyboard options:\n"
    "  --page letters|numbers|symbols   reached by touching the page keys\n"
    "  --language latin|cyrillic        reached by touching the language key\n"
    "  --field-type T                   the field's keyboard type: a name (default, url,\n"
    "                                   emailAddress, numberPad, ...), a number, or none\n"
    "  --no-full-access  --no-switch-key  --appearance light|dark  --width POINTS\n"
    "\n"
    "widget options:\n"
    "  --family F                       systemSmall (default), systemMedium,\n"
    "                                   accessoryRectangular or accessoryInline\n"
    "  --json  --out F.png  --appearance light|dark\n"
    "                                   --out: the entry drawn in its family at the device scale\n"
    "\n"
    "The device root is --root DIR, else $TANDREL_DEVICE_ROOT, else\n"
    "$XDG_DATA_HOME/tandrel-device, else ~/.local/share/tandrel-device.\n";

// Looks at every argument, not just the first, so `store list --help` counts. An argument that is
// exactly --help or -h counts even where it would be an option's value.
bool wantsHelp(const std::vector<std::string>& args) {
  return std::find(args.begin(), args.end(), "--help") != args.end() ||
         std::find(args.begin(), args.end(), "-h") != args.end();
}

// The App Group names in an entitlements plist, in the order listed. A plist that does not parse,
// lacks the key or holds something other than an array there gives an empty list, and elements
// that are not strings are skipped; none of this is reported as an error.
std::vector<std::string> groupsOf(std::string_view entitlementsText) {
  std::vector<std::string> groups;
  const auto plist = platform::PropertyList::parse(entitlementsText);
  const auto* value = plist ? plist->find("com.apple.security.application-groups") : nullptr;
  if (const auto* list = value ? value->asArray() : nullptr) {
    for (const auto& group : *list) {
      if (const auto* name = group.asString()) groups.push_back(*name);
    }
  }
  return groups;
}

}  // namespace

// Takes --root only as the very first argument; anywhere else it stays in the command. For example
// {--root, /tmp/d, store, list} gives directory /tmp/d and command {store, list}, while {store,
// list} comes back whole with no directory. Empty arguments pass through too, and run answers them
// with the usage.
std::optional<DeviceCommandLine::Root> DeviceCommandLine::takeRoot(
    const std::vector<std::string>& args, const CommandIO& io) {
  Root root{std::nullopt, args};
  OptionReader reader(args, "tandrel-device");
  if (!reader.next() || !reader.at("--root")) return root;
  root.directory = reader.value("a directory");
  if (reader.mistake()) {
    io.usageError(*reader.mistake());
    return std::nullopt;
  }
  // With no mistake kept, the option and a non-empty value were both there, so two elements can be
  // erased.
  root.command.erase(root.command.begin(), root.command.begin() + 2);
  if (root.command.empty()) {
    io.usageError("missing command");
    return std::nullopt;
  }
  return root;
}

int DeviceCommandLine::run(const std::vector<std::string>& args) {
  // Everything below reads args[0] and begin() + 1, so the empty case has to leave first.
  if (args.empty()) {
    io_.err << kUsage;
    return 2;
  }
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    io_.out << kUsage;
    return 0;
  }
  // The store commands act as the keyboard extension would, with its entitlements.
  platform::SecTask::setProcessEntitlements(TandrelKeyboardEntitlements());

  const std::string command = args[0];
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  // Help is answered before the command is looked up or run: `reset --help` wipes nothing, and
  // even an unknown command followed by --help prints the usage with status 0.
  if (wantsHelp(rest)) {
    io_.out << kUsage;
    return 0;
  }
  // install and reset take no options, so a leftover argument is refused before anything on the
  // device is touched.
  if (command == "install") {
    if (!rest.empty()) return io_.usageError("install takes no arguments");
    return install();
  }
  if (command == "reset") {
    if (!rest.empty()) return io_.usageError("reset takes no arguments");
    return reset();
  }
  // Only JSON errors become a message here; an exception of another kind goes on to the caller.
  try {
    return dispatch(command, rest);
  } catch (const nlohmann::json::exception& e) {
    // The extensions' answers are read with checked types; should one still slip through, the
    // person gets a line saying so, not an abort.
    return io_.failure(command + ": an extension's answer could not be read (" + e.what() + ")");
  }
}

// Names are matched exactly, case included. store and capture share StoreCommands but enter it
// through different methods. Each command object is a temporary that lives until its call has
// returned the status.
int DeviceCommandLine::dispatch(const std::string& command, const std::vector<std::string>& rest) {
  if (command == "store") return StoreCommands(environment_, io_).run(rest);
  if (command == "capture") return StoreCommands(environment_, io_).capture(rest);
  if (command == "pasteboard") return PasteboardCommands(environment_, io_).run(rest);
  if (command == "defaults") return DefaultsCommands(environment_, io_).run(rest);
  if (command == "keyboard") return KeyboardCommands(environment_, io_).run(rest);
  if (command == "widget") return WidgetCommands(environment_, io_).run(rest);
  if (command == "serve") return ServeCommand(environment_, io_).run(rest);
  return io_.usageError("unknown command '" + command + "'");
}

// Makes a container for each group either extension names: the keyboard's groups first, then those
// of the widget not yet in the list. With keyboard {a} and widget {a, b}, the loop makes a once
// and then b.
int DeviceCommandLine::install() {
  platform::AppGroupContainers containers(*environment_.fs, environment_.deviceRoot);
  std::vector<std::string> groups = groupsOf(TandrelKeyboardEntitlements());
  for (auto& group : groupsOf(TandrelWidgetEntitlements())) {
    if (std::find(groups.begin(), groups.end(), group) == groups.end()) groups.push_back(group);
  }
  for (const auto& group : groups) {
    // The first failure ends the command; groups before it stay installed and their lines are
    // already printed.
    if (!containers.install(group)) {
      return io_.failure("cannot make the container of App Group '" + group + "' under " +
                         environment_.deviceRoot.string());
    }
    io_.out << "installed App Group " << group << "\n";
  }
  return 0;
}

int DeviceCommandLine::reset() {
  // Only the device's own entries go, so a mistaken --root cannot wipe someone else's files.
  platform::FileSystem& fs = *environment_.fs;
  const platform::Path& root = environment_.deviceRoot;
  // The root directory itself stays, as does anything in it beside these four. A new top-level
  // entry has to be added here for reset to remove it. A failure stops the loop with the earlier
  // entries already gone.
  for (const char* entry : {"AppGroups", "Preferences", "Pasteboard", "device.json"}) {
    if (!fs.removeAll(root / entry)) {
      return io_.failure("cannot remove " + (root / entry).string());
    }
  }
  io_.out << "reset " << root.string() << "\n";
  return 0;
}

}  // namespace device
