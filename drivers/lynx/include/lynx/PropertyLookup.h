#pragma once

#include "lynx/OniStatus.h"  // first: Win32 constants before OpenNI2
#include "lynx/LogSource.h"
#include "oni_driver_api.h"
#include "vocabulary/property_table.h"

// The entry of `table` serving `propertyId` as a getter or setter; null with
// "Unknown property" or "Not supported property" logged (and appended to the
// error log when `errorLog` is given) otherwise.
const Property_Func_t* FindPropertyEntry(const PropertyTable& table, int propertyId, bool getter,
                                         const LogSource& where, oni::driver::DriverServices* errorLog);
