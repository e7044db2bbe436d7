#pragma once

// phasekit and the processors' loops choose their vector form once per
// process, so a benchmark that compares forms runs its portable column in a
// child: the same program, same arguments, with TQ_FORCE_PORTABLE=1; and,
// where the parent runs AVX2, its SSE column in another with TQ_FORCE_SSE=1.

#include <string>
#include <vector>

#include "per_pixel_results.h"

namespace tessera::bench {

// The argument that marks the child run; a program that finds it first
// removes it and prints its results as "name value" lines.
inline constexpr const char* portable_child_flag = "--portable-child";

// The argument that marks the SSE child run, as the portable one.
inline constexpr const char* sse_child_flag = "--sse-child";

// Runs the child and adds its lines to `into` as medians. False when the
// child could not run to its end.
bool run_portable_child(const std::vector<std::string>& arguments, per_pixel_results& into);
bool run_sse_child(const std::vector<std::string>& arguments, per_pixel_results& into);

}  // namespace tessera::bench
