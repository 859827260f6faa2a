#include "store/JsonStringPieces.h"

#include <cstring>

#include "platform/foundation/UnicodeText.h"

namespace store {
namespace {

// Where the first eight bytes from `at` on that may hold a quote, a backslash or a control
// character begin: the words before hold none (the tests are the usual bit tricks for "a byte
// equal to" and "a byte less than", exact for the word as a whole).
std::size_t plainWords(std::string_view text, std::size_t at) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHighs = 0x8080808080808080u;
  auto hasZero = [&](std::uint64_t w) { return (w - kOnes) & ~w & kHighs; };
  for (; at + 8 <= text.size(); at += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + at, 8);
    if (hasZero(word ^ (kOnes * '"')) || hasZero(word ^ (kOnes * '\\')) ||
        ((word - kOnes * 0x20) & ~word & kHighs)) {
      break;
    }
  }
  return at;
}

// What a backslash and `c` stand for, other than \u; none (0) when that is no escape.
char shortEscape(char c) {
  switch (c) {
    case '"':
      return '"';
    case '\\':
      return '\\';
    case '/':
      return '/';
    case 'b':
      return '\b';
    case 'f':
      return '\f';
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    default:
      return 0;
  }
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

void JsonStringPieces::fail() {
  state_ = State::failed;
  cut_.clear();
}

bool JsonStringPieces::endUnit(std::string& out) {
  const std::uint32_t unit = unit_;
  if (high_ != 0) {
    if (unit < 0xDC00 || unit > 0xDFFF) return false;
    platform::UnicodeText::appendUTF8(out, static_cast<char32_t>(0x10000 + ((high_ - 0xD800) << 10) + (unit - 0xDC00)));
    high_ = 0;
    step_ = Step::plain;
  } else if (unit >= 0xD800 && unit <= 0xDBFF) {
    high_ = unit;
    step_ = Step::lowEscape;
  } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
    return false;
  } else {
    platform::UnicodeText::appendUTF8(out, static_cast<char32_t>(unit));
    step_ = Step::plain;
  }
  return true;
}

std::size_t JsonStringPieces::push(std::string_view escaped, std::string& out) {
  if (state_ != State::inside) return 0;
  std::size_t at = 0;
  while (at < escaped.size()) {
    const char c = escaped[at];
    switch (step_) {
      case Step::plain: {
        std::size_t end = plainWords(escaped, at);
        while (end < escaped.size() && escaped[end] != '"' && escaped[end] != '\\' &&
               static_cast<std::uint8_t>(escaped[end]) >= 0x20) {
          ++end;
        }
        std::string_view run = escaped.substr(at, end - at);
        std::string joined;
        if (!cut_.empty()) {
          joined = cut_ + std::string(run);
          cut_.clear();
          run = joined;
        }
        // A run the piece's end cut may end inside a character; one that an escape or the quote
        // ends may not.
        const std::size_t cut = end == escaped.size() ? platform::UnicodeText::incompleteTailBytes(run) : 0;
        const std::string_view whole = run.substr(0, run.size() - cut);
        if (!platform::UnicodeText::isValidUTF8(whole)) {
          fail();
          return end;
        }
        out.append(whole);
        cut_.assign(run.substr(run.size() - cut));
        at = end;
        if (at == escaped.size()) break;
        const char stop = escaped[at++];
        if (stop == '"') {
          state_ = State::ended;
          return at;
        }
        if (stop != '\\') {
          fail();
          return at;
        }
        step_ = Step::escape;
        break;
      }
      case Step::escape: {
        ++at;
        step_ = Step::plain;
        if (c == 'u') {
          step_ = Step::hex;
          unit_ = 0;
          digits_ = 0;
        } else if (const char value = shortEscape(c)) {
          out += value;
        } else {
          fail();
          return at;
        }
        break;
      }
      case Step::hex: {
        ++at;
        const int value = hexValue(c);
        if (value < 0) {
          fail();
          return at;
        }
        unit_ = unit_ << 4 | static_cast<std::uint32_t>(value);
        if (++digits_ == 4 && !endUnit(out)) {
          fail();
          return at;
        }
        break;
      }
      case Step::lowEscape:
      case Step::lowU: {
        ++at;
        if (c != (step_ == Step::lowEscape ? '\\' : 'u')) {
          fail();
          return at;
        }
        if (step_ == Step::lowEscape) {
          step_ = Step::lowU;
        } else {
          step_ = Step::hex;
          unit_ = 0;
          digits_ = 0;
        }
        break;
      }
    }
  }
  return at;
}

}  // namespace store
