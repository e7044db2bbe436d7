#pragma once

// libOpenNI2's initialize moves the process into its drivers folder while it
// loads them, and back to the working folder it noted by name: a working
// folder whose path does not fit its 256-byte buffer, or one since removed,
// is never restored, and the application's relative files would then land
// among the drivers.

namespace tessera {

// oniInitialize(api_version), leaving the process in the working folder it
// was in. Call it on a library thread (library_threads.h).
void initialize_openni(int api_version);

// initialize_openni once in the process; later calls do nothing. The library
// never shuts OpenNI2 down: libOpenNI2 2.2.0.33 holds its lock while it tears
// its drivers down, and a driver that reports a board arriving or leaving
// then waits for that lock while holding one of OpenNI2's that the teardown
// takes next, so oniShutdown never returns (whatever the driver does).
void keep_openni_initialized(int api_version);

}  // namespace tessera
