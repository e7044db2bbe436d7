#pragma once

// OpenNI2 keeps one driver device per module and counts the handles opened
// on it without a lock of its own: an open on one thread racing the close of
// the last handle on another can leave the new handle on a closed device. The
// library's handles (control objects, streamers) open and close under this
// one process-wide lock.

#include <mutex>

namespace tessera {

std::mutex& device_open_lock();

}  // namespace tessera
