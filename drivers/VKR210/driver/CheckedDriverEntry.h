#pragma once

#include "oni_driver_api.h"

// Makes the plug-in's driver object; each VKR plug-in defines it beside the
// checked entry points of CheckedDriverEntry.cpp.
oni::driver::DriverBase* CreateVkrDriver(OniDriverServices* services);
