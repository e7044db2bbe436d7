// libVKR210.so.0: the VKR210 driver behind the checked entry points.
#include "driver/CheckedDriverEntry.h"
#include "driver/VkrDriver.h"

oni::driver::DriverBase* CreateVkrDriver(OniDriverServices* services) { return XN_NEW(VkrDriver, services); }
