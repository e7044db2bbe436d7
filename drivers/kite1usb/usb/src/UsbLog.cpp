/*
 * Logs a USB failure, adding the platform code in hexadecimal when it is nonzero.
 */
#include "UsbLog.h"

void LogUsbError(const char* what, unsigned int platformError)
{
    if (platformError != 0) {
        xnLogError(kKiteUsbMask, "%s error. code=[%X]", what, platformError);
    } else {
        xnLogError(kKiteUsbMask, "%s error.", what);
    }
}
