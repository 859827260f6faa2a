#include "device/cli/StoreCommands.h"

#include <charconv>
#include <iomanip>

#include "device/actions/TextArgument.h"
#include "device/cli/OptionReader.h"
#include "platform/foundation/AppGroupContainers.h"
#include "platform/foundation/UtcFormat.h"
#include "platform/ui/pasteboard/Pasteboard.h"
#include "store/AppGroup.h"
#include "store/ClipItemCoding.h"
#include "store/ClipboardStore.h"
#include "store/PasteboardCapture.h"

namespace device {
namespace {

// The time in UTC, or the raw seconds since 2001 when no calendar year from 1 to 9999 holds it
// (a hand-edited or foreign index may say anything).
std::string isoTime(platform::Date date) {
  if (auto text = platform::formatUtc(date, "%Y-%m-%d %H:%M:%S")) return *text;
  char raw[64];
  const auto printed = std::to_chars(raw, raw + sizeof raw, date.sinceReferenceDate);
  return std::string(raw, printed.ptr) + " s";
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

std::unique_ptr<store::ClipboardStore> StoreCommands::openStore() {
  const std::string& group = store::appGroupIdentifier();
  platform::AppGroupContainers containers(*environment_.fs, environment_.deviceRoot);
  if (!containers.containerURLForSecurityApplicationGroupIdentifier(group)) {
    io_.err << "Fatal error: " << store::ClipboardStore::missingContainerMessage(group) << "\n";
    return nullptr;
  }
  return std::make_unique<store::ClipboardStore>(environment_, group);
}

int StoreCommands::capture(const std::vector<std::string>& args) {
  if (!args.empty()) return io_.usageError("capture takes no arguments");
  const auto clips = openStore();
  if (!clips) return 1;
  const store::CaptureOutcome outcome =
      store::capturePasteboard(platform::Pasteboard::general(), *clips);
  // "yes" means what the pasteboard held is in the history now; anything else is said plainly.
  const bool recorded = outcome.stored && store::isRecorded(*outcome.stored);
  io_.out << (recorded ? "yes" : "no") << "\n";
  if (outcome.stored && *outcome.stored != store::StoreOutcome::stored &&
      *outcome.stored != store::StoreOutcome::duplicate) {
    return io_.failure("capture: " + std::string(store::describe(*outcome.stored)));
  }
  return 0;
}

int StoreCommands::list(const std::vector<std::string>& args) {
  bool json = false;
  std::optional<std::size_t> limit;
  OptionReader reader(args, "store list");
  while (reader.next()) {
    if (reader.at("--json")) {
      json = true;
    } else if (reader.at("--limit")) {
      limit = reader.number<std::size_t>("a whole number");
    } else {
      reader.unknown();
    }
  }
  if (reader.mistake()) return io_.usageError(*reader.mistake());
  const auto clips = openStore();
  if (!clips) return 1;
  const auto line = [&](const store::ClipItem& item) {
    io_.out << isoTime(item.createdAt) << "  " << std::left << std::setw(5)
            << store::rawValue(item.kind) << "  " << item.id.uuidString() << "  "
            << oneLine(item.displayTitle()) << "\n";
  };
  if (limit) {
    // A limit reads only what it shows, in memory that does not grow with the history.
    const auto items = clips->loadNewestItems(*limit);
    if (json) {
      io_.out << store::encodeClipItems(items).value_or("[]") << "\n";
      return 0;
    }
    for (const auto& item : items) line(item);
    return 0;
  }
  // The whole history is printed as it is read, a clip at a time, so the command's memory does
  // not grow with it. The store checks the whole index before the first clip: an unreadable one
  // lists nothing, as an empty store does.
  if (!json) {
    clips->forEachItem([&](const store::ClipItem& item) {
      line(item);
      return true;
    });
    return 0;
  }
  bool first = true;
  bool written = true;
  io_.out << '[';
  clips->forEachItem([&](const store::ClipItem& item) {
    // A clip just decoded always encodes again (its strings were valid UTF-8, its time finite).
    const auto record = store::encodeClipItem(item);
    if (!record) return written = false;
    if (!first) io_.out << ',';
    first = false;
    io_.out << *record;
    return true;
  });
  io_.out << "]\n";
  if (!written) return io_.failure("store list: a clip could not be written");
  return 0;
}

int StoreCommands::addText(const std::vector<std::string>& args) {
  std::optional<std::string> text;
  store::ClipKind kind = store::ClipKind::text;
  OptionReader reader(args, "store add-text");
  while (reader.next()) {
    if (reader.at("--kind")) {
      if (const auto name = reader.choice("text or link", {"text", "link"})) {
        kind = *store::clipKindFromRawValue(*name);
      }
    } else if (!text) {
      text = reader.current();
    } else {
      reader.refuse("store add-text takes one TEXT; quote it if it has spaces");
    }
  }
  if (reader.mistake()) return io_.usageError(*reader.mistake());
  if (!text) return io_.usageError("store add-text needs a TEXT");
  if (text->empty()) return io_.usageError("store add-text needs a non-empty TEXT");
  if (const auto mistake = textArgumentMistake("store add-text", *text)) {
    return io_.usageError(*mistake);
  }
  const auto clips = openStore();
  if (!clips) return 1;
  const store::StoreOutcome outcome = clips->tryAddTextClip(*text, kind);
  if (outcome == store::StoreOutcome::duplicate) {
    io_.out << "duplicate: not stored\n";
  } else if (outcome == store::StoreOutcome::stored) {
    io_.out << "stored\n";
  } else {
    return io_.failure("store add-text: " + std::string(store::describe(outcome)));
  }
  return 0;
}

}  // namespace device
