#pragma once

#include <OniCTypes.h>

#include "vocabulary/property_table.h"

// How a VKR stream answers OpenNI2's property calls through its table, with
// its messages under the mask the stream passes.

// No entry: "Unknown property: id=%d ret=%d" (info) and status 3; an entry
// without getter: "Not supported property: id=%d" and status 3; otherwise
// the getter's status.
OniStatus GetStreamProperty(const PropertyTable& table, const char* mask, int id, void* data, int* size);
// The same with the setter.
OniStatus SetStreamProperty(const PropertyTable& table, const char* mask, int id, const void* data, int size);
// False for OpenNI2's stream ids that a VKR stream never serves, whatever the
// table holds; otherwise whether the table has the id.
bool IsStreamPropertySupported(const PropertyTable& table, int id);
