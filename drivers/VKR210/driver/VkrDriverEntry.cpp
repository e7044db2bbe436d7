// libVKR210.so.0: OpenNI2's driver entry points around the VKR210 driver.
#include "driver/VkrDriver.h"

ONI_EXPORT_DRIVER(VkrDriver)
