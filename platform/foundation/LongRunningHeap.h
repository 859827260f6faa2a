#pragma once

#include <cstddef>

namespace platform {

// A process that runs all day (the served phone, the keyboard, the widget) fills and frees
// buffers of some hundreds of kilobytes again and again: the index read for a capture or the
// store panel, a picture's pixels and its PNG. glibc serves the first from fresh mappings it gives
// back, but each such buffer freed raises its threshold, so the next come from the heap, which
// keeps the freed space: a day of typing left the server and the keyboard some megabytes larger
// for buffers long gone, more as the history grew. With a fixed threshold every buffer from
// `kThreshold` up is its own mapping, given back as it is freed, for a page fault per 4 KiB on
// each use.
class LongRunningHeap {
 public:
  static constexpr std::size_t kThreshold = std::size_t{64} << 10;

  // Before the process's threads start. Advice only: a C library that refuses it changes nothing.
  static void giveBackLargeBuffers();
  // Hands the free pages of every arena back to the system, as after the served phone took a large
  // body: its decoding and copies leave smaller blocks scattered in the workers' arenas.
  static void giveBackFreed();
};

}  // namespace platform
