/*
 * Keeps one pointer per thread to the innermost live scope's values, with shared defaults when
 * none is live; scopes must end in reverse order of creation.
 */
#include "platform/widgets/WidgetEnvironment.h"

namespace platform {
namespace {

const WidgetEnvironmentValues kDefaults;
thread_local const WidgetEnvironmentValues* installed = nullptr;

}  // namespace

const WidgetEnvironmentValues& WidgetEnvironment::current() {
  return installed != nullptr ? *installed : kDefaults;
}

WidgetEnvironment::Scope::Scope(WidgetEnvironmentValues values)
    : previous_(installed), values_(values) {
  // Points into this object, so a moved or copied scope would leave the pointer on the wrong
  // values.
  installed = &values_;
}

WidgetEnvironment::Scope::~Scope() {
  installed = previous_;
}

}  // namespace platform
