/*
 * Makes predictable UUIDs from a counter held by each source, so two sources give the same
 * sequence.
 */
#pragma once

#include <cstdint>

#include "platform/foundation/UUID.h"

namespace testing_support {

// Hands out 00000000-0000-4000-8000-000000000001, ...02, ... so tests can name clips.
class SequentialUUIDs final : public platform::UUIDSource {
 public:
  platform::UUID next() override {
    platform::UUID::Bytes bytes{};
    bytes[6] = 0x40;
    bytes[8] = 0x80;
    // Only the low eight bits are kept: call 257 repeats call 1.
    bytes[15] = static_cast<std::uint8_t>(++count_);
    return platform::UUID(bytes);
  }

 private:
  int count_ = 0;
};

}  // namespace testing_support
