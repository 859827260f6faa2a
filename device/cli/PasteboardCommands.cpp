/*
 * Turns the words of a `pasteboard` command into one read or write of the general pasteboard and
 * an exit status. `run` picks a handler by the first word, and the handler checks its arguments
 * before it touches a file or the pasteboard. Both commands that copy a file end in `copyFile`,
 * which passes the open file on instead of loading it. A copy that succeeds prints the change
 * count it got back, so a caller can tell which write was its own.
 */
#include "device/cli/PasteboardCommands.h"

#include <algorithm>

#include "device/actions/PasteboardActions.h"
#include "device/actions/TextArgument.h"
#include "device/cli/OptionReader.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/UnicodeText.h"
#include "platform/ui/images/Image.h"
#include "platform/ui/images/PictureRows.h"
#include "platform/ui/pasteboard/Pasteboard.h"
#include "store/StoreOutcome.h"

namespace device {
namespace {

using platform::Pasteboard;

// Type identifiers name what the bytes are; they travel in JSON and are shown on a terminal.
bool isPrintableUTF8(std::string_view text) {
  // Bytes are compared as unsigned because those of a multi-byte character are 0x80 and above. As
  // signed chars they would be negative, count as below 0x20, and make every non-ASCII name fail.
  return platform::UnicodeText::isValidUTF8(text) &&
         std::none_of(text.begin(), text.end(),
                      [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// Half of what a pasteboard file may hold, so a copied file always leaves the pasteboard readable.
constexpr platform::ReadLimits kCopiedFileLimits{platform::ReadLimits::kDefaultMaxBytes / 2};

// The limit in the message comes from the constant that is enforced, so the two cannot drift
// apart. Shifting right by 20 turns bytes into whole MiB: 3,145,728 gives 3.
std::string unreadable(const std::string& file) {
  return "cannot read '" + file + "' (it must be a regular file of at most " +
         std::to_string(kCopiedFileLimits.maxBytes >> 20) + " MiB)";
}

// The first bytes of a file, enough to tell a picture's kind; none when it cannot be read.
std::optional<std::string> leadOf(platform::FileSystem& fs, const platform::Path& path) {
  constexpr std::size_t kLead = 16;
  const auto file = fs.openForReading(path, kCopiedFileLimits);
  if (!file) return std::nullopt;
  std::string lead(kLead, '\0');
  std::size_t filled = 0;
  // One read may bring fewer bytes than asked for, so reading goes on until the buffer is full or
  // a read returns 0 at the end. After a first read of 10 bytes, the next asks for 6 at offset 10.
  while (filled < kLead) {
    const auto got = file->read(lead.data() + filled, kLead - filled);
    if (!got) return std::nullopt;
    if (*got == 0) break;
    filled += *got;
  }
  // Cuts off the zero padding when the file is shorter than the buffer. An empty file gives an
  // empty string, not none, because it could be read.
  lead.resize(filled);
  return lead;
}

// Copies a file's bytes as one representation of `type`, read in pieces: a picture of many MiB is
// never held whole. None when the file cannot be read (or changed while copied), or the pasteboard
// cannot be written; `unreadableFile` says which.
std::optional<std::int64_t> copyFile(platform::FileSystem& fs, const platform::Path& path,
                                     std::string_view type, bool& unreadableFile) {
  // Starts true so that both early returns below count as the file's failure. It is cleared only
  // once the file is open, and callers choose their message by it.
  unreadableFile = true;
  const auto status = fs.status(path);
  if (!status || status->size > kCopiedFileLimits.maxBytes) return std::nullopt;
  const auto file = fs.openForReading(path, kCopiedFileLimits);
  if (!file) return std::nullopt;
  unreadableFile = false;
  // The size measured above goes along with the open file, so nothing has to be read here to learn
  // the length.
  return PasteboardActions::copyDataFrom(*file, status->size, type);
}

}  // namespace

int PasteboardCommands::run(const std::vector<std::string>& args) {
  if (args.empty()) {
    return io_.usageError("pasteboard needs a subcommand: copy-text, copy-image, copy-data or show");
  }
  // With the subcommand alone this range is empty, and each handler decides what missing arguments
  // mean.
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (args[0] == "copy-text") return copyText(rest);
  if (args[0] == "copy-image") return copyImage(rest);
  if (args[0] == "copy-data") return copyData(rest);
  if (args[0] == "show") return show(rest);
  return io_.usageError("unknown pasteboard subcommand '" + args[0] + "'");
}

// Gathers one TEXT and at most one marker in any order, and writes only after the whole line has
// been accepted.
int PasteboardCommands::copyText(const std::vector<std::string>& args) {
  std::optional<std::string> text;
  auto marker = PasteboardActions::Marker::none;
  OptionReader reader(args, "pasteboard copy-text");
  while (reader.next()) {
    if (reader.at("--concealed") || reader.at("--transient")) {
      // Giving the same option twice is refused as well, since the first one has already set the
      // marker.
      if (marker != PasteboardActions::Marker::none) {
        reader.refuse("give at most one of --concealed and --transient");
      }
      marker = reader.at("--concealed") ? PasteboardActions::Marker::concealed
                                        : PasteboardActions::Marker::transient;
    } else if (!text) {
      text = reader.current();
    } else {
      reader.refuse("pasteboard copy-text takes one TEXT; quote it if it has spaces");
    }
  }
  // Mistakes met in the loop are only recorded there. They are reported before a missing TEXT, so
  // the user hears about the wrong option first.
  if (reader.mistake()) return io_.usageError(*reader.mistake());
  // Tests whether a TEXT was given, not whether it has characters; an empty argument passes here
  // and goes on to the next check.
  if (!text) return io_.usageError("pasteboard copy-text needs a TEXT");
  if (const auto mistake = textArgumentMistake("pasteboard copy-text", *text)) {
    return io_.usageError(*mistake);
  }
  const auto changeCount = PasteboardActions::copyText(*text, marker);
  if (!changeCount) return io_.failure("cannot write the pasteboard");
  io_.out << "changeCount " << *changeCount << "\n";
  return 0;
}

// Opens the file anew for each stage: its first bytes give the type, a decoding pass checks it,
// and then its bytes are copied. The copy comes last, so a refused picture leaves the pasteboard
// as it was.
int PasteboardCommands::copyImage(const std::vector<std::string>& args) {
  if (args.size() != 1) return io_.usageError("pasteboard copy-image needs one FILE (PNG or JPEG)");
  const platform::Path path = args[0];
  platform::FileSystem& fs = *environment_.fs;
  const auto lead = leadOf(fs, path);
  if (!lead) return io_.failure(unreadable(args[0]));
  // Copied as the file's own bytes and type, the way an app copies an image it holds.
  const auto type = PasteboardActions::imageType(*lead);
  if (!type) return io_.failure("'" + args[0] + "' is not a PNG or JPEG image");
  // Checked a band at a time from the file, as capture will read it: never decoded whole.
  platform::PictureRows::Refusal refusal{};
  // Takes a function that opens the file, not an open file, so each call gives a fresh reader at
  // the start.
  if (!platform::PictureRows::decodesWhole(
          [&] { return fs.openForReading(path, kCopiedFileLimits); },
          platform::PictureRows::kMaxPixels, &refusal)) {
    return io_.failure("'" + args[0] + "' " +
                       (refusal == platform::PictureRows::Refusal::tooLarge
                            ? "is too large: " +
                                  std::string(store::describe(store::StoreOutcome::imageTooLarge))
                            : std::string("does not decode (damaged or cut short)")));
  }
  bool unreadableFile = false;
  const auto changeCount = copyFile(fs, path, *type, unreadableFile);
  if (!changeCount) {
    return io_.failure(unreadableFile ? unreadable(args[0]) : "cannot write the pasteboard");
  }
  io_.out << "changeCount " << *changeCount << "\n";
  return 0;
}

// Copies a file under the type the user names. Unlike `copyImage` it does not compare the content
// with that type.
int PasteboardCommands::copyData(const std::vector<std::string>& args) {
  std::optional<std::string> file;
  std::optional<std::string> type;
  OptionReader reader(args, "pasteboard copy-data");
  while (reader.next()) {
    if (reader.at("--type")) {
      type = reader.value("a UTI");
    } else if (!file) {
      file = reader.current();
    } else {
      reader.refuse("pasteboard copy-data takes one FILE");
    }
  }
  if (reader.mistake()) return io_.usageError(*reader.mistake());
  if (!file || !type) return io_.usageError("pasteboard copy-data needs FILE --type UTI");
  // Runs after the test above because it dereferences `type`.
  if (!isPrintableUTF8(*type)) {
    return io_.usageError("--type needs a UTI in UTF-8 without control characters");
  }
  bool unreadableFile = false;
  const auto changeCount = copyFile(*environment_.fs, *file, *type, unreadableFile);
  if (!changeCount) {
    return io_.failure(unreadableFile ? unreadable(*file) : "cannot write the pasteboard");
  }
  io_.out << "changeCount " << *changeCount << "\n";
  return 0;
}

int PasteboardCommands::show(const std::vector<std::string>& args) {
  bool json = false;
  OptionReader reader(args, "pasteboard show");
  while (reader.next()) {
    if (reader.at("--json")) {
      json = true;
    } else {
      reader.unknown();
    }
  }
  if (reader.mistake()) return io_.usageError(*reader.mistake());
  if (json) {
    io_.out << PasteboardActions::describeJSON() << "\n";
    return 0;
  }
  auto& pasteboard = Pasteboard::general();
  const std::int64_t changeCount = pasteboard.changeCount();
  printOutline(changeCount, pasteboard.items());
  return 0;
}

// Prints one line per representation, so an item with two types fills two lines with the same
// index.
void PasteboardCommands::printOutline(std::int64_t changeCount,
                                      const std::vector<platform::PasteboardItem>& items) {
  io_.out << "changeCount " << changeCount << "\n";
  if (items.empty()) io_.out << "(empty)\n";
  for (std::size_t i = 0; i < items.size(); ++i) {
    for (const auto& representation : items[i]) {
      io_.out << "item " << i << "  " << representation.type << "  " << representation.data.size()
              << " bytes";
      // Text is shown only when `shownText` yields it. Otherwise other lines of a concealed item
      // get a note, while the marker's own line does not, as its type already says so.
      if (const auto text = PasteboardActions::shownText(items[i], representation)) {
        io_.out << "  \"" << *text << "\"";
      } else if (PasteboardActions::isConcealed(items[i]) &&
                 representation.type != Pasteboard::kConcealedType) {
        io_.out << "  (concealed)";
      }
      io_.out << "\n";
    }
  }
}

}  // namespace device
