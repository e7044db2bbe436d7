// Starting and stopping a camera's stream.
#include "camera_export.h"

using namespace tessera;

extern "C" {

bool tq720_start(tq720_handle* handle, tq720_error_details_t* error) {
  // No streaming state is kept at this level, so a second start without a stop is the camera's to
  // judge.
  return with_camera(handle, error, [&](tq720& camera) { return camera.request_start(error); });
}

bool tq720_stop(tq720_handle* handle, tq720_error_details_t* error) {
  return with_camera(handle, error, [&](tq720& camera) { return camera.request_stop(error); });
}

}  // extern "C"
