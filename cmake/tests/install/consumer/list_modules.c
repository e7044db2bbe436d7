/* Lists the camera modules through the installed C interface, one line per
   module, then shuts the library down. Any failure gives a non-zero exit
   status. Run it with TQ_SIM naming simulated modules, for example
   TQ_SIM=tq720a,tq280,tq590a. */
#include <inttypes.h>
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>

#include "tq720.h"

/* Arrivals and removals are not needed here; the record is ours to free. */
static void release_notice(const tq720_device_t* device, void* user_data) {
  (void)user_data;
  tq720_release_device((tq720_device_t*)device);
}

static void report(const char* step, const tq720_error_details_t* error) {
  fprintf(stderr, "%s failed: %" PRId32 " %s\n", step, error->code, error->message != NULL ? error->message : "");
}

static bool print_modules(void) {
  tq720_device_t** list = NULL;
  size_t count = 0;
  tq720_error_details_t error = {0, NULL};
  if (!tq720_get_device_list(&list, &count, &error)) {
    report("tq720_get_device_list", &error);
    return false;
  }
  for (size_t i = 0; i < count; ++i) {
    const tq720_device_t* device = list[i];
    printf("vid 0x%04" PRIx32 " pid 0x%04" PRIx32 " serial %s prv %" PRIu32 " path %s\n", device->vid, device->pid,
           device->serial_number, device->prv, device->control_path);
    tq720_release_device(list[i]);
  }
  /* Frees the array only; with no module the list stays NULL. */
  tq720_release_device_list(list);
  return fflush(stdout) == 0;
}

int main(void) {
  tq720_error_details_t error = {0, NULL};
  if (!tq720_initialize(release_notice, release_notice, NULL, NULL, &error)) {
    report("tq720_initialize", &error);
    return EXIT_FAILURE;
  }
  const bool listed = print_modules();
  const bool shut_down = tq720_shutdown(&error);
  if (!shut_down) report("tq720_shutdown", &error);
  return listed && shut_down ? EXIT_SUCCESS : EXIT_FAILURE;
}
