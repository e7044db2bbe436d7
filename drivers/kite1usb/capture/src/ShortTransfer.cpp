/*
 * Reads the thread's last error, so call it directly after the failure.
 */
#include "ShortTransfer.h"

#include "tq/win32/handles.h"

bool LastTransferWasShort()
{
    return tq::win32::GetLastError() == tq::win32::ERROR_INVALID_DATA;
}
