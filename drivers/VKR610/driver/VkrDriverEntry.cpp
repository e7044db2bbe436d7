// libVKR610.so.0: the VKR610 driver behind the checked entry points.
#include "VkrDriver.h"
#include "driver/CheckedDriverEntry.h"

oni::driver::DriverBase* CreateVkrDriver(OniDriverServices* services) { return XN_NEW(VkrDriver, services); }
