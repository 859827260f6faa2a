#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace store {

// A JSON string's value decoded a piece at a time, for a string too long to hold twice: the bytes
// after its opening quote go in as they are read, its value comes out. Validated as the index's
// parser validates a string: raw bytes are UTF-8 with no control character, escapes are JSON's
// own, and a \u escape of a surrogate is one half of a pair with the other half. (The parsers at
// hand give a string's value only whole, however they read the document.)
class JsonStringPieces {
 public:
  enum class State { inside, ended, failed };

  // Decodes the start of `escaped`, appending its value to `out`: all of it while the string goes
  // on, up to and with its closing quote when that comes. How many bytes it used; once ended or
  // failed, none.
  std::size_t push(std::string_view escaped, std::string& out);
  State state() const { return state_; }

 private:
  enum class Step { plain, escape, hex, lowEscape, lowU };

  bool endUnit(std::string& out);
  void fail();

  State state_ = State::inside;
  Step step_ = Step::plain;
  std::uint32_t unit_ = 0;  // the \u escape's digits so far
  int digits_ = 0;
  std::uint32_t high_ = 0;  // a high surrogate waiting for its low half
  std::string cut_;         // raw bytes of a UTF-8 sequence the last piece ended inside
};

}  // namespace store
