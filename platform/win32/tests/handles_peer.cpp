// Test-only library: a second library of ours reading and writing the last
// error, as a driver or the client library would.
#include "tq/win32/handles.h"

extern "C" __attribute__((visibility("default"))) void tq_test_peer_set_last_error(tq::win32::DWORD value) {
  tq::win32::SetLastError(value);
}

extern "C" __attribute__((visibility("default"))) tq::win32::DWORD tq_test_peer_get_last_error() {
  return tq::win32::GetLastError();
}
