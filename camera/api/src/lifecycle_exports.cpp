// Bringing the library up and down: initialise (with or without a device
// property), shutdown and the version.
#include <memory>
#include <string>
#include <string_view>

#include "export_boundary.h"
#include "library_state.h"

using namespace tessera;

namespace {

device_property property_of(const tq720_device_property_t& given) {
  device_property property;
  // The addresses are copied, so the caller's array need not outlive the call. A null array or a
  // count of 0 leaves the vector empty; a count of 2 copies elements 0 and 1.
  if (given.eeprom_slave_addresses != nullptr && given.count != 0) {
    property.eeprom_slave_addresses.assign(given.eeprom_slave_addresses,
                                           given.eeprom_slave_addresses + given.count);
  }
  property.production_data_address = given.production_data_address;
  property.calibration_data_address = given.calibration_data_address;
  return property;
}

// Both initialise exports: build the enumerator (a half-built one is freed
// and the library stays uninitialised), install it, then start it. A failed
// start leaves it installed until tq720_shutdown.
template <typename Start>
bool initialize_library(tq720_device_event_callback connected, tq720_device_event_callback disconnected,
                        void* user_data, const char* data_bundle_path, device_property property, Start&& start,
                        tq720_error_details_t* error) {
  // Made outside the body because the failure answer logs the path as well; a null path counts as
  // empty, which that log reports as the built-in bundle. The view does not own its text, so the
  // enumerator is given a string of its own.
  const std::string_view bundle_path = data_bundle_path == nullptr ? "" : data_bundle_path;
  return exported_on_library_thread(
      [&] {
        // The test and the install below sit under one lock, so two threads initialising at once
        // cannot both find null and install two enumerators.
        std::lock_guard lock(library_mutex);
        if (library_state.load() != nullptr) {
          set_error(error, -1, "library is already initialized");
          return false;
        }
        auto enumerator = std::make_unique<tq720_enumerator>(connected, disconnected, user_data,
                                                             std::string(bundle_path), std::move(property));
        auto* installed = enumerator.release();
        // From here library_state owns the enumerator and other exports can find it, even before
        // start has run. If start fails or throws, the pointer stays, and another initialise
        // answers "library is already initialized" until tq720_shutdown takes it out.
        library_state.exchange(installed);
        if (!start(*installed)) {
          set_error(error, -1, "failed to start enumerator");
          return false;
        }
        set_error(error, 0, "success");
        return true;
      },
      fixed_failure(error, "failed to start enumerator", bundle_path));
}

}  // namespace

extern "C" {

bool tq720_initialize(tq720_device_event_callback connected, tq720_device_event_callback disconnected,
                      void* user_data, const char* data_bundle_path, tq720_error_details_t* error) {
  return initialize_library(
      connected, disconnected, user_data, data_bundle_path, {},
      [](tq720_enumerator& enumerator) { return enumerator.start(nullptr); }, error);
}

bool tq720_initialize_with_device_property(tq720_device_event_callback connected,
                                           tq720_device_event_callback disconnected, void* user_data,
                                           const char* data_bundle_path, tq720_device_property_t device_property,
                                           int32_t device_index, tq720_error_details_t* error) {
  return initialize_library(
      connected, disconnected, user_data, data_bundle_path, property_of(device_property),
      [device_index](tq720_enumerator& enumerator) {
        // A negative index starts the same way as tq720_initialize; testing the sign first keeps
        // -1 from becoming 4294967295 in the cast.
        return device_index < 0 ? enumerator.start(nullptr)
                                : enumerator.start_with_device_index(static_cast<std::uint32_t>(device_index),
                                                                     nullptr);
      },
      error);
}

// Destroys the cameras still alive, then the enumerator (which stops
// listening to OpenNI2 and leaves it running); always true.
bool tq720_shutdown(tq720_error_details_t* error) {
  return exported_on_library_thread(
      [&] {
        std::lock_guard lock(library_mutex);
        // The exchange empties library_state and takes ownership in one step: exports that load it
        // afterwards find the library uninitialised, and a second shutdown gets null, skips the
        // cleanup and still succeeds.
        std::unique_ptr<tq720_enumerator> enumerator(library_state.exchange(nullptr));
        if (enumerator != nullptr) {
          for (auto* handle : enumerator->live_handles()) {
            log_warning("destroying camera left open at shutdown: {}", handle->camera->control_path());
            enumerator->lock_instantiation();
            // The handle is unregistered, under the instantiation lock, before it is freed; the
            // path is logged earlier because it is read through the handle.
            enumerator->unregister_instance(handle);
            enumerator->unlock_instantiation();
            delete handle;
          }
          enumerator.reset();
        }
        set_error(error, 0, "success");
        // Only the level returns to its initial 0; the log output keeps the value last set, across
        // a later initialise too.
        set_log_level_property(0);
        return true;
      },
      runtime_exception(error));
}

tq720_version_t tq720_get_version(void) {
  return {TQ720_VERSION_MAJOR, TQ720_VERSION_MINOR, TQ720_VERSION_PATCH, "lnx"};
}

}  // extern "C"
