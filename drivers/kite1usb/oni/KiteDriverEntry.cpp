// libKITE.so.0: OpenNI2's driver entry points around the KITE driver.
#include "KiteDriver.h"

ONI_EXPORT_DRIVER(KiteDriver)
