#pragma once

#include <cstddef>

namespace platform {

// Asks the kernel to back the large buffer at `data` with huge pages, before it is first touched.
// A fresh process filling a buffer of tens of megabytes otherwise takes a page fault every 4 KiB,
// and on this kind of machine the faults cost more than the work done in the buffer. Only whole
// huge pages inside the buffer are advised; smaller buffers, and kernels that decline, are left as
// they are. A hint only: what the buffer holds is the same either way.
void adviseHugePages(void* data, std::size_t bytes);

}  // namespace platform
