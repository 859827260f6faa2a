#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/FileSystem.h"

namespace platform {

// One link found in a text. Positions count UTF-16 code units from the start of the whole text,
// the way the platform's text ranges do.
struct LinkMatch {
  std::size_t location = 0;
  std::size_t length = 0;
  // Where the link leads, as an ASCII URL: a scheme is always present ("http://" or "mailto:" is
  // supplied when the text has none), a non-ASCII host is in its IDNA form and other non-ASCII
  // characters are percent-encoded. Absent for a match that leads nowhere; this detector always
  // has one, but callers are meant to check, as they would with the platform's matches.
  std::optional<std::string> url;
};

// Finds web addresses and e-mail addresses in text (the platform's data detector for links).
// Which bare domains count comes from the public-suffix list; the rules are set out at the top of
// LinkDetector.cpp. A detector is immutable once made, so one may be shared between threads.
class LinkDetector {
 public:
  // The list that the publicsuffix package installs.
  static constexpr std::string_view kInstalledSuffixList =
      "/usr/share/publicsuffix/public_suffix_list.dafsa";

  // A detector using the public-suffix list at `suffixList` (libpsl's DAFSA or text form), read
  // through `fs`. Nothing when the list cannot be read or holds no rules, or when ICU cannot
  // provide IDNA; then `error`, when given, receives a one-line reason.
  static std::optional<LinkDetector> create(FileSystem& fs,
                                            const Path& suffixList = Path(kInstalledSuffixList),
                                            std::string* error = nullptr);

  LinkDetector(LinkDetector&&) noexcept;
  LinkDetector& operator=(LinkDetector&&) noexcept;
  ~LinkDetector();

  // The first link lying wholly inside the UTF-16 range [location, location + length) of the UTF-8
  // `text` (ill-formed sequences read as U+FFFD, one code unit each); text outside the range is
  // not looked at. Throws std::out_of_range when the range reaches past the end of the text.
  std::optional<LinkMatch> firstMatch(std::string_view text, std::size_t location,
                                      std::size_t length) const;

 private:
  struct Impl;
  explicit LinkDetector(std::unique_ptr<Impl> impl);

  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
