#pragma once

namespace bundlegen {

// Moments a test may hold the generator at. With TQ_BUNDLEGEN_STOP_AFTER_WRITE=<n>
// in its environment the generator stops itself (SIGSTOP) once it has written
// its n-th file, with TQ_BUNDLEGEN_STOP_AFTER_SWAP=<n> once it has put its
// n-th entry into the output folder; the test then sends a signal, or changes
// a file, and lets it go on (SIGCONT). Without them it never stops.
enum class test_stop { file_written, entry_swapped };

void passed(test_stop moment);

}  // namespace bundlegen
