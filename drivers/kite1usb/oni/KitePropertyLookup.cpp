/*
 * Finds a property's table entry and hands it out only when the handler for the requested
 * direction exists, so the caller can call it unchecked.
 */
#include "KitePropertyLookup.h"

#include "KiteMessages.h"
#include "oniutil/log.h"

const Property_Func_t* FindPropertyHandler(const PropertyTable& table, const char* mask, int id, bool setter,
                                           const KiteMessages* errorLog)
{
    const Property_Func_t* entry = table.Find(id);
    if (entry == nullptr) {
        xnLogInfo(mask, "Unknown property: id=[0x%X] xnRet=[%d]", id, static_cast<int>(kStatusNoMatch));
        if (errorLog != nullptr) errorLog->AppendErrorLog("Unknown property: id=[0x%X]", id);
        return nullptr;
    }
    // The check is per direction: an entry with a getter but no setter serves reads and is refused
    // for writes.
    if ((setter ? entry->setter == nullptr : entry->getter == nullptr)) {
        xnLogInfo(mask, "Not supported property: id=[0x%X]", id);
        if (errorLog != nullptr) errorLog->AppendErrorLog("Not supported property: id=[0x%X]", id);
        return nullptr;
    }
    return entry;
}
