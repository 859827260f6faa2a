// Writes an index.json of N realistic clips, newest first, for measuring the device's commands on
// large histories: store_make_index N FILE. Made in slices, so even a million clips need little
// memory here.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "bench/store/RealisticHistory.h"
#include "store/ClipItemCoding.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: store_make_index COUNT FILE\n");
    return 2;
  }
  const std::size_t count = std::strtoull(argv[1], nullptr, 10);
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  constexpr std::size_t kSlice = 10000;
  double newest = 800000000.0;
  std::size_t written = 0;
  out << '[';
  for (std::uint32_t slice = 0; written < count; ++slice) {
    const auto items =
        bench_store::realisticHistory(std::min(kSlice, count - written), 42 + slice, newest);
    for (const auto& item : items) {
      const auto record = store::encodeClipItem(item);
      if (!record) {
        std::fprintf(stderr, "a record could not be written\n");
        return 1;
      }
      if (written++) out << ',';
      out << *record;
    }
    newest = items.back().createdAt.sinceReferenceDate;
  }
  out << ']';
  out.close();
  if (!out) {
    std::fprintf(stderr, "could not write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
