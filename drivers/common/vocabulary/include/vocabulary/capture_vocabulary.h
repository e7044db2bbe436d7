#pragma once

// The capture drivers' property and command vocabulary in one include: ids,
// records, data sizes, supported sets and record checks.
#include "vocabulary/capture_data_sizes.h"
#include "vocabulary/capture_ids.h"
#include "vocabulary/capture_record_checks.h"
#include "vocabulary/capture_records.h"
