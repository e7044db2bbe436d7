/*
 * Finds a property's table entry and makes sure it has the accessor the caller needs, so a
 * non-null result can be called in that direction. An unknown id and a missing getter or setter
 * both give null, but are logged differently.
 */
#include "lynx/PropertyLookup.h"

const Property_Func_t* FindPropertyEntry(const PropertyTable& table, int propertyId, bool getter,
                                         const LogSource& where, oni::driver::DriverServices* errorLog)
{
    const Property_Func_t* entry = table.Find(propertyId);
    if (entry == nullptr) {
        LogMessage(where, XN_LOG_INFO, "Unknown property: id=[0x%X] xnRet=[%d]", propertyId,
                   static_cast<int>(kStatusNoMatch));
        // The error log is optional; the ordinary log message is written either way.
        if (errorLog != nullptr) errorLog->errorLoggerAppend("Unknown property: id=[0x%X]\n", propertyId);
        return nullptr;
    }
    if (getter ? entry->getter == nullptr : entry->setter == nullptr) {
        LogMessage(where, XN_LOG_INFO, "Not supported property: id=[0x%X]", propertyId);
        if (errorLog != nullptr) errorLog->errorLoggerAppend("Not supported property: id=[0x%X]", propertyId);
        return nullptr;
    }
    return entry;
}
