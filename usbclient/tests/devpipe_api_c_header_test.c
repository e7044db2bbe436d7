/* The public header is plain C: this file compiles it as C. */
#include "devpipe_api.h"

devpipe_frame_callback devpipe_c_frame_callback_type(void) { return (devpipe_frame_callback)0; }
