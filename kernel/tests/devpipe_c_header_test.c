/* Both contract headers are plain C: this file compiles them as C11. */
#include "devpipe/devpipe_frame.h"
#include "devpipe/devpipe_ioctl.h"

uint64_t devpipe_c_frame_length_of_one_pixel(void) { return devpipe_frame_length(1); }
