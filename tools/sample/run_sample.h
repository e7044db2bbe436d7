#pragma once

// The sample's whole run: the library initialised, the first camera
// opened, 25 frames streamed and reported, everything released.

#include <ostream>

#include "c_api_table.h"

inline constexpr int frames_to_stream = 25;

// Progress lines go to `out`, failures to `err`. Returns 0 after a clean
// run, -1 when a library call failed (a failed frame call only ends the
// loop early).
int run_sample(const c_api_table& api, std::ostream& out, std::ostream& err);
