// Creating and destroying the camera behind a handle.
#include <memory>
#include <string>

#include "camera/tq720_camera.h"
#include "export_boundary.h"
#include "library_state.h"

using namespace tessera;

namespace {

// Creates and destroys the cameras behind the C handles; both exports run their bodies on a
// library thread inside the exception boundary. A create settles the bundle path and the device's
// two paths first, then takes the enumerator's instantiation lock to check the device, build the
// camera and register the handle. A destroy reverses this: it unregisters the handle under the
// same lock and frees it afterwards. The enumerator's record of live instances is the state the
// two share.
constexpr std::int32_t device_wait_ms = 5000;
constexpr const char* no_device_text = "couldn't find a valid device";

// Holds the enumerator's instantiation lock for one scope.
class instantiation_guard {
 public:
  explicit instantiation_guard(tq720_enumerator& enumerator) : enumerator_(enumerator) {
    enumerator_.lock_instantiation();
  }
  ~instantiation_guard() { enumerator_.unlock_instantiation(); }
  // A copy would unlock a second time when it went out of scope.
  instantiation_guard(const instantiation_guard&) = delete;
  instantiation_guard& operator=(const instantiation_guard&) = delete;

 private:
  tq720_enumerator& enumerator_;
};

// `bundle_path` receives the data bundle path the camera is made with, for
// the boundary's failure line.
bool create_camera(tq720_handle** handle, const tq720_device_t* device, tq720_device_event_callback disconnected,
                   void* user_data, const char* data_bundle_path, std::string& bundle_path,
                   tq720_error_details_t* error) {
  auto* enumerator = initialized_library(error);
  if (enumerator == nullptr) return false;
  if (handle == nullptr) {
    set_error(error, -3, null_pointer_text);
    return false;
  }
  // Set before any step that looks for the device, so a later exception is logged with the path in
  // use.
  bundle_path = data_bundle_path != nullptr ? data_bundle_path : enumerator->get_data_bundle_path();
  std::string control_path;
  std::string stream_path;
  if (device != nullptr) {
    if (device->control_path == nullptr || device->stream_path == nullptr) {
      set_error(error, -1, no_device_text);
      return false;
    }
    control_path = device->control_path;
    stream_path = device->stream_path;
  } else {
    // The wait, up to 5000 ms, comes before the guard below, so this call does not hold the
    // instantiation lock while no module is plugged.
    auto found = enumerator->wait_for_device(device_wait_ms);
    if (!found.found) {
      set_error(error, -1, no_device_text);
      return false;
    }
    control_path = std::move(found.control_path);
    stream_path = std::move(found.stream_path);
  }

  // Held until return, so the check and the registration are one step: of two creates for one
  // control path, the second finds the first one's entry and gets -1.
  instantiation_guard guard(*enumerator);
  if (enumerator->is_device_instantiated(control_path)) {
    set_error(error, -1, "cannot instantiate an already instantiated device.");
    return false;
  }
  // Both records in one look: the module may leave meanwhile.
  auto records = enumerator->device_data(control_path);
  if (!records) {
    set_error(error, -1, no_device_text);
    return false;
  }
  auto cell = std::make_unique<tq720_handle>();
  // If the constructor throws, cell frees the handle record and nothing has been registered.
  cell->camera = std::make_unique<tq720>(control_path, stream_path, disconnected, user_data, bundle_path,
                                         std::move(records->first), std::move(records->second));
  *handle = cell.release();
  enumerator->register_instance(*handle, control_path);
  set_error(error, 0, "success");
  return true;
}

}  // namespace

extern "C" {

bool tq720_create(tq720_handle** handle, const tq720_device_t* device, tq720_device_event_callback disconnected,
                  void* user_data, tq720_error_details_t* error) {
  return tq720_create_with_data_bundle(handle, device, disconnected, user_data, nullptr, error);
}

bool tq720_create_with_data_bundle(tq720_handle** handle, const tq720_device_t* device,
                                   tq720_device_event_callback disconnected, void* user_data,
                                   const char* data_bundle_path, tq720_error_details_t* error) {
  // Lives outside the body because the exception handler reads it after the body has unwound; it
  // is still empty if the failure came before the path was chosen.
  std::string bundle_path;
  return exported_on_library_thread(
      [&] { return create_camera(handle, device, disconnected, user_data, data_bundle_path, bundle_path, error); },
      [&](const char* what) noexcept {
        // Only an exception clears the caller's handle; a refusal that returns false leaves it as
        // it was.
        if (handle != nullptr) *handle = nullptr;
        return fixed_failure(error, "failed to instantiate camera", bundle_path)(what);
      });
}

// Only the caller that takes the handle out of the live set frees it, so
// two destroys of one handle cannot both free it.
bool tq720_destroy(tq720_handle* handle, tq720_error_details_t* error) {
  return exported_on_library_thread(
      [&] {
        if (!check_handle(handle, error)) return false;
        auto* enumerator = library_state.load();
        bool taken = false;
        {
          // The inner scope ends the lock before the delete, so tearing down the camera does not
          // run under it.
          instantiation_guard guard(*enumerator);
          taken = enumerator->unregister_instance(handle);
        }
        if (!taken) {
          set_error(error, -2, invalid_handle_text);
          return false;
        }
        delete handle;
        set_error(error, 0, "success");
        return true;
      },
      runtime_exception(error));
}

}  // extern "C"
