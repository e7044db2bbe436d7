#include "camera/mapped_large_blocks.h"

#include <malloc.h>

#include <mutex>

namespace tessera {
namespace {

// glibc's own starting threshold.
constexpr int mapped_block_threshold = 128 * 1024;

}  // namespace

// glibc maps a block of the threshold or more on its own pages, but raises
// the threshold to the size of each such block freed (up to 32 MiB). The
// frame and processing buffers a camera makes at every start and frees at
// every stop, in the library, OpenNI2 and the driver alike, then come from
// the heap, where the small blocks made meanwhile keep the freed space from
// going back to the system: a camera started and stopped for hours grew by
// gigabytes while the heap in use stayed level. A threshold set once no
// longer moves; it is set whatever the environment holds, so that no
// setting of an application's can bring that growth back.
void keep_large_blocks_mapped() {
  static std::once_flag once;
  std::call_once(once, [] { mallopt(M_MMAP_THRESHOLD, mapped_block_threshold); });
}

}  // namespace tessera
