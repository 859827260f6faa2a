#include "store/RecordLetters.h"

namespace store {

bool RecordLetters::upperCasesToAscii(const unsigned char* p, std::size_t at, std::size_t size) {
  const auto byte = [&](std::size_t k) -> unsigned { return at + k < size ? p[at + k] : 0u; };
  switch (p[at]) {
    case 0xC3: return byte(1) == 0x9F;
    case 0xC4: return byte(1) == 0xB1;
    case 0xC5: return byte(1) == 0x89 || byte(1) == 0xBF;
    case 0xC7: return byte(1) == 0xB0;
    case 0xE1: return byte(1) == 0xBA && byte(2) >= 0x96 && byte(2) <= 0x9A;
    case 0xEF: return byte(1) == 0xAC && byte(2) >= 0x80 && byte(2) <= 0x86;
    default: return false;
  }
}

bool RecordLetters::plain(std::string_view record) {
  const auto* p = reinterpret_cast<const unsigned char*>(record.data());
  for (std::size_t at = 0; at < record.size(); ++at) {
    // A backslash escapes the byte after it, which is passed over with it.
    if (p[at] == '\\') {
      if (at + 1 < record.size() && p[at + 1] == 'u') return false;
      ++at;
    } else if (p[at] >= 0x80 && upperCasesToAscii(p, at, record.size())) {
      return false;
    }
  }
  return true;
}

void RecordLetters::Reading::take(std::string_view piece) {
  for (const char c : piece) {
    if (!plain_) return;
    const auto byte = static_cast<unsigned char>(c);
    // Each character is judged once its last byte is seen, from the two bytes before it.
    const unsigned char seen[3] = {previous_[0], previous_[1], byte};
    if ((escaped_ && c == 'u') || upperCasesToAscii(seen, 0, 3) || upperCasesToAscii(seen, 1, 3)) {
      plain_ = false;
    }
    previous_[0] = previous_[1];
    previous_[1] = byte;
    escaped_ = !escaped_ && c == '\\';
  }
}

}  // namespace store
