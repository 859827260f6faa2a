/*
 * Turns one step argument, such as "hold delete 1.0", into a PlayStep or a one-line mistake. The
 * argument is split at white space, its first word is looked up in a grammar table, the number of
 * arguments is checked against that table, and then ArgumentReader fills the fields that the kind
 * uses. The reader indexes the split words without checking, so the count check has to come first.
 */
#include "device/play/PlaySteps.h"

#include <cctype>
#include <cstdint>
#include <sstream>

#include "device/actions/FieldTypeText.h"
#include "device/actions/ParseNumber.h"
#include "device/actions/TextArgument.h"

namespace device {
namespace {

// The longest wait or hold of one step.
constexpr double kMostSeconds = 3600;

// Runs of white space separate once, and blank text gives an empty vector, which is how a step
// without arguments counts as zero.
std::vector<std::string> words(std::string_view text) {
  std::istringstream in{std::string(text)};
  std::vector<std::string> result;
  for (std::string word; in >> word;) result.push_back(word);
  return result;
}

// The rest of `argument` after its first word and the blanks that follow it.
std::string restAfterFirstWord(std::string_view argument) {
  // Cuts from the original bytes instead of joining the split words, so inner spacing survives:
  // "copy-text a  b" gives "a  b" with both spaces.
  std::size_t at = argument.find_first_not_of(" \t");
  // With no first word the search starts at the end and finds nothing, so the result is empty.
  at = argument.find_first_of(" \t", at == std::string_view::npos ? argument.size() : at);
  if (at == std::string_view::npos) return {};
  at = argument.find_first_not_of(" \t", at);
  return at == std::string_view::npos ? std::string() : std::string(argument.substr(at));
}

// The number of words in `arguments` is also the number of arguments required, so a placeholder
// must stay a single word.
struct Grammar {
  std::string_view word;
  PlayStep::Kind kind;
  std::string_view arguments;  // how the step is written after its word, for messages
};

// A new kind needs a row here, and a case in ArgumentReader::read if it takes arguments, because
// the default there accepts the step without storing them.
constexpr Grammar kGrammar[] = {
    {"tap", PlayStep::Kind::tap, "KEY"},
    {"double-tap", PlayStep::Kind::doubleTap, "KEY"},
    {"down", PlayStep::Kind::down, "KEY"},
    {"move", PlayStep::Kind::move, "DX DY"},
    {"up", PlayStep::Kind::up, ""},
    {"up-outside", PlayStep::Kind::upOutside, ""},
    {"cancel", PlayStep::Kind::cancel, ""},
    {"hold", PlayStep::Kind::hold, "KEY SECONDS"},
    {"wait", PlayStep::Kind::wait, "SECONDS"},
    {"appear", PlayStep::Kind::appear, ""},
    {"disappear", PlayStep::Kind::disappear, ""},
    {"field-type", PlayStep::Kind::fieldType, "T"},
    {"copy-text", PlayStep::Kind::copyText, "TEXT"},
    {"tree", PlayStep::Kind::tree, "FILE"},
    {"shot", PlayStep::Kind::shot, "FILE"},
    {"tap-clip", PlayStep::Kind::tapClip, "N"},
    {"drag-strip", PlayStep::Kind::dragStrip, "DX"},
    {"toggle-strip", PlayStep::Kind::toggleStrip, ""},
    {"select", PlayStep::Kind::select, "FROM TO"},
};

// The match is exact, case included. The pointer leads into the constant table, so it stays valid
// after the call.
const Grammar* grammarOf(std::string_view word) {
  for (const Grammar& grammar : kGrammar) {
    if (grammar.word == word) return &grammar;
  }
  return nullptr;
}

// Whether the step has as many arguments as its grammar says; copy-text, tree and shot take the
// rest of the argument as one, which must not be empty.
bool hasItsArguments(const Grammar& grammar, std::size_t given) {
  // For these kinds a text or file name may contain blanks: "copy-text Bună ziua" arrives as two
  // arguments and still passes.
  const bool restIsOne = grammar.kind == PlayStep::Kind::copyText ||
                         grammar.kind == PlayStep::Kind::tree ||
                         grammar.kind == PlayStep::Kind::shot;
  // "hold delete 1.0" has two arguments, and "KEY SECONDS" has two words.
  return restIsOne ? given > 0 : given == words(grammar.arguments).size();
}

// What a step's words after the first mean, into `step`; false with `*mistake` (which starts with
// `quoted`, the step as given) when one does not read.
class ArgumentReader {
 public:
  // `parts` and `step` are kept by reference and `mistake` as a pointer, so they must outlive the
  // reader.
  ArgumentReader(PlayStep& step, const std::vector<std::string>& parts, std::string quoted,
                 std::string* mistake)
      : step_(step), parts_(parts), quoted_(std::move(quoted)), mistake_(mistake) {}

  // Expects the step's kind to be set and its argument count checked; parts_[1] and parts_[2]
  // exist for the kinds that use them because of that check.
  bool read(std::string_view argument) {
    switch (step_.kind) {
      case PlayStep::Kind::tap:
      case PlayStep::Kind::doubleTap:
      case PlayStep::Kind::down:
        step_.key = parts_[1];
        return true;
      case PlayStep::Kind::hold:
        step_.key = parts_[1];
        return seconds(parts_[2]);
      case PlayStep::Kind::wait:
        return seconds(parts_[1]);
      case PlayStep::Kind::move:
        // Stops at the first number that does not read; a DX already stored does no harm, since
        // parse drops the whole step on failure.
        return points(parts_[1], &step_.dx, "DX and DY must be numbers of points") &&
               points(parts_[2], &step_.dy, "DX and DY must be numbers of points");
      case PlayStep::Kind::dragStrip:
        return points(parts_[1], &step_.dx,
                      "DX must be a number of points, not '" + parts_[1] + "'");
      case PlayStep::Kind::tapClip:
        return clip(parts_[1]);
      case PlayStep::Kind::fieldType:
        return fieldType(parts_[1]);
      case PlayStep::Kind::select:
        return place(parts_[1], &step_.from) && place(parts_[2], &step_.to);
      case PlayStep::Kind::copyText:
        step_.text = restAfterFirstWord(argument);
        if (const auto mistake = textArgumentMistake("copy-text", step_.text)) {
          return fail(*mistake);
        }
        return true;
      case PlayStep::Kind::tree:
      case PlayStep::Kind::shot:
        step_.text = restAfterFirstWord(argument);
        return true;
      // The remaining kinds take no arguments, so the kind alone says everything.
      default:
        return true;
    }
  }

 private:
  // Returns false so that a caller can report the mistake and refuse in one statement.
  bool fail(const std::string& what) {
    *mistake_ = quoted_ + ": " + what;
    return false;
  }

  bool seconds(const std::string& text) {
    const auto value = parseNumber<double>(text);
    // The driven clock runs every timer due on the way, so a wait of days would keep the keyboard
    // busy for minutes: a session of a person's pace needs no more than an hour a step.
    if (!value || *value < 0 || *value > kMostSeconds) {
      return fail("SECONDS must be a number from 0 to 3600, not '" + text + "'");
    }
    // Both limits are accepted: 0 and 3600 pass, while -1 and 3600.5 are refused above.
    step_.seconds = *value;
    return true;
  }

  // Any number that parses is taken, negative ones included, because a finger can move either way.
  bool points(const std::string& text, double* into, const std::string& problem) {
    const auto value = parseNumber<double>(text);
    if (!value) return fail(problem);
    *into = *value;
    return true;
  }

  // Clips count from 1, so 0 is refused. Whether the strip shows that many clips is not known
  // here.
  bool clip(const std::string& text) {
    const auto n = parseNumber<int>(text);
    if (!n || *n < 1) return fail("N must be a whole number from 1, not '" + text + "'");
    step_.clip = *n;
    return true;
  }

  bool place(const std::string& text, std::size_t* into) {
    const auto n = parseNumber<std::size_t>(text);
    if (!n) return fail("FROM and TO must be whole numbers of characters, not '" + text + "'");
    *into = *n;
    return true;
  }

  bool fieldType(const std::string& text) {
    const auto type = fieldTypeFromText(text);
    if (!type) return fail("T must be a type name (such as emailAddress), a number or none");
    // Unwraps just the outer optional: empty there means unreadable text, while an empty inner one
    // is "none" and is stored as such.
    step_.fieldType = *type;
    return true;
  }

  PlayStep& step_;
  const std::vector<std::string>& parts_;
  const std::string quoted_;
  std::string* mistake_;
};

}  // namespace

// Uses the same conversion as the field-type step, so both accept the same spellings.
std::optional<std::optional<platform::KeyboardType>> PlaySteps::fieldType(
    const std::string& text) {
  return fieldTypeFromText(text);
}

// Writes `*mistake` only on failure, so the pointer must not be null and its old content stays
// after a success.
std::optional<PlayStep> PlaySteps::parse(std::string_view argument, std::string* mistake) {
  const std::vector<std::string> parts = words(argument);
  if (parts.empty()) {
    *mistake = "an empty step";
    return std::nullopt;
  }
  const Grammar* grammar = grammarOf(parts[0]);
  if (grammar == nullptr) {
    *mistake = "unknown step '" + parts[0] + "'";
    return std::nullopt;
  }
  const std::string quoted = "step '" + std::string(argument) + "'";
  // The step's own word is not counted: "tap a b" gives 2 against 1 and reports "step 'tap a b':
  // expected 'tap KEY'".
  if (!hasItsArguments(*grammar, parts.size() - 1)) {
    *mistake = quoted + ": expected '" + std::string(grammar->word) +
               (grammar->arguments.empty() ? "" : " ") + std::string(grammar->arguments) + "'";
    return std::nullopt;
  }
  PlayStep step;
  step.kind = grammar->kind;
  step.source = std::string(argument);
  // A step that was filled halfway is never handed out.
  if (!ArgumentReader(step, parts, quoted, mistake).read(argument)) return std::nullopt;
  return step;
}

}  // namespace device
