#pragma once

#include <string_view>

namespace store {

// What became of one clip handed to the store. The extensions ignore it (their failures are
// silent); the device's commands report it, so a person is never told a clip was kept when it was
// not.
enum class StoreOutcome {
  stored,
  duplicate,              // the same text or picture is already the newest clip: nothing new
  storedWithoutImage,     // the record was kept, but its payload file could not be written
  imageNotEncodable,      // no PNG could be made of the image: nothing was stored
  imageTooLarge,          // the picture is over the bound a capture takes: nothing was stored
  imageDamaged,           // the picture stopped decoding part way: nothing was stored
  imageNotWritten,        // its payload could not be written whole: nothing was stored
  textTooLong,            // the text is longer than a capture takes: nothing was stored
  textNotRead,            // the text's reading failed or changed part way: nothing was stored
  notEncodable,           // the record cannot be written (text not UTF-8, a time not a number)
  indexNotLocked,         // the coordinated access of the index failed
  unreadableNotSetAside,  // an unreadable index could not be moved aside, so nothing was written
  indexNotWritten,        // writing the new index failed (a full disk, for example)
};

// True when the clip is in the history afterwards, new or as the repeated newest one.
constexpr bool isRecorded(StoreOutcome outcome) {
  return outcome == StoreOutcome::stored || outcome == StoreOutcome::duplicate ||
         outcome == StoreOutcome::storedWithoutImage;
}

// A short phrase a person can read: "the clip index could not be written".
std::string_view describe(StoreOutcome outcome);

}  // namespace store
