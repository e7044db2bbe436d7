// The newest frame of a streaming camera and the extra data that came with it.
#include "camera_export.h"

using namespace tessera;

extern "C" {

bool tq720_get_last_frame(tq720_handle* handle, const tq720_frame_t** frame, int32_t timeout_ms,
                          tq720_error_details_t* error) {
  return with_camera_in_place(handle, error, [&](tq720& camera) {
    return frame == nullptr ? null_argument(error) : camera.get_last_frame(frame, timeout_ms, error);
  });
}

bool tq720_get_extra_data(tq720_handle* handle, const tq720_extra_data_t** extra_data, tq720_error_details_t* error) {
  return with_camera_in_place(handle, error, [&](tq720& camera) {
    return extra_data == nullptr ? null_argument(error) : camera.get_extra_data(extra_data, error);
  });
}

}  // extern "C"
