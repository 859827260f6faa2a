#pragma once

#include <cstring>

#include "store/ClipItem.h"

namespace fuzzing {

// Equal byte for byte: the same strings (not merely canonically equivalent ones) and the same bits
// of the time, the promise a written index makes to its reader.
inline bool sameBytes(const store::ClipItem& a, const store::ClipItem& b) {
  const double ta = a.createdAt.sinceReferenceDate;
  const double tb = b.createdAt.sinceReferenceDate;
  return a.id == b.id && a.kind == b.kind && std::memcmp(&ta, &tb, sizeof ta) == 0 &&
         a.sourceApp == b.sourceApp && a.text == b.text && a.payloadFileName == b.payloadFileName &&
         a.thumbnailFileName == b.thumbnailFileName && a.originalFileName == b.originalFileName &&
         a.typeIdentifier == b.typeIdentifier && a.byteCount == b.byteCount;
}

}  // namespace fuzzing
