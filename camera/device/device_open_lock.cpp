/*
 * Hands every caller the same mutex, built thread-safely on first use.
 */
#include "device/device_open_lock.h"

namespace tessera {

std::mutex& device_open_lock() {
  static std::mutex lock;
  return lock;
}

}  // namespace tessera
