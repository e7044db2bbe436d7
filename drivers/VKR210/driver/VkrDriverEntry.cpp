// libVKR210.so.0: the VKR210 driver behind the checked entry points.
// The driver first: the platform layer's headers must come before
// OpenNI2's, whose TRUE and FALSE macros would break its constants.
#include "driver/VkrDriver.h"

#include "driver/CheckedDriverEntry.h"

oni::driver::DriverBase* CreateVkrDriver(OniDriverServices* services) { return XN_NEW(VkrDriver, services); }
