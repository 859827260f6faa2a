/*
 * Turns the words of a command line into one action on a device directory and an exit status. run
 * takes a leading --root first, because the commands find their files through the process-wide
 * DeviceRoot, then answers help, sets the entitlements and dispatches to install, reset or the
 * store subcommands. Bad arguments return 2, a failed file operation in install or reset returns
 * 1, and success returns 0. Results go to out_ and complaints to err_.
 */
#include "device/DeviceCommandLine.h"

#include <algorithm>
#include <charconv>
#include <ctime>
#include <iomanip>

#include "TandrelKeyboardEntitlements.h"
#include "TandrelWidgetEntitlements.h"
#include "platform/foundation/AppGroupContainers.h"
#include "platform/foundation/DeviceRoot.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/SecTask.h"
#include "store/ClipItemCoding.h"
#include "store/ClipboardStore.h"

namespace device {
namespace {

constexpr const char* kUsage =
    "usage: tandrel-device [--root DIR] [--help] <command>\n"
    "\n"
    "commands:\n"
    "  install                          make the App Group containers the extensions name\n"
    "  reset                            wipe the device (containers, settings, pasteboard)\n"
    "  store list [--json] [--limit N]  the clips, newest first\n"
    "  store add-text TEXT [--kind text|link]\n"
    "                                   store a text clip unless it repeats the newest one\n"
    "\n"
    "The device root is --root DIR, else $TANDREL_DEVICE_ROOT, else\n"
    "$XDG_DATA_HOME/tandrel-device, else ~/.local/share/tandrel-device.\n";

// Looks at each word it is given, not just the first, so "store add-text --help" prints the usage
// before the subcommand's own arguments are checked.
bool wantsHelp(const std::vector<std::string>& args) {
  return std::find(args.begin(), args.end(), "--help") != args.end() ||
         std::find(args.begin(), args.end(), "-h") != args.end();
}

// Whatever does not fit gives fewer groups, not an error: text that does not parse, a missing key
// or a value that is no array yields an empty list, and array members that are not strings are
// skipped.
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

std::string isoTime(platform::Date date) {
  // The cast drops fractions of a second, and gmtime_r gives UTC, so a listing does not change
  // with the machine's time zone. Unix time 0 prints as 1970-01-01 00:00:00.
  const auto seconds = static_cast<std::time_t>(date.unixTime());
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
  return text;
}

// One line per clip: control characters would break the listing, so they are shown escaped.
std::string oneLine(std::string_view text) {
  // Works byte by byte. The unsigned cast below lets bytes from 0x80 up through, so UTF-8 text
  // stays whole where a signed char would count as less than 0x20. A tab becomes a backslash and a
  // t, a carriage return a question mark.
  std::string out;
  for (const char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (static_cast<unsigned char>(c) < 0x20) {
      out += '?';
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

int DeviceCommandLine::usageError(const std::string& message) {
  err_ << "tandrel-device: " << message << " (see tandrel-device --help)\n";
  return 2;
}

int DeviceCommandLine::run(const std::vector<std::string>& argsIn) {
  // A copy, because --root and its value are erased from the front to leave the command at index
  // 0.
  std::vector<std::string> args = argsIn;
  if (args.empty()) {
    err_ << kUsage;
    return 2;
  }
  // Counts only as the first word. The root is set before any command asks for DeviceRoot::path(),
  // and after the erase "--root DIR reset" goes on exactly as "reset" would.
  if (args[0] == "--root") {
    if (args.size() < 2 || args[1].empty()) return usageError("--root needs a directory");
    platform::DeviceRoot::set(args[1]);
    args.erase(args.begin(), args.begin() + 2);
    if (args.empty()) return usageError("missing command");
  }
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    out_ << kUsage;
    return 0;
  }
  // The store commands act as the keyboard extension would, with its entitlements.
  platform::SecTask::setProcessEntitlements(TandrelKeyboardEntitlements());

  const std::string command = args[0];
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (wantsHelp(rest)) {
    out_ << kUsage;
    return 0;
  }
  if (command == "install") {
    if (!rest.empty()) return usageError("install takes no arguments");
    return install();
  }
  if (command == "reset") {
    if (!rest.empty()) return usageError("reset takes no arguments");
    return reset();
  }
  if (command == "store") return store(rest);
  return usageError("unknown command '" + command + "'");
}

int DeviceCommandLine::install() {
  auto containers = platform::AppGroupContainers::current();
  // Collects the groups of both extensions, the keyboard's first. A widget group already in the
  // list is not added again, so a shared container is made and announced once.
  std::vector<std::string> groups = groupsOf(TandrelKeyboardEntitlements());
  for (auto& group : groupsOf(TandrelWidgetEntitlements())) {
    if (std::find(groups.begin(), groups.end(), group) == groups.end()) groups.push_back(group);
  }
  for (const auto& group : groups) {
    if (!containers.install(group)) {
      err_ << "tandrel-device: cannot make the container of App Group '" << group << "' under "
           << platform::DeviceRoot::path().string() << "\n";
      return 1;
    }
    out_ << "installed App Group " << group << "\n";
  }
  return 0;
}

int DeviceCommandLine::reset() {
  // Only the device's own entries go, so a mistaken --root cannot wipe someone else's files.
  auto& fs = platform::FileSystem::real();
  const platform::Path root = platform::DeviceRoot::path();
  // The first entry that cannot be removed ends the loop with status 1; entries before it in this
  // order are gone by then.
  for (const char* entry : {"AppGroups", "Preferences", "Pasteboard", "device.json"}) {
    if (!fs.removeAll(root / entry)) {
      err_ << "tandrel-device: cannot remove " << (root / entry).string() << "\n";
      return 1;
    }
  }
  out_ << "reset " << root.string() << "\n";
  return 0;
}

int DeviceCommandLine::store(const std::vector<std::string>& args) {
  if (args.empty()) return usageError("store needs a subcommand: list or add-text");
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (args[0] == "list") return storeList(rest);
  if (args[0] == "add-text") return storeAddText(rest);
  return usageError("unknown store subcommand '" + args[0] + "'");
}

int DeviceCommandLine::storeList(const std::vector<std::string>& args) {
  bool json = false;
  // The largest size_t stands for "no limit", so the comparison after loading needs no case of its
  // own.
  std::size_t limit = static_cast<std::size_t>(-1);
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--json") {
      json = true;
    } else if (args[i] == "--limit") {
      if (i + 1 >= args.size()) return usageError("--limit needs a number");
      const std::string& text = args[++i];
      std::size_t value = 0;
      const auto parsed = std::from_chars(text.data(), text.data() + text.size(), value);
      // An unsigned from_chars takes no minus sign and the whole word must be used up, so "-1",
      // "5x" and the empty text are refused. "0" is accepted and leaves no clips.
      if (parsed.ec != std::errc() || parsed.ptr != text.data() + text.size()) {
        return usageError("--limit needs a whole number, not '" + text + "'");
      }
      limit = value;
    } else {
      return usageError("unknown option '" + args[i] + "' for store list");
    }
  }
  auto items = store::ClipboardStore::shared().loadItems();
  // The list runs newest first and resize drops from the back, so the newest clips are the ones
  // kept.
  if (items.size() > limit) items.resize(limit);
  if (json) {
    out_ << store::encodeClipItems(items).value_or("[]") << "\n";
    return 0;
  }
  for (const auto& item : items) {
    // setw holds for the next item alone, so the kind is padded to five columns and the other
    // columns are left as they are.
    out_ << isoTime(item.createdAt) << "  " << std::left << std::setw(5)
         << store::rawValue(item.kind) << "  " << item.id.uuidString() << "  "
         << oneLine(item.displayTitle()) << "\n";
  }
  return 0;
}

int DeviceCommandLine::storeAddText(const std::vector<std::string>& args) {
  std::optional<std::string> text;
  store::ClipKind kind = store::ClipKind::text;
  // --kind may stand before or after the text. The first word that is not --kind or its value
  // becomes the text, and a second one is refused, which catches an unquoted sentence.
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--kind") {
      if (i + 1 >= args.size()) return usageError("--kind needs text or link");
      const auto parsed = store::clipKindFromRawValue(args[++i]);
      // A kind the store knows but that is neither text nor link is refused as well. The ++i above
      // has already moved on, so args[i] in the message is the value given, not "--kind".
      if (!parsed || (*parsed != store::ClipKind::text && *parsed != store::ClipKind::link)) {
        return usageError("--kind must be text or link, not '" + args[i] + "'");
      }
      kind = *parsed;
    } else if (!text) {
      text = args[i];
    } else {
      return usageError("store add-text takes one TEXT; quote it if it has spaces");
    }
  }
  if (!text) return usageError("store add-text needs a TEXT");
  if (text->empty()) return usageError("store add-text needs a non-empty TEXT");
  auto& store = store::ClipboardStore::shared();
  // Asked before the add: once stored, the text would itself be the newest clip and look like a
  // repeat. The flag only picks the message; addTextClip is called either way.
  const bool duplicate = store.isDuplicateText(*text);
  store.addTextClip(*text, kind);
  out_ << (duplicate ? "duplicate: not stored\n" : "stored\n");
  return 0;
}

}  // namespace device
