// libVKR610.so.0: OpenNI2's driver entry points around the VKR610 driver.
#include "VkrDriver.h"

ONI_EXPORT_DRIVER(VkrDriver)
