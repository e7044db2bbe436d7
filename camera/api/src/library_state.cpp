/*
 * Holds the enumerator pointer and the log settings shared by the exports, and judges handles
 * before a camera is used. check_handle asks in a fixed order: a null handle gives -3 even while
 * the library is down, a missing enumerator -1, a handle the enumerator does not accept -2. The
 * log setters change the logger first and then store the raw value.
 */
#include "library_state.h"

#include "tessera/log_manager.h"

namespace tessera {

std::atomic<tq720_enumerator*> library_state{nullptr};
std::mutex library_mutex;
std::atomic<std::uint32_t> log_level_property{0};
std::atomic<std::uint32_t> log_output_property{1};

void set_log_level_property(std::uint32_t value) {
  log_manager::instance().set_level_from_property(static_cast<int>(value));
  log_level_property = value;
}

void set_log_output_property(std::uint32_t value) {
  // Values 0 and 2 both select the secondary logger, yet each is stored as given.
  log_manager::instance().select_logger(value == 1);
  log_output_property = value;
}

tq720_enumerator* initialized_library(tq720_error_details_t* error) {
  auto* enumerator = library_state.load();
  if (enumerator == nullptr) set_error(error, -1, not_initialized_text);
  return enumerator;
}

bool check_handle(const tq720_handle* handle, tq720_error_details_t* error) {
  if (handle == nullptr) {
    set_error(error, -3, null_pointer_text);
    return false;
  }
  auto* enumerator = initialized_library(error);
  if (enumerator == nullptr) return false;
  if (!enumerator->is_valid_handle(handle)) {
    set_error(error, -2, invalid_handle_text);
    return false;
  }
  set_error(error, 0, "handle is valid.");
  return true;
}

}  // namespace tessera
