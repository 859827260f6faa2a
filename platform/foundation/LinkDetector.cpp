#include "platform/foundation/LinkDetector.h"

#include <libpsl.h>
#include <unicode/idna.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uscript.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <stdexcept>

#include "platform/foundation/UnicodeText.h"

// What counts as a link.
//
// The text is read as runs of word characters: letters, digits and marks of any script, and
// . - _ % +. A run also ends where the letters of one dot-separated label change script (Han,
// kana and Hangul count as one), so a link written against text in a language without spaces is
// found on its own. A link starts where a run starts, and the first run that starts one wins. A
// link never holds white space, a line break, a control character, or < > " (the usual wrappers).
//
// - Scheme: a run that is exactly a known scheme (any case), then ':'.
//   http https ftp ftps sftp ssh ws wss rtsp webcal irc ircs take "//", optional user information
//   ending in '@', and a host; with a scheme the host needs no public suffix
//   ("http://localhost:8080" is a link).
//   mailto: takes an address (see E-mail, but any valid host) and an optional ?query.
//   tel: takes an optional '+' and digits, with '-' or '.' between them.
// - www.: a run that is "www." and at least one more label; no suffix test. URL "http://" + text.
// - Bare domain: two labels or more, the last one a suffix the public-suffix list knows (its
//   catch-all rule for unknown endings does not count: "example.notasuffix" is no link), and the
//   whole name not itself an ICANN public suffix ("com" or "co.uk" alone is no link; a private
//   one such as "github.io" is a site people name, so it is). URL "http://" + text.
//   Neither www. hosts nor bare domains are taken from a run that holds _ % or +, or that comes
//   right after @ / \ # ? & =, where the run belongs to something else (a path, an address).
// - E-mail: a local part (word characters, no dot first, last or doubled), '@', and a domain that
//   passes the bare-domain test. URL "mailto:" + address.
// - Hosts: a name must pass IDNA (UTS #46, nontransitional, STD3 rules, bidi and CONTEXTJ
//   checks), which is how internationalised names count and how bad labels are turned away; a
//   name of digits and dots alone must be a dotted IPv4 address. Trailing dots of a host are
//   sentence punctuation unless a path follows them. A host followed at once by _ % + or @ is
//   no link at all.
// - After the host: an optional :port (1 to 5 digits, at most 65535), then, if / ? or # follows,
//   a path, query and fragment running up to anything a link never holds. In that tail a closing
//   ) ] } belongs to the link only when it balances an opener before it in the tail; the first
//   that does not ends the link. Trailing sentence punctuation is then dropped: . , ; : ! ? ' ...
//   (U+2026), opening and closing quotation marks, and the CJK full stops, commas and marks.
// - The URL is ASCII: the scheme is lower-cased, a non-ASCII host is written in its IDNA form,
//   and characters a URL cannot hold are percent-encoded as UTF-8.
//
// Each run is read once; an attempt that fails reads no further than the host after it, which
// the scan then reads once more as a run of its own. So the time is linear in the text.

namespace platform {

struct LinkDetector::Impl {
  std::unique_ptr<psl_ctx_t, decltype(&psl_free)> suffixes{nullptr, &psl_free};
  std::unique_ptr<const icu::IDNA> idna;
};

namespace {

using Index = std::int32_t;
constexpr UChar32 kNone = U_SENTINEL;

constexpr std::array<std::string_view, 12> kHierarchicalSchemes = {
    "http", "https", "ftp", "ftps", "sftp", "ssh", "ws", "wss", "rtsp", "webcal", "irc", "ircs"};

bool isAsciiDigit(UChar32 c) {
  return c >= '0' && c <= '9';
}
bool isAsciiAlnum(UChar32 c) {
  return isAsciiDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isOneOf(UChar32 c, std::u16string_view set) {
  return c >= 0 && c <= 0xFFFF && set.find(static_cast<char16_t>(c)) != std::u16string_view::npos;
}

bool isHostChar(UChar32 c) {
  if (c < 0) return false;
  if (c < 0x80) return isAsciiAlnum(c) || c == '-' || c == '.';
  return u_isalnum(c) || (U_GET_GC_MASK(c) & U_GC_M_MASK) != 0;
}

bool isWordChar(UChar32 c) {
  return isHostChar(c) || isOneOf(c, u"_%+");
}

// The writing system of a letter, the scripts that share labels in Japanese and Korean names taken
// as one; digits, punctuation and combining marks have none (USCRIPT_COMMON).
UScriptCode scriptOf(UChar32 c) {
  if (c < 0x80) return isAsciiAlnum(c) && !isAsciiDigit(c) ? USCRIPT_LATIN : USCRIPT_COMMON;
  UErrorCode status = U_ZERO_ERROR;
  const UScriptCode script = uscript_getScript(c, &status);
  if (U_FAILURE(status) || script == USCRIPT_INHERITED) return USCRIPT_COMMON;
  if (script == USCRIPT_HIRAGANA || script == USCRIPT_KATAKANA || script == USCRIPT_HANGUL ||
      script == USCRIPT_BOPOMOFO) {
    return USCRIPT_HAN;
  }
  return script;
}

bool neverInLink(UChar32 c) {
  return UnicodeText::isWhitespaceOrNewline(static_cast<char32_t>(c)) ||
         u_charType(c) == U_CONTROL_CHAR || isOneOf(c, u"<>\"");
}

bool joinsPrevious(UChar32 c) {
  return isOneOf(c, u"@/\\#?&=");
}

bool startsTail(UChar32 c) {
  return isOneOf(c, u"/?#");
}

bool isUserinfoChar(UChar32 c) {
  return isWordChar(c) || isOneOf(c, u"~!$&'()*,;=:");
}

bool isTrailingPunctuation(UChar32 c) {
  // ASCII ones and their full-width forms, the ellipsis, the ideographic comma and full stop.
  if (isOneOf(c, u".,;:!?'\u2026\u3001\u3002\uFF01\uFF0C\uFF0E\uFF1A\uFF1B\uFF1F")) return true;
  const auto type = u_charType(c);
  return type == U_INITIAL_PUNCTUATION || type == U_FINAL_PUNCTUATION;
}

// RFC 3986's unreserved and reserved characters, and '%' so escapes already typed stay as they are.
bool mayStayInURL(unsigned char byte) {
  if (byte >= 0x80) return false;
  if (isAsciiAlnum(byte)) return true;
  static constexpr std::string_view kAllowed = "-._~:/?#[]@!$&'()*+,;=%";
  return kAllowed.find(static_cast<char>(byte)) != std::string_view::npos;
}

void appendPercentEncoded(std::string& out, std::string_view utf8) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char ch : utf8) {
    const auto byte = static_cast<unsigned char>(ch);
    if (mayStayInURL(byte)) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0x0F]);
    }
  }
}

// A host name of digits and dots alone reads as an IPv4 address to every resolver, so it must be
// a well-formed one.
bool isAcceptableNumericHost(const std::string& host) {
  if (!std::all_of(host.begin(), host.end(), [](char c) { return isAsciiDigit(c) || c == '.'; })) {
    return true;
  }
  int parts = 0;
  std::size_t start = 0;
  while (start <= host.size()) {
    std::size_t dot = host.find('.', start);
    if (dot == std::string::npos) dot = host.size();
    const std::size_t digits = dot - start;
    if (digits == 0 || digits > 3 || std::stoi(host.substr(start, digits)) > 255) return false;
    ++parts;
    start = dot + 1;
  }
  return parts == 4;
}

struct Found {
  Index start;
  Index end;
  std::string url;
};

// What may follow a host: nothing, only a ?query (mailto:), or port, path, query and fragment.
enum class Tail { none, query, full };

// One search over a UTF-16 range. Indexes are positions in the whole text.
class Scan {
 public:
  Scan(const icu::UnicodeString& text, Index begin, Index end, const psl_ctx_t& suffixes,
       const icu::IDNA& idna)
      : s_(text.getBuffer()),
        text_(text),
        begin_(begin),
        end_(end),
        suffixes_(suffixes),
        idna_(idna) {}

  std::optional<Found> first() const {
    for (Index i = begin_; i < end_;) {
      if (!isWordChar(at(i))) {
        i = after(i);
        continue;
      }
      const Index runEnd = wordEnd(i, isWordChar);
      if (auto found = matchRun(i, runEnd)) return found;
      i = runEnd;
    }
    return std::nullopt;
  }

 private:
  UChar32 at(Index i) const {
    if (i < begin_ || i >= end_) return kNone;
    UChar32 c;
    U16_NEXT(s_, i, end_, c);
    return c;
  }
  Index after(Index i) const {
    U16_FWD_1(s_, i, end_);
    return i;
  }
  UChar32 before(Index i) const {
    if (i <= begin_) return kNone;
    UChar32 c;
    U16_PREV(s_, begin_, i, c);
    return c;
  }
  Index previous(Index i) const {
    U16_BACK_1(s_, begin_, i);
    return i;
  }

  std::string utf8(Index from, Index to) const {
    std::string out;
    text_.tempSubStringBetween(from, to).toUTF8String(out);
    return out;
  }
  bool isAscii(Index from, Index to) const {
    return std::all_of(s_ + from, s_ + to, [](UChar unit) { return unit < 0x80; });
  }

  std::optional<Found> matchRun(Index start, Index runEnd) const {
    const UChar32 next = at(runEnd);
    if (next == ':') {
      if (auto found = matchScheme(start, runEnd)) return found;
    }
    if (next == '@') {
      if (before(start) == '@') return std::nullopt;
      return matchAddress(start, start, false);
    }
    return matchDomain(start, runEnd);
  }

  std::optional<Found> matchScheme(Index start, Index colon) const {
    if (!isAscii(start, colon)) return std::nullopt;
    std::string scheme = utf8(start, colon);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](char c) {
      return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    });
    const Index rest = colon + 1;
    if (std::find(kHierarchicalSchemes.begin(), kHierarchicalSchemes.end(), scheme) !=
        kHierarchicalSchemes.end()) {
      if (at(rest) != '/' || at(rest + 1) != '/') return std::nullopt;
      return matchAuthority(start, scheme + "://", rest + 2);
    }
    if (scheme == "mailto") return matchAddress(start, rest, true);
    if (scheme == "tel") return matchPhone(start, rest);
    return std::nullopt;
  }

  std::optional<Found> matchAuthority(Index start, const std::string& prefix, Index from) const {
    Index i = from;
    while (i < end_ && isUserinfoChar(at(i))) i = after(i);
    const Index hostStart = (i > from && at(i) == '@') ? i + 1 : from;
    const Index runEnd = hostRunEnd(hostStart);
    const Index hostEnd = withoutTrailingDots(hostStart, runEnd);
    const auto host = asciiHost(hostStart, hostEnd);
    if (!host) return std::nullopt;
    return finish(start, prefix, from, hostStart, hostEnd, runEnd, *host, Tail::full);
  }

  // An address whose local part starts at `from`: after "mailto:" (`viaScheme`, any valid host,
  // an optional ?query) or standing alone (a domain with a known suffix, nothing after it).
  std::optional<Found> matchAddress(Index start, Index from, bool viaScheme) const {
    const Index atSign = wordEnd(from, isWordChar);
    if (at(atSign) != '@' || !isLocalPart(from, atSign)) return std::nullopt;
    const Index hostStart = atSign + 1;
    const Index runEnd = hostRunEnd(hostStart);
    const Index hostEnd = withoutTrailingDots(hostStart, runEnd);
    const auto host = asciiHost(hostStart, hostEnd);
    if (!host || (!viaScheme && !isRegistrableDomain(*host))) return std::nullopt;
    return finish(start, "mailto:", from, hostStart, hostEnd, runEnd, *host,
                  viaScheme ? Tail::query : Tail::none);
  }

  std::optional<Found> matchPhone(Index start, Index from) const {
    Index i = from;
    if (at(i) == '+') ++i;
    Index digitsEnd = -1;
    for (UChar32 c = at(i); isAsciiDigit(c) || c == '-' || c == '.'; c = at(i)) {
      ++i;
      if (isAsciiDigit(c)) digitsEnd = i;
    }
    if (digitsEnd < 0 || isWordChar(at(i))) return std::nullopt;
    return Found{start, digitsEnd, "tel:" + utf8(from, digitsEnd)};
  }

  std::optional<Found> matchDomain(Index start, Index runEnd) const {
    if (hostRunEnd(start) != runEnd || joinsPrevious(before(start))) return std::nullopt;
    const Index hostEnd = withoutTrailingDots(start, runEnd);
    const auto host = asciiHost(start, hostEnd);
    if (!host) return std::nullopt;
    const bool www = host->size() > 4 && host->compare(0, 4, "www.") == 0;
    if (!www && !isRegistrableDomain(*host)) return std::nullopt;
    return finish(start, "http://", start, start, hostEnd, runEnd, *host, Tail::full);
  }

  // The end of the run from `from` of characters that `belongs` accepts. Languages written
  // without spaces put words right against a link ("请访问example.com"), and registries do not let
  // one label mix such scripts, so a run also ends where the letters of a label change script.
  template <typename Belongs>
  Index wordEnd(Index from, Belongs belongs) const {
    Index i = from;
    UScriptCode labelScript = USCRIPT_COMMON;
    for (UChar32 c = at(i); i < end_ && belongs(c); c = at(i)) {
      const UScriptCode script = scriptOf(c);
      if (c == '.') {
        labelScript = USCRIPT_COMMON;
      } else if (script != USCRIPT_COMMON) {
        if (labelScript != USCRIPT_COMMON && script != labelScript) break;
        labelScript = script;
      }
      i = after(i);
    }
    return i;
  }
  Index hostRunEnd(Index from) const { return wordEnd(from, isHostChar); }
  Index withoutTrailingDots(Index from, Index to) const {
    while (to > from && s_[to - 1] == '.') --to;
    return to;
  }

  bool isLocalPart(Index from, Index to) const {
    if (from >= to || s_[from] == '.' || s_[to - 1] == '.') return false;
    for (Index i = from + 1; i < to; ++i) {
      if (s_[i] == '.' && s_[i - 1] == '.') return false;
    }
    return true;
  }

  std::optional<std::string> asciiHost(Index from, Index to) const {
    if (from >= to) return std::nullopt;
    icu::UnicodeString ascii;
    icu::IDNAInfo info;
    UErrorCode status = U_ZERO_ERROR;
    idna_.nameToASCII(text_.tempSubStringBetween(from, to), ascii, info, status);
    if (U_FAILURE(status) || info.hasErrors()) return std::nullopt;
    std::string host;
    ascii.toUTF8String(host);
    if (!isAcceptableNumericHost(host)) return std::nullopt;
    return host;
  }

  bool isRegistrableDomain(const std::string& host) const {
    const auto dot = host.rfind('.');
    if (dot == std::string::npos) return false;
    const std::string last = host.substr(dot + 1);
    return psl_is_public_suffix2(&suffixes_, last.c_str(), PSL_TYPE_ANY | PSL_TYPE_NO_STAR_RULE) &&
           !psl_is_public_suffix2(&suffixes_, host.c_str(), PSL_TYPE_ICANN | PSL_TYPE_NO_STAR_RULE);
  }

  // The link from `start` whose host lies at [hostStart, hostEnd), the host's run of characters
  // ending at `runEnd` (past any trailing dots); the URL is `prefix`, the text from `partStart`
  // with the host in ASCII form.
  std::optional<Found> finish(Index start, const std::string& prefix, Index partStart,
                              Index hostStart, Index hostEnd, Index runEnd, const std::string& host,
                              Tail tail) const {
    Index end = hostEnd;
    const UChar32 next = at(runEnd);
    if (hostEnd == runEnd && (next == '_' || next == '%' || next == '+' || next == '@')) {
      return std::nullopt;
    }
    if (hostEnd == runEnd || (tail != Tail::none && startsTail(next))) {
      end = runEnd;
      if (tail == Tail::full) end = afterPort(end);
      const UChar32 c = at(end);
      if ((tail == Tail::full && startsTail(c)) || (tail == Tail::query && c == '?')) {
        end = trimmedTail(end, tailEnd(end));
      }
    }
    std::string url = prefix;
    appendPercentEncoded(url, utf8(partStart, hostStart));
    url += isAscii(hostStart, hostEnd) ? utf8(hostStart, hostEnd) : host;
    appendPercentEncoded(url, utf8(hostEnd, end));
    return Found{start, end, std::move(url)};
  }

  Index afterPort(Index hostEnd) const {
    if (at(hostEnd) != ':') return hostEnd;
    Index i = hostEnd + 1;
    std::int32_t port = 0;
    while (isAsciiDigit(at(i)) && i - hostEnd <= 5) port = port * 10 + (s_[i++] - '0');
    const Index digits = i - hostEnd - 1;
    if (digits == 0 || port > 65535 || isWordChar(at(i))) return hostEnd;
    return i;
  }

  Index tailEnd(Index from) const {
    Index i = from;
    while (i < end_ && !neverInLink(at(i))) i = after(i);
    return i;
  }

  Index trimmedTail(Index from, Index to) const {
    static constexpr std::u16string_view kOpeners = u"([{";
    static constexpr std::u16string_view kClosers = u")]}";
    std::array<int, 3> depth{};
    for (Index i = from; i < to; ++i) {
      if (const auto opener = kOpeners.find(s_[i]); opener != std::u16string_view::npos) {
        ++depth[opener];
      } else if (const auto closer = kClosers.find(s_[i]);
                 closer != std::u16string_view::npos && depth[closer]-- == 0) {
        to = i;
        break;
      }
    }
    while (to > from && isTrailingPunctuation(before(to))) to = previous(to);
    return to;
  }

  const UChar* s_;
  const icu::UnicodeString& text_;
  Index begin_;
  Index end_;
  const psl_ctx_t& suffixes_;
  const icu::IDNA& idna_;
};

}  // namespace

LinkDetector::LinkDetector(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
LinkDetector::LinkDetector(LinkDetector&&) noexcept = default;
LinkDetector& LinkDetector::operator=(LinkDetector&&) noexcept = default;
LinkDetector::~LinkDetector() = default;

std::optional<LinkDetector> LinkDetector::create(FileSystem& fs, const Path& suffixList,
                                                 std::string* error) {
  auto fail = [&](const std::string& reason) {
    if (error) *error = reason;
    return std::nullopt;
  };
  auto data = fs.readFile(suffixList);
  if (!data) return fail("cannot read the public-suffix list " + suffixList.string());
  if (data->empty()) return fail("the public-suffix list " + suffixList.string() + " is empty");

  auto impl = std::make_unique<Impl>();
  // libpsl reads a list only from a FILE, and the list has to come through `fs`.
  if (FILE* stream = fmemopen(data->data(), data->size(), "r")) {
    impl->suffixes.reset(psl_load_fp(stream));
    std::fclose(stream);
  }
  if (!impl->suffixes || psl_suffix_count(impl->suffixes.get()) == 0) {
    return fail("the public-suffix list " + suffixList.string() + " holds no suffixes");
  }

  UErrorCode status = U_ZERO_ERROR;
  impl->idna.reset(icu::IDNA::createUTS46Instance(UIDNA_USE_STD3_RULES | UIDNA_CHECK_BIDI |
                                                      UIDNA_CHECK_CONTEXTJ |
                                                      UIDNA_NONTRANSITIONAL_TO_ASCII,
                                                  status));
  if (U_FAILURE(status) || !impl->idna) {
    return fail(std::string("ICU cannot provide IDNA: ") + u_errorName(status));
  }
  return LinkDetector(std::move(impl));
}

std::optional<LinkMatch> LinkDetector::firstMatch(std::string_view text, std::size_t location,
                                                  std::size_t length) const {
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    throw std::length_error("LinkDetector: text longer than 2^31 - 1 bytes");
  }
  const auto utf16 = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  const auto total = static_cast<std::size_t>(utf16.length());
  if (location > total || length > total - location) {
    throw std::out_of_range("LinkDetector: range {" + std::to_string(location) + ", " +
                            std::to_string(length) + "} is outside a text of " +
                            std::to_string(total) + " UTF-16 code units");
  }
  if (length == 0) return std::nullopt;
  const Scan scan(utf16, static_cast<Index>(location), static_cast<Index>(location + length),
                  *impl_->suffixes, *impl_->idna);
  auto found = scan.first();
  if (!found) return std::nullopt;
  return LinkMatch{static_cast<std::size_t>(found->start),
                   static_cast<std::size_t>(found->end - found->start), std::move(found->url)};
}

}  // namespace platform
