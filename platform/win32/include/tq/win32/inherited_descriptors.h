#pragma once

// The descriptors a console tool was started with, as its start (tq/cli)
// records them before it opens anything. A name that leads to a descriptor
// of the process (/dev/fd/N, /proc/self/fd/N) names a file the caller handed
// over only when that descriptor was open then; any other one holds a file
// the tool opened for itself (a lock file, a log), or nothing.
namespace tq::win32 {

// Records the descriptors open now; once, before anything is opened.
void record_inherited_descriptors();

// Whether `fd` was open when the descriptors were recorded; true for every
// descriptor in a process that recorded none (a library in an application,
// whose descriptors are all the application's to name).
bool is_inherited_descriptor(int fd);

}  // namespace tq::win32
