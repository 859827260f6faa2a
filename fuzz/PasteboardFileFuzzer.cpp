// The pasteboard file as any process might find it: every reader answers without crashing, and
// what was read can be written back and reads the same, with the change count moved on by one. The
// count read from the header alone is the one the whole file gives.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/support/FuzzCheck.h"
#include "fuzz/support/ScratchFileSystem.h"
#include "platform/ui/pasteboard/Pasteboard.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static auto* fs = new fuzzing::ScratchFileSystem();
  const platform::Path file = fs->root() / "Pasteboard" / "general.pasteboard";
  fs->put(file, std::string_view(reinterpret_cast<const char*>(data), size));

  platform::Pasteboard pasteboard(*fs, file);
  const std::int64_t count = pasteboard.changeCount();
  FUZZ_CHECK(pasteboard.contents().changeCount == count);
  const auto items = pasteboard.items();
  (void)pasteboard.string();
  (void)pasteboard.image();
  (void)pasteboard.containsType(platform::Pasteboard::kConcealedType);

  FUZZ_CHECK(pasteboard.setItems(items));
  FUZZ_CHECK(pasteboard.items() == items);
  std::int64_t next = 0;
  if (!__builtin_add_overflow(count, 1, &next)) FUZZ_CHECK(pasteboard.changeCount() == next);
  return 0;
}
