#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// A text's NFC made a piece at a time: what `push` and `finish` hand out, joined, is exactly
// UnicodeText::nfc(UnicodeText::sanitizeUTF8(the pieces joined)), wherever the pieces were cut.
// It holds back a UTF-8 sequence cut by a piece's end, and the characters after the last place
// where normalisation starts afresh (ICU's hasBoundaryBefore): a base letter waits for the marks
// that may follow it in the next piece. So it holds a few bytes for any ordinary text; only a run
// of combining marks with no base between them is held whole, as their order depends on all of
// them.
class NfcStream {
 public:
  // Takes the next piece; appends to `out` the NFC of what no later piece can change.
  void push(std::string_view piece, std::string& out);
  // The text has ended: appends the rest, a cut sequence at the end as U+FFFD.
  void finish(std::string& out);
  // How many bytes are held back.
  std::size_t held() const { return cut_.size() + unsettled_.size(); }

 private:
  void settle(std::size_t searchFrom, std::string& out);

  std::string cut_;        // the start of a UTF-8 sequence the last piece ended inside
  std::string unsettled_;  // valid UTF-8 from the last normalisation boundary on
};

}  // namespace platform
