/*
 * Carries out the store and capture commands against the shared clip store and the general
 * pasteboard. For store, run takes off the subcommand and hands the rest to list or addText. Both
 * read all their arguments before they touch the store, so a usage error returns 2 with nothing
 * loaded or added.
 */
#include "device/StoreCommands.h"

#include <charconv>
#include <ctime>
#include <iomanip>

#include "platform/ui/Pasteboard.h"
#include "store/ClipItemCoding.h"
#include "store/ClipboardStore.h"
#include "store/PasteboardCapture.h"

namespace device {
namespace {

std::string isoTime(platform::Date date) {
  // The cast drops any fraction of a second, and gmtime_r makes the listed time UTC, whatever time
  // zone the host is set to.
  const auto seconds = static_cast<std::time_t>(date.unixTime());
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
  return text;
}

// One line per clip: control characters would break the listing, so they are shown escaped.
std::string oneLine(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (static_cast<unsigned char>(c) < 0x20) {
      // The test casts to unsigned because UTF-8 bytes from 0x80 up are negative where char is
      // signed; without the cast, accented letters would land here and turn into question marks.
      out += '?';
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

int StoreCommands::run(const std::vector<std::string>& args) {
  if (args.empty()) return io_.usageError("store needs a subcommand: list or add-text");
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (args[0] == "list") return list(rest);
  if (args[0] == "add-text") return addText(rest);
  return io_.usageError("unknown store subcommand '" + args[0] + "'");
}

int StoreCommands::capture(const std::vector<std::string>& args) {
  if (!args.empty()) return io_.usageError("capture takes no arguments");
  const bool held = store::captureCurrentPasteboard(platform::Pasteboard::general());
  // The answer is in the printed word only: the exit status is 0 for "no" as well.
  io_.out << (held ? "yes" : "no") << "\n";
  return 0;
}

int StoreCommands::list(const std::vector<std::string>& args) {
  bool json = false;
  // The largest size_t stands for no limit, as no list can be longer.
  std::size_t limit = static_cast<std::size_t>(-1);
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--json") {
      json = true;
    } else if (args[i] == "--limit") {
      if (i + 1 >= args.size()) return io_.usageError("--limit needs a number");
      const std::string& text = args[++i];
      std::size_t value = 0;
      const auto parsed = std::from_chars(text.data(), text.data() + text.size(), value);
      // Both tests are needed: 12x parses as 12 but stops before the end, while a number too big
      // for size_t is read to its end and fails only through ec.
      if (parsed.ec != std::errc() || parsed.ptr != text.data() + text.size()) {
        return io_.usageError("--limit needs a whole number, not '" + text + "'");
      }
      limit = value;
    } else {
      return io_.usageError("unknown option '" + args[i] + "' for store list");
    }
  }
  auto items = store::ClipboardStore::shared().loadItems();
  // Cut before the output form is chosen, so --limit holds for JSON too; a limit of 0 lists
  // nothing.
  if (items.size() > limit) items.resize(limit);
  if (json) {
    io_.out << store::encodeClipItems(items).value_or("[]") << "\n";
    return 0;
  }
  for (const auto& item : items) {
    // The width applies to the kind alone: a four-letter kind gets one space after it, which keeps
    // the ids in one column.
    io_.out << isoTime(item.createdAt) << "  " << std::left << std::setw(5)
            << store::rawValue(item.kind) << "  " << item.id.uuidString() << "  "
            << oneLine(item.displayTitle()) << "\n";
  }
  return 0;
}

int StoreCommands::addText(const std::vector<std::string>& args) {
  std::optional<std::string> text;
  store::ClipKind kind = store::ClipKind::text;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--kind") {
      if (i + 1 >= args.size()) return io_.usageError("--kind needs text or link");
      const auto parsed = store::clipKindFromRawValue(args[++i]);
      if (!parsed || (*parsed != store::ClipKind::text && *parsed != store::ClipKind::link)) {
        // The index has already moved on to the value, so args[i] here is the refused kind, not
        // --kind.
        return io_.usageError("--kind must be text or link, not '" + args[i] + "'");
      }
      kind = *parsed;
    } else if (!text) {
      text = args[i];
    } else {
      return io_.usageError("store add-text takes one TEXT; quote it if it has spaces");
    }
  }
  if (!text) return io_.usageError("store add-text needs a TEXT");
  if (text->empty()) return io_.usageError("store add-text needs a non-empty TEXT");
  auto& store = store::ClipboardStore::shared();
  // Asked before the add, because afterwards the clip just added could itself count as the
  // duplicate.
  const bool duplicate = store.isDuplicateText(*text);
  store.addTextClip(*text, kind);
  io_.out << (duplicate ? "duplicate: not stored\n" : "stored\n");
  return 0;
}

}  // namespace device
