// libLYNX.so.0: OpenNI2's driver entry points around the LYNX driver.
#include "lynx/LynxDriver.h"

ONI_EXPORT_DRIVER(LynxDriver)
