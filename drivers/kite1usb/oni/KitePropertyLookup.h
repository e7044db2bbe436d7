#pragma once

#include "vocabulary/property_table.h"

class KiteMessages;

// The entry of a property id that has the handler asked for (setter or
// getter). Null after "Unknown property: id=[0x%X] xnRet=[%d]" or "Not
// supported property: id=[0x%X]" (info, under the mask); with messages the
// device's error-log twins too.
const Property_Func_t* FindPropertyHandler(const PropertyTable& table, const char* mask, int id, bool setter,
                                           const KiteMessages* errorLog = nullptr);
