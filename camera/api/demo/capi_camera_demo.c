/* A camera through the C interface alone: creates a camera on the first
   module, prints who it is and what it can stream, selects another
   configuration while idle, writes and reads back a sensor field and an SPI
   register, switches a property, imports the module's own calibration back
   and shuts down. Run with TQ_SIM naming the simulated modules, for example
   TQ_SIM=tq720a. */
#include <inttypes.h>
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>

#include "tq720.h"

/* Passes ok through so that calls can be chained with || and &&. The error struct is read only on
   failure, and after the call has filled it, because the caller hands over its address rather than
   its contents. */
static bool check(bool ok, const char* step, const tq720_error_details_t* error) {
  if (!ok) fprintf(stderr, "%s failed: %d %s\n", step, error->code, error->message ? error->message : "");
  return ok;
}

/* The || chain stops at the first call that fails, so error still describes that call when check
   prints it. */
static bool print_identity(tq720_handle* camera, tq720_error_details_t* error) {
  char* serial = NULL;
  uint32_t prv = 0;
  uint64_t prv64 = 0;
  uint32_t software_id = 0;
  if (!check(tq720_get_serial_number(camera, &serial, error), "tq720_get_serial_number", error) ||
      !check(tq720_get_prv_number(camera, &prv, error), "tq720_get_prv_number", error) ||
      !check(tq720_get_prv_number64(camera, &prv64, error), "tq720_get_prv_number64", error) ||
      !check(tq720_get_software_id(camera, &software_id, error), "tq720_get_software_id", error)) {
    /* One release serves each failing call: serial is the string if a later call failed, or still
       NULL if the first one failed without setting it. */
    tq720_release_pointer(serial);
    return false;
  }
  printf("serial %s prv %" PRIu32 " prv64 %" PRIu64 " software id 0x%08" PRIx32 "\n", serial, prv, prv64,
         software_id);
  /* Only after the printf, which still reads the string. */
  tq720_release_pointer(serial);
  return true;
}

/* The entries are read in place and the whole list goes back with one release, so no entry pointer
   may be kept past that call. */
static bool print_configurations(tq720_handle* camera, tq720_error_details_t* error) {
  tq720_configuration_info_t** list = NULL;
  uint64_t count = 0;
  if (!check(tq720_get_configuration_list(camera, &list, &count, error), "tq720_get_configuration_list", error)) {
    return false;
  }
  printf("%" PRIu64 " configuration(s)\n", count);
  for (uint64_t i = 0; i < count; ++i) {
    const tq720_configuration_info_t* c = list[i];
    /* The last %s only adds the space before a name; the name and the intrinsics may each be NULL
       and are printed separately below. */
    printf("uid 0x%04" PRIX32 " %" PRIu32 "x%" PRIu32 " %.1f fps range %.2f m %s%s", c->uid, c->width, c->height,
           c->frame_rate, c->unambiguous_range, c->is_calibrated ? "calibrated" : "uncalibrated",
           c->name ? " " : "");
    if (c->name) printf("%s", c->name);
    if (c->intrinsics) printf(" fx %.1f fy %.1f", c->intrinsics->fx, c->intrinsics->fy);
    printf("\n");
  }
  tq720_release_pointer(list);
  return true;
}

/* Reads the configuration back after setting it, so the printed uid is the camera's answer and not
   the argument. Unlike the list, current is not released here. */
static bool select_configuration(tq720_handle* camera, uint32_t uid, tq720_error_details_t* error) {
  const tq720_configuration_info_t* current = NULL;
  if (!check(tq720_set_configuration_uid(camera, uid, error), "tq720_set_configuration_uid", error) ||
      !check(tq720_get_current_configuration(camera, &current, error), "tq720_get_current_configuration", error)) {
    return false;
  }
  printf("current configuration 0x%04" PRIX32 "\n", current->uid);
  return true;
}

/* Writes a value and reads it back, first in a sensor field and then over SPI. The values read are
   printed, not compared, so true means that the calls succeeded. */
static bool exercise_registers(tq720_handle* camera, tq720_error_details_t* error) {
  const uint32_t width_register = 0x0810; /* bits 15..0 */
  uint32_t width = 0;
  /* 15 and 0 are the highest and lowest bit of the field; the read must name the same pair to get
     the same field back. */
  if (!check(tq720_set_sensor_register(camera, width_register, 15, 0, 320, error), "tq720_set_sensor_register",
             error) ||
      !check(tq720_get_sensor_register(camera, width_register, 15, 0, &width, error), "tq720_get_sensor_register",
             error)) {
    return false;
  }
  printf("sensor field 0x%04" PRIX32 " reads %" PRIu32 "\n", width_register, width);
  /* Bit 7 of the device address asks the device behind the SPI master for a read. */
  const uint32_t spi_address = 0x10;
  uint32_t spi_value = 0;
  /* The write goes to 0x10 and the read to 0x10 | 0x80 = 0x90, the same device with the read bit
     set. The line printed below shows the address without that bit. */
  if (!check(tq720_set_spi_register(camera, spi_address, 1, 0x0A, 1, error), "tq720_set_spi_register", error) ||
      !check(tq720_get_spi_register(camera, spi_address | 0x80, 1, &spi_value, 1, error), "tq720_get_spi_register",
             error)) {
    return false;
  }
  printf("spi register 0x%02" PRIX32 " reads 0x%02" PRIX32 "\n", spi_address, spi_value);
  return true;
}

/* Reads the setting, switches it off, reads it again and puts the first value back, so a run that
   succeeds ends with the setting it found. */
static bool toggle_filtering(tq720_handle* camera, tq720_error_details_t* error) {
  uint32_t before = 0;
  /* Starts at 1 so that a read that stored nothing would not pass for the expected 0. */
  uint32_t off = 1;
  if (!check(tq720_get_property(camera, TQ720_PROPERTY_FILTERING, &before, error), "tq720_get_property", error) ||
      !check(tq720_set_filtering(camera, 0, error), "tq720_set_filtering", error) ||
      !check(tq720_get_property(camera, TQ720_PROPERTY_FILTERING, &off, error), "tq720_get_property", error) ||
      !check(tq720_set_property(camera, TQ720_PROPERTY_FILTERING, before, error), "tq720_set_property", error)) {
    return false;
  }
  /* The third figure is the value written back, not another read. */
  printf("filtering %" PRIu32 " -> %" PRIu32 " -> %" PRIu32 "\n", before, off, before);
  return true;
}

/* Hands the bytes just fetched straight back to the camera, with the size the fetch reported. */
static bool reimport_calibration(tq720_handle* camera, tq720_error_details_t* error) {
  void* bytes = NULL;
  uint64_t size = 0;
  if (!check(tq720_get_raw_calibration_data(camera, &bytes, &size, error), "tq720_get_raw_calibration_data",
             error)) {
    return false;
  }
  /* The outcome is kept rather than returned at once, so that the bytes are released whether or
     not the import worked. */
  const bool imported = check(tq720_set_raw_calibration_data(camera, (const uint8_t*)bytes, size, error),
                              "tq720_set_raw_calibration_data", error);
  tq720_release_pointer(bytes);
  if (imported) printf("calibration of %" PRIu64 " bytes imported back\n", size);
  return imported;
}

/* Runs initialize, create, the steps, destroy and shutdown in that order. A failed initialize ends
   the program at once, with nothing to undo; after that, each failure still passes through the
   shutdown below. */
int main(void) {
  /* Line by line, so that in a log of both streams a failure follows the lines before it. */
  setvbuf(stdout, NULL, _IOLBF, BUFSIZ);
  tq720_error_details_t error = {0, NULL};
  if (!check(tq720_initialize(NULL, NULL, NULL, NULL, &error), "tq720_initialize", &error)) return 1;
  tq720_handle* camera = NULL;
  bool ok = check(tq720_create(&camera, NULL, NULL, NULL, &error), "tq720_create", &error);
  /* The first step that fails skips the rest. No stream is started, so the configuration is
     selected while the camera is idle. */
  ok = ok && print_identity(camera, &error) && print_configurations(camera, &error) &&
       select_configuration(camera, 0x0F02, &error) && exercise_registers(camera, &error) &&
       toggle_filtering(camera, &error) && reimport_calibration(camera, &error);
  /* The call stands before && ok so that it runs even after a failed step; the other way round, a
     false ok would skip it. The camera must go before the shutdown that follows. */
  if (camera != NULL) ok = check(tq720_destroy(camera, &error), "tq720_destroy", &error) && ok;
  ok = check(tq720_shutdown(&error), "tq720_shutdown", &error) && ok;
  printf("%s\n", ok ? "done" : "failed");
  return ok ? 0 : 1;
}
