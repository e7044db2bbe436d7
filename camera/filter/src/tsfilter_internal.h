#pragma once

// The library's internal names, for its tests and benchmark.

#include "allocation_fault.h"
#include "anisotropic_diffusion_internal.h"
#include "body_filtering_internal.h"
#include "context_record.h"
#include "epsilon_internal.h"
#include "median_internal.h"
