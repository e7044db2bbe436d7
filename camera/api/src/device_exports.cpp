// The device list and the caller-owned memory the library hands out.
#include <cstdlib>

#include "export_boundary.h"
#include "library_state.h"

using namespace tessera;

extern "C" {

bool tq720_get_device_list(tq720_device_t*** list, size_t* count, tq720_error_details_t* error) {
  return exported(
      [&] {
        if (list == nullptr || count == nullptr) {
          set_error(error, -3, null_pointer_text);
          return false;
        }
        auto* enumerator = initialized_library(error);
        return enumerator != nullptr && enumerator->get_device_list(list, count, error);
      },
      runtime_exception(error));
}

// Plain C heap memory: works whether or not the library is initialised.
void tq720_release_device(tq720_device_t* device) { release_device_record(device); }

void tq720_release_device_list(tq720_device_t** list) { std::free(list); }

bool tq720_release_pointer(void* pointer) {
  if (pointer == nullptr) return false;
  std::free(pointer);
  return true;
}

}  // extern "C"
