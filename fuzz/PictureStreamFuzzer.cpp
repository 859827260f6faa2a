// The streamed capture path on whatever a pasteboard holds: PNG or JPEG bytes read in small,
// uneven pieces, decoded a band at a time into a streamed PNG payload and a thumbnail. Whatever
// the bytes, a picture that goes through gives a payload that decodes, a band at a time too, to
// the very same pixels; one that fails has given no more rows than its height.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz/support/FuzzCheck.h"
#include "fuzz/support/ImageLimits.h"
#include "platform/ui/images/PictureRows.h"
#include "platform/ui/images/PictureTranscoder.h"

namespace {

// Hands out the bytes a few at a time, as a slow file would.
class Trickle final : public platform::ReadableFile {
 public:
  explicit Trickle(std::string_view bytes) : bytes_(bytes) {}
  std::optional<std::size_t> read(char* into, std::size_t room) override {
    const std::size_t n = std::min({room, bytes_.size() - at_, std::size_t(1) + at_ % 7});
    std::memcpy(into, bytes_.data() + at_, n);
    at_ += n;
    return n;
  }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const platform::PictureRows::Opener open = [bytes] { return std::make_unique<Trickle>(bytes); };
  auto rows = platform::PictureRows::open(open, fuzzing::kFuzzMaxPixels);
  if (!rows) return 0;
  FUZZ_CHECK(rows->header().width > 0 && rows->header().height > 0);
  FUZZ_CHECK(std::uint64_t(rows->header().width) * rows->header().height <=
             fuzzing::kFuzzMaxPixels);
  std::string payload;
  const auto made = platform::PictureTranscoder::transcode(
      *rows,
      [&](std::string_view piece) {
        payload += piece;
        return true;
      },
      7, 5);
  FUZZ_CHECK(rows->rowsRead() <= rows->header().height);
  if (made.failure != platform::PictureTranscoder::Failure::none) return 0;
  FUZZ_CHECK(made.payloadBytes == payload.size());
  FUZZ_CHECK(made.thumbnail.has_value());

  auto source = platform::PictureRows::open(open, fuzzing::kFuzzMaxPixels);
  auto stored = platform::PictureRows::open(platform::PictureRows::bytes(payload),
                                            fuzzing::kFuzzMaxPixels);
  FUZZ_CHECK(source && stored);
  FUZZ_CHECK(stored->header().layout == source->header().layout);
  FUZZ_CHECK(platform::PictureTranscoder::samePixels(*source, *stored) == true);
  return 0;
}
