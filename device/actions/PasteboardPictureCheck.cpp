#include "device/actions/PasteboardPictureCheck.h"

#include "platform/ui/pasteboard/Pasteboard.h"
#include "platform/ui/pasteboard/PasteboardStream.h"
#include "store/PasteboardCapture.h"
#include "store/StoreOutcome.h"

namespace device {

using platform::PasteboardStream;
using platform::PictureRows;

std::string_view PasteboardPictureCheck::reason(PictureRows::Refusal refusal) {
  switch (refusal) {
    case PictureRows::Refusal::tooLarge:
      return store::describe(store::StoreOutcome::imageTooLarge);
    case PictureRows::Refusal::notPicture:
    case PictureRows::Refusal::unreadable:
    case PictureRows::Refusal::none:
      break;
  }
  return store::describe(store::StoreOutcome::imageDamaged);
}

std::optional<PasteboardPictureCheck::Verdict> PasteboardPictureCheck::check(
    platform::FileSystem& fs, const platform::Path& file) {
  const auto listing = PasteboardStream::list(fs, file);
  if (!listing) return std::nullopt;
  Verdict verdict{listing->changeCount, std::nullopt};
  // The capture's own order: a marked secret is no content, a text wins over a picture (an empty
  // text leaves the picture to be judged), and only the first picture counts.
  if (PasteboardStream::containsType(*listing, platform::Pasteboard::kConcealedType) ||
      PasteboardStream::containsType(*listing, platform::Pasteboard::kTransientType)) {
    return verdict;
  }
  if (const auto* text = PasteboardStream::firstText(*listing); text && text->length > 0) {
    return verdict;
  }
  const auto* image = PasteboardStream::firstImage(*listing);
  if (!image) return verdict;
  const PasteboardStream::Representation representation = *image;
  const PictureRows::Opener open = [&] {
    return PasteboardStream::open(fs, file, *listing, representation);
  };
  PictureRows::Refusal refusal = PictureRows::Refusal::none;
  if (!PictureRows::decodesWhole(open, store::kMaxCapturedPixels, &refusal)) {
    // A copy made meanwhile fails the reads too: that is no verdict on either picture.
    const auto now = PasteboardStream::list(fs, file);
    if (!now || now->changeCount != listing->changeCount) return std::nullopt;
    verdict.notRecorded = std::string(reason(refusal));
  }
  return verdict;
}

}  // namespace device
