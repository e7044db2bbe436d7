#pragma once

namespace tessera {

// Once a process: glibc keeps serving every block of 128 KiB or more from
// pages mapped for it alone, given back to the system when it is freed.
void keep_large_blocks_mapped();

}  // namespace tessera
