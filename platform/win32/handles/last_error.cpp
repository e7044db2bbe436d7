#include "tq/win32/handles.h"

namespace tq::win32 {
namespace {

// One value per thread for the whole process: every library reads and writes
// this one through the shared library.
thread_local DWORD last_error = ERROR_SUCCESS;

}  // namespace

DWORD GetLastError() { return last_error; }

void SetLastError(DWORD dwErrCode) { last_error = dwErrCode; }

}  // namespace tq::win32
