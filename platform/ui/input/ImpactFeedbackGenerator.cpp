/*
 * Passes each call, with the generator's style, to one observer for the process. The pointer is
 * neither owned nor locked, so it has to be cleared or replaced before the observer is destroyed.
 */
#include "platform/ui/input/ImpactFeedbackGenerator.h"

namespace platform {
namespace {

HapticObserver* gObserver = nullptr;

}  // namespace

void ImpactFeedbackGenerator::prepare() {
  if (gObserver != nullptr) gObserver->prepared(style_);
}

void ImpactFeedbackGenerator::impactOccurred() {
  if (gObserver != nullptr) gObserver->impactOccurred(style_);
}

void ImpactFeedbackGenerator::setObserver(HapticObserver* observer) {
  gObserver = observer;
}

HapticObserver* ImpactFeedbackGenerator::observer() {
  return gObserver;
}

}  // namespace platform
