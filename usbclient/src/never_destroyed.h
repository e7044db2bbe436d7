#pragma once

#include <new>

namespace devpipe_common {

// An object built on first use in static storage and never destroyed: the
// library's threads may still run while a process ends without unloading
// it, and an unloaded library leaves no heap block behind.
template <class T>
T& never_destroyed() {
  alignas(T) static unsigned char storage[sizeof(T)];
  static T* object = new (storage) T;
  return *object;
}

}  // namespace devpipe_common
