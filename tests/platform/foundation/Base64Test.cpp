#include <gtest/gtest.h>

#include <string>

#include "platform/foundation/Base64.h"

namespace platform {
namespace {

TEST(Base64Test, KnownTextsEncodeAndDecode) {
  struct Case {
    std::string bytes;
    const char* text;
  };
  const Case cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\x00", 1), "AA=="},
      {std::string("\x00\x00\x00", 3), "AAAA"},
      {"\xFF\xFF\xFF", "////"},
      {"\xFB\xEF\xBE", "++++"},
      {"\xFF\xFE", "//4="},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encodeBase64(c.bytes), c.text) << c.text;
    EXPECT_EQ(decodeBase64(c.text), c.bytes) << c.text;
  }
}

TEST(Base64Test, EveryLengthAndEveryByteRoundTrips) {
  // Each length ends on a different padding; the bytes walk through all 256 values at every
  // position of a group of three.
  for (std::size_t length = 0; length <= 300; ++length) {
    std::string bytes(length, '\0');
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>((i * 7 + length) & 0xFF);
    const std::string text = encodeBase64(bytes);
    ASSERT_EQ(text.size(), (length + 2) / 3 * 4) << length;
    ASSERT_EQ(decodeBase64(text), bytes) << length;
  }
}

TEST(Base64Test, OnlyTheWrittenFormDecodes) {
  const char* refused[] = {
      "A",        "AB",       "ABC",
      "ABCDE",  // not whole groups
      "A===",     "====",     "=AAA",
      "AB=C",                  // padding anywhere but the last two places
      "AB==AAAA", "Zg==Zg==",  // padding before the end
      " Zg==",    "Zg== ",    "Zm 9v",
      "Zm9v\n",   "Zm\r\n9v",                          // blanks and line breaks
      "Zm9v!AAA", "Zm-_",     "Zm9v\x80\x80\x80\x80",  // outside the alphabet
      "Zg=",                                           // padding cut short
  };
  for (const char* text : refused) EXPECT_FALSE(decodeBase64(text)) << text;
  EXPECT_FALSE(decodeBase64(std::string("Zm9\0", 4)));
}

TEST(Base64Test, LeftoverBitsAreIgnored) {
  // A writer that leaves the unused low bits set still gives the same bytes.
  struct Case {
    const char* text;
    std::string bytes;
  };
  const Case cases[] = {
      {"Zh==", "f"},        {"Zv==", "f"}, {"Zm9=", "fo"}, {"AB==", std::string("\x00", 1)},
      {"//8=", "\xFF\xFF"},
  };
  for (const auto& c : cases) EXPECT_EQ(decodeBase64(c.text), c.bytes) << c.text;
}

}  // namespace
}  // namespace platform
