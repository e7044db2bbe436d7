/*
 * Routes a stream's get and set calls to the function stored for the id, passing the stored object
 * along. Data and size go through unexamined, so checking them is left to that function.
 */
#include "vocabulary/stream_property_rules.h"

#include <OniCProperties.h>

#include "oniutil/log.h"

namespace {

const Property_Func_t* EntryOf(const PropertyTable& table, const char* mask, int id)
{
    const Property_Func_t* entry = table.Find(id);
    // The logged ret is the internal number, 0x1000A or 65546 in decimal, while the callers return
    // ONI_STATUS_NOT_SUPPORTED.
    if (entry == nullptr) xnLogInfo(mask, "Unknown property: id=%d ret=%d", id, static_cast<int>(kStatusNoMatch));
    return entry;
}

OniStatus NotSupported(const char* mask, int id)
{
    xnLogInfo(mask, "Not supported property: id=%d", id);
    return ONI_STATUS_NOT_SUPPORTED;
}

}  // namespace

OniStatus GetStreamProperty(const PropertyTable& table, const char* mask, int id, void* data, int* size)
{
    const Property_Func_t* entry = EntryOf(table, mask, id);
    if (entry == nullptr) return ONI_STATUS_NOT_SUPPORTED;
    if (entry->getter == nullptr) return NotSupported(mask, id);
    return entry->getter(entry->object, data, size);
}

OniStatus SetStreamProperty(const PropertyTable& table, const char* mask, int id, const void* data, int size)
{
    const Property_Func_t* entry = EntryOf(table, mask, id);
    if (entry == nullptr) return ONI_STATUS_NOT_SUPPORTED;
    if (entry->setter == nullptr) return NotSupported(mask, id);
    return entry->setter(entry->object, data, size);
}

bool IsStreamPropertySupported(const PropertyTable& table, int id)
{
    switch (id) {
        // These ids are refused before the table is consulted; the get and set paths have no such
        // list and go by the table alone.
        case ONI_STREAM_PROPERTY_CROPPING:
        case ONI_STREAM_PROPERTY_HORIZONTAL_FOV:
        case ONI_STREAM_PROPERTY_VERTICAL_FOV:
        case ONI_STREAM_PROPERTY_MAX_VALUE:
        case ONI_STREAM_PROPERTY_MIN_VALUE:
        case ONI_STREAM_PROPERTY_MIRRORING:
        case ONI_STREAM_PROPERTY_NUMBER_OF_FRAMES:
            return false;
        default:
            // An entry is enough, even if it has only a getter or only a setter.
            return table.Find(id) != nullptr;
    }
}
