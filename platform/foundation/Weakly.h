#pragma once

#include <functional>
#include <memory>
#include <utility>

namespace platform {

// Wraps `block(T&)` into a block that holds `owner` only weakly and does nothing once the owner is
// gone: deferred work (a main-queue hop, a delayed block) must neither keep its owner alive nor
// touch it afterwards.
template <typename T, typename F>
std::function<void()> weakly(std::weak_ptr<T> owner, F block) {
  return [owner = std::move(owner), block = std::move(block)]() mutable {
    if (const std::shared_ptr<T> strong = owner.lock()) block(*strong);
  };
}

template <typename T, typename F>
std::function<void()> weakly(const std::shared_ptr<T>& owner, F block) {
  return weakly(std::weak_ptr<T>(owner), std::move(block));
}

}  // namespace platform
