/*
 * Creates the shared queue on first call, once even under races.
 */
#include "platform/foundation/GlobalQueue.h"

namespace platform {

GlobalQueue& GlobalQueue::userInitiated() {
  static GlobalQueue queue("global.user-initiated", 2);
  return queue;
}

}  // namespace platform
