#pragma once

#include <array>
#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace store::coding {

// The bytes the index's writer escapes: every one below 0x20, the quote and the backslash.
// One lookup a byte where three comparisons were the hot spot of a rewrite: most strings (keys,
// kinds, file names) are shorter than the 16-byte scan below and end in that lookup.
inline constexpr auto kNeedsEscape = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = true;
  table['"'] = true;
  table['\\'] = true;
  return table;
}();

inline bool needsEscape(char c) { return kNeedsEscape[static_cast<unsigned char>(c)]; }

// Past every byte from `p` the writer leaves as it is: at the first it escapes, or at `end`.
inline const char* plainRun(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i control = _mm_set1_epi8(0x1F);
  for (; end - p >= 16; p += 16) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // s <= 0x1F (unsigned) exactly when max(s, 0x1F) == 0x1F.
    const __m128i hits = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(s, quote), _mm_cmpeq_epi8(s, backslash)),
        _mm_cmpeq_epi8(_mm_max_epu8(s, control), control));
    const int mask = _mm_movemask_epi8(hits);
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
  }
#endif
  while (p != end && !needsEscape(*p)) ++p;
  return p;
}

}  // namespace store::coding
