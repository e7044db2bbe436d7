// A camera's configurations: the list, the current one, selection and the
// uid of a mode.
#include "camera_export.h"

using namespace tessera;

extern "C" {

// The export refuses a null list like a null count; the camera's own
// "invalid argument" stays for its direct callers.
bool tq720_get_configuration_list(tq720_handle* handle, tq720_configuration_info_t*** list, uint64_t* count,
                                  tq720_error_details_t* error) {
  return with_camera(handle, error, [&](tq720& camera) {
    if (list == nullptr || count == nullptr) return null_argument(error);
    return camera.get_configuration_list(list, count, error);
  });
}

bool tq720_get_current_configuration(tq720_handle* handle, const tq720_configuration_info_t** configuration,
                                     tq720_error_details_t* error) {
  return with_camera(handle, error, [&](tq720& camera) {
    if (configuration == nullptr) return null_argument(error);
    return camera.get_current_configuration(configuration, error);
  });
}

bool tq720_set_configuration_uid(tq720_handle* handle, uint32_t uid, tq720_error_details_t* error) {
  return with_camera(handle, error, [&](tq720& camera) { return camera.set_configuration_uid(uid, error); });
}

bool tq720_get_uid_for_mode(tq720_handle* handle, uint32_t mode, uint32_t frame_rate, uint32_t* uid,
                            tq720_error_details_t* error) {
  return with_camera(handle, error, [&](tq720& camera) {
    if (uid == nullptr) return null_argument(error);
    return camera.get_uid_for_mode(mode, frame_rate, uid, error);
  });
}

}  // extern "C"
