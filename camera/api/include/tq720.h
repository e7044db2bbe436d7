#ifndef TQ720_H
#define TQ720_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Error record of every exported function (the caller may pass none). The
   message is constant text owned by the library; the caller never frees it. */
typedef struct tq720_error_details_t {
  int32_t code;
  const char* message;
} tq720_error_details_t;

/* Lens intrinsics of one mode: focal lengths and centre in pixels of the
   mode's region, then the distortion coefficients k1 to k5. */
typedef struct tq720_intrinsics_t {
  float fx;
  float fy;
  float cx;
  float cy;
  float k1;
  float k2;
  float k3;
  float k4;
  float k5;
} tq720_intrinsics_t;

/* One configuration (streaming mode) of a device, owned by the library. The
   intrinsics pointer is null when they could not be made. */
typedef struct tq720_configuration_info_t {
  bool is_calibrated;
  uint32_t uid;
  uint32_t width;
  uint32_t height;
  float frame_rate;
  float unambiguous_range;
  tq720_intrinsics_t* intrinsics;
  const char* name;
} tq720_configuration_info_t;

#ifdef __cplusplus
}
#endif

#endif /* TQ720_H */
