// Moving a streaming camera to another mode of the same picture size.
#include "camera_export.h"

using namespace tessera;

extern "C" {

bool tq720_move_configuration_uid(tq720_handle* handle, uint32_t uid, tq720_error_details_t* error) {
  return with_camera(handle, error, [&](tq720& camera) { return camera.move_configuration_uid(uid, error); });
}

}  // extern "C"
