#pragma once

#include <OniCTypes.h>

#include "vocabulary/capture_data_sizes.h"
#include "vocabulary/driver_messages.h"

// The size check of a property or command: a size that breaks the id's rule
// gives "Unexpected size: %d != %d" (the size given, the size expected) and
// status 4. For a getter, an id whose record may sit in a larger buffer gets
// the record's size written back. Ids the drivers do not know pass: their
// dispatch answers them as unknown.
OniStatus CheckDataSize(const DriverMessages& messages, CaptureDataSize expected, int size);
OniStatus CheckDataSize(const DriverMessages& messages, CaptureDataSize expected, int* size);
