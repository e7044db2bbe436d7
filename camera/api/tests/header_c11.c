/* The public header as a C11 program sees it, with its LP64 layouts. */
#include <stddef.h>

#include "tq720.h"

/* A pointer takes 8 bytes here and starts at a multiple of 8, so the code and its padding fill the
   first 8 of the 16. A change of size, order or alignment stops the build at these lines. */
_Static_assert(sizeof(tq720_error_details_t) == 16, "error record");
_Static_assert(sizeof(tq720_device_t) == 40, "device record");
_Static_assert(offsetof(tq720_device_t, serial_number) == 16, "device serial");
_Static_assert(offsetof(tq720_device_t, stream_path) == 32, "device stream path");
_Static_assert(sizeof(tq720_version_t) == 24, "version");
_Static_assert(sizeof(tq720_device_property_t) == 24, "device property");
_Static_assert(offsetof(tq720_device_property_t, production_data_address) == 12, "production address");
_Static_assert(sizeof(tq720_plane_t) == 16, "plane");
_Static_assert(offsetof(tq720_frame_t, timestamp) == 8, "frame timestamp");
_Static_assert(offsetof(tq720_frame_t, raw_size) == 32, "frame raw size");
_Static_assert(offsetof(tq720_frame_t, outputs) == 40, "frame outputs");
_Static_assert(offsetof(tq720_frame_t, laser_temperature) == 152, "frame laser temperature");
_Static_assert(offsetof(tq720_frame_t, exttemp_values) == 172, "frame exttemp values");
/* Only 4 bytes follow offset 172, so a field added at the end would move this size. */
_Static_assert(sizeof(tq720_frame_t) == 176, "frame");
_Static_assert(offsetof(tq720_extra_data_t, processor_info) == 16, "extra data planes");
_Static_assert(sizeof(tq720_extra_data_t) == 112, "extra data");
_Static_assert(sizeof(tq720_intrinsics_t) == 36, "intrinsics");
_Static_assert(offsetof(tq720_configuration_info_t, intrinsics) == 24, "configuration intrinsics");
_Static_assert(sizeof(tq720_configuration_info_t) == 40, "configuration");

/* Gives the external function a prior prototype, as compilers set to warn about missing ones
   expect. */
int tq720_header_c11_probe(void);
int tq720_header_c11_probe(void) {
  /* The exact pointer type makes the compiler check the signature, and taking the address makes
     the linker find the function under its C name. */
  tq720_version_t (*get_version)(void) = tq720_get_version;
  return get_version != NULL && TQ720_PROPERTY_LOG_OUTPUT == 106 && TQ720_ERROR_FRAME_RATE_OVERRUN == -8;
}
