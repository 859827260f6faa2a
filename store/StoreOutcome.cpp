/*
 * Turns the result of storing a clip into a fixed English phrase. Each phrase is a string literal,
 * so the returned view stays valid for the whole run and nothing has to be freed.
 */
#include "store/StoreOutcome.h"

namespace store {

std::string_view describe(StoreOutcome outcome) {
  switch (outcome) {
    case StoreOutcome::stored:
      return "stored";
    case StoreOutcome::duplicate:
      return "the same text or picture is already the newest clip";
    case StoreOutcome::storedWithoutImage:
      return "the clip was recorded but its image file could not be written";
    case StoreOutcome::imageNotEncodable:
      return "the image could not be encoded as PNG";
    case StoreOutcome::imageTooLarge:
      // The limits are spelled out by hand, so they must be changed here too when the bounds
      // change. Both apply: a square of 16384 a side would hold about 268 million pixels, four
      // times the total.
      return "the picture is larger than a clip can hold (at most 16384 pixels a side and "
             "67 million pixels in all, a progressive JPEG about 4 million)";
    case StoreOutcome::imageDamaged:
      return "the picture does not decode (damaged or cut short), so nothing was recorded";
    case StoreOutcome::imageNotWritten:
      return "the picture's file could not be written, so nothing was recorded";
    case StoreOutcome::textTooLong:
      return "the text is longer than a clip can hold (at most 64 MiB, 67108864 bytes)";
    case StoreOutcome::textNotRead:
      return "the text could not be read whole, so nothing was recorded";
    case StoreOutcome::notEncodable:
      return "the clip cannot be written (its text is not UTF-8 or its time is not a number)";
    case StoreOutcome::indexNotLocked:
      return "the clip index could not be locked";
    case StoreOutcome::unreadableNotSetAside:
      return "the unreadable clip index could not be moved aside, so nothing was written";
    case StoreOutcome::indexNotWritten:
      return "the clip index could not be written";
  }
  // Reached only by a value that matches no enumerator, such as a cast integer.
  return "unknown outcome";
}

}  // namespace store
