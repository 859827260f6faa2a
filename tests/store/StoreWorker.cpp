// A separate process that works on the device's store, for the tests that need real processes:
//   store_worker insert COUNT PREFIX    insert COUNT clips "PREFIX-i", one '.' on stdout after each
//   store_worker insert-forever PREFIX  the same until killed
//   store_worker add-text COUNT PREFIX  add the texts "PREFIX-0" .. "PREFIX-(COUNT-1)", each once
//                                      (the repeat rule applies)
//   store_worker read COUNT             read and decode the index COUNT times; exit 1 on a bad read
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/foundation/Environment.h"
#include "platform/foundation/FileSystem.h"
#include "store/ClipItemCoding.h"
#include "store/ClipboardStore.h"

namespace {

void insertClips(const std::string& prefix, long count) {
  auto& store = store::ClipboardStore::shared();
  for (long i = 0; count < 0 || i < count; ++i) {
    store::ClipItem item;
    item.id = store.uuids().next();
    item.createdAt = store.clock().now();
    item.text = prefix + "-" + std::to_string(i);
    item.byteCount = static_cast<std::int64_t>(item.text->size());
    store.insertClip(item);
    // Acknowledged only once the insertion has returned.
    if (::write(1, ".", 1) != 1) return;
  }
}

void addTexts(const std::string& prefix, long count) {
  auto& store = store::ClipboardStore::shared();
  for (long i = 0; i < count; ++i) {
    store.addTextClip(prefix + "-" + std::to_string(i), store::ClipKind::text);
  }
}

int readRepeatedly(long count) {
  auto& store = store::ClipboardStore::shared();
  auto& fs = platform::FileSystem::real();
  for (long i = 0; i < count; ++i) {
    // Read without coordination: the atomic replacement alone must keep partial files away.
    auto bytes = fs.readFile(store.indexURL());
    if (bytes && !store::decodeClipItems(std::move(*bytes))) {
      std::fprintf(stderr, "read %ld: index does not decode\n", i);
      return 1;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The device is the one $TANDREL_DEVICE_ROOT names, as for any process of the device.
  const platform::Environment::Scope environment(platform::Environment::live());
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "insert" && argc == 4) {
    insertClips(argv[3], std::stol(argv[2]));
    return 0;
  }
  if (mode == "insert-forever" && argc == 3) {
    insertClips(argv[2], -1);
    return 0;
  }
  if (mode == "add-text" && argc == 4) {
    addTexts(argv[3], std::stol(argv[2]));
    return 0;
  }
  if (mode == "read" && argc == 3) return readRepeatedly(std::stol(argv[2]));
  std::fprintf(stderr, "usage: store_worker insert COUNT PREFIX | insert-forever PREFIX | add-text COUNT PREFIX | "
               "read COUNT\n");
  return 2;
}
