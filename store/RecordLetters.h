#pragma once

#include <cstddef>
#include <string_view>

namespace store {

// What a record's bytes say about the letters a search compares, without decoding it: a JSON
// string stands for its own bytes but for its escapes, and upper-casing maps every character
// outside ASCII to characters outside ASCII but for a few (U+00DF, U+0131, U+0149, U+017F,
// U+01F0, U+1E96 to U+1E9A, U+FB00 to U+FB06: the sharp s, the dotless i, the ligatures...).
class RecordLetters {
 public:
  // Whether the UTF-8 character starting at `at` of the `size` bytes at `p` is one of those few.
  static bool upperCasesToAscii(const unsigned char* p, std::size_t at, std::size_t size);
  // Whether `record` holds neither a \u escape nor one of those characters: then its ASCII text
  // upper-cased is found among its own bytes, compared without case.
  static bool plain(std::string_view record);

  // The same judgement of a record handed on a piece at a time, a character or an escape split
  // across pieces included.
  class Reading {
   public:
    void take(std::string_view piece);
    bool plain() const { return plain_; }

   private:
    unsigned char previous_[2] = {0, 0};
    bool escaped_ = false;
    bool plain_ = true;
  };
};

}  // namespace store
