#include "device/play/PlaySteps.h"

#include <cctype>
#include <cstdint>
#include <sstream>

#include "device/actions/FieldTypeText.h"
#include "device/actions/ParseNumber.h"

namespace device {
namespace {

// The longest wait or hold of one step.
constexpr double kMostSeconds = 3600;

std::vector<std::string> words(std::string_view text) {
  std::istringstream in{std::string(text)};
  std::vector<std::string> result;
  for (std::string word; in >> word;) result.push_back(word);
  return result;
}

// The rest of `argument` after its first word and the blanks that follow it.
std::string restAfterFirstWord(std::string_view argument) {
  std::size_t at = argument.find_first_not_of(" \t");
  at = argument.find_first_of(" \t", at == std::string_view::npos ? argument.size() : at);
  if (at == std::string_view::npos) return {};
  at = argument.find_first_not_of(" \t", at);
  return at == std::string_view::npos ? std::string() : std::string(argument.substr(at));
}

struct Grammar {
  std::string_view word;
  PlayStep::Kind kind;
  std::string_view arguments;  // how the step is written after its word, for messages
};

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
};

}  // namespace

std::optional<std::optional<platform::KeyboardType>> PlaySteps::fieldType(
    const std::string& text) {
  return fieldTypeFromText(text);
}

std::optional<PlayStep> PlaySteps::parse(std::string_view argument, std::string* mistake) {
  const std::vector<std::string> parts = words(argument);
  const std::string quoted = "step '" + std::string(argument) + "'";
  if (parts.empty()) {
    *mistake = "an empty step";
    return std::nullopt;
  }
  const Grammar* grammar = nullptr;
  for (const Grammar& g : kGrammar) {
    if (g.word == parts[0]) grammar = &g;
  }
  if (grammar == nullptr) {
    *mistake = "unknown step '" + parts[0] + "'";
    return std::nullopt;
  }
  PlayStep step;
  step.kind = grammar->kind;
  step.source = std::string(argument);
  const std::size_t wanted = words(grammar->arguments).size();
  const bool restIsOne = step.kind == PlayStep::Kind::copyText ||
                         step.kind == PlayStep::Kind::tree || step.kind == PlayStep::Kind::shot;
  const std::string usage = std::string(grammar->word) + (grammar->arguments.empty() ? "" : " ") +
                            std::string(grammar->arguments);
  const std::size_t given = parts.size() - 1;
  if (restIsOne ? given == 0 : given != wanted) {
    *mistake = quoted + ": expected '" + usage + "'";
    return std::nullopt;
  }

  const auto seconds = [&](const std::string& text) -> bool {
    const auto value = parseNumber<double>(text);
    // The driven clock runs every timer due on the way, so a wait of days would keep the keyboard
    // busy for minutes: a session of a person's pace needs no more than an hour a step.
    if (!value || *value < 0 || *value > kMostSeconds) {
      *mistake = quoted + ": SECONDS must be a number from 0 to 3600, not '" + text + "'";
      return false;
    }
    step.seconds = *value;
    return true;
  };

  switch (step.kind) {
    case PlayStep::Kind::tap:
    case PlayStep::Kind::doubleTap:
    case PlayStep::Kind::down:
      step.key = parts[1];
      break;
    case PlayStep::Kind::hold:
      step.key = parts[1];
      if (!seconds(parts[2])) return std::nullopt;
      break;
    case PlayStep::Kind::wait:
      if (!seconds(parts[1])) return std::nullopt;
      break;
    case PlayStep::Kind::move: {
      const auto dx = parseNumber<double>(parts[1]);
      const auto dy = parseNumber<double>(parts[2]);
      if (!dx || !dy) {
        *mistake = quoted + ": DX and DY must be numbers of points";
        return std::nullopt;
      }
      step.dx = *dx;
      step.dy = *dy;
      break;
    }
    case PlayStep::Kind::tapClip: {
      const auto n = parseNumber<int>(parts[1]);
      if (!n || *n < 1) {
        *mistake = quoted + ": N must be a whole number from 1, not '" + parts[1] + "'";
        return std::nullopt;
      }
      step.clip = *n;
      break;
    }
    case PlayStep::Kind::dragStrip: {
      const auto dx = parseNumber<double>(parts[1]);
      if (!dx) {
        *mistake = quoted + ": DX must be a number of points, not '" + parts[1] + "'";
        return std::nullopt;
      }
      step.dx = *dx;
      break;
    }
    case PlayStep::Kind::fieldType: {
      const auto type = fieldType(parts[1]);
      if (!type) {
        *mistake = quoted + ": T must be a type name (such as emailAddress), a number or none";
        return std::nullopt;
      }
      step.fieldType = *type;
      break;
    }
    case PlayStep::Kind::copyText:
    case PlayStep::Kind::tree:
    case PlayStep::Kind::shot:
      step.text = restAfterFirstWord(argument);
      break;
    default:
      break;
  }
  return step;
}

}  // namespace device
