// The pasteboard file as any process might find it: every reader answers without crashing, and
// what was read can be written back and reads the same, with the change count moved on by one. The
// count read from the header alone is the one the whole file gives, and each representation
// streamed alone is the bytes the whole read gave it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/support/FuzzCheck.h"
#include "fuzz/support/ScratchFileSystem.h"
#include "platform/ui/pasteboard/Pasteboard.h"
#include "platform/ui/pasteboard/PasteboardStream.h"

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

  // Whenever the whole read takes the body, a stream of one representation, the bytes before it
  // passed over, is the same bytes.
  if (const auto listing = platform::PasteboardStream::list(*fs, file); listing && !items.empty()) {
    FUZZ_CHECK(listing->items.size() == items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
      FUZZ_CHECK(listing->items[i].size() == items[i].size());
      for (std::size_t j = 0; j < items[i].size(); ++j) {
        const auto bytes =
            platform::PasteboardStream::read(*fs, file, *listing, listing->items[i][j]);
        FUZZ_CHECK(bytes && *bytes == items[i][j].data);
      }
    }
  }

  FUZZ_CHECK(pasteboard.setItems(items));
  FUZZ_CHECK(pasteboard.items() == items);
  std::int64_t next = 0;
  if (!__builtin_add_overflow(count, 1, &next)) FUZZ_CHECK(pasteboard.changeCount() == next);
  return 0;
}
