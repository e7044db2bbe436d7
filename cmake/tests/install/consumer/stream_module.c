/* A new user's streaming session through the installed C interface: starts
   the first module in 0x0F01 with raw frames, reads frames and stops, then
   with depth on reads the module's default wall (1 m) at the centre of the
   picture, then tries what the library refuses. A move to a mode of another
   picture size and a frame rate outside the mode's range give their errors
   and the camera streams on; after the module is unplugged a frame call
   answers "device is disconnected" and the camera is still destroyed
   cleanly.
   There is no cable to pull here: argv[1] names the test-only library whose
   tq_sim_unplug takes a simulated module off the rack. Any other answer
   gives a non-zero exit status. Run with TQ_SIM=tq720a. */
#define _POSIX_C_SOURCE 200809L

#include <dlfcn.h>
#include <inttypes.h>
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tq720.h"

/* Long enough in project time for any frame of the scaled clock. */
#define FRAME_TIMEOUT_MS 1000000
#define VGA_SINGLE 0x0F01u
#define VGA_DUAL 0x1000u /* same picture, another frame layout */
/* The simulated module's default scene is a facing wall at 1 m; its 16-bit
   depth is within 2 mm where the signal is as strong as there. */
#define WALL_MM 1000
#define WALL_BOUND_MM 2

typedef int (*unplug_entry)(const char* control_path);

static bool check(bool ok, const char* step, const tq720_error_details_t* error) {
  if (!ok) fprintf(stderr, "%s failed: %" PRId32 " %s\n", step, error->code, error->message ? error->message : "");
  return ok;
}

/* The refusal a step must give: its code and text exactly. */
static bool refused(bool ok, const char* step, const tq720_error_details_t* error, int32_t code, const char* text) {
  const bool expected = !ok && error->code == code && error->message != NULL && strcmp(error->message, text) == 0;
  printf("%s: %" PRId32 " %s\n", step, error->code, error->message ? error->message : "");
  if (!expected) fprintf(stderr, "%s: expected %" PRId32 " %s\n", step, code, text);
  return expected;
}

static bool read_frames(tq720_handle* camera, int count, tq720_error_details_t* error) {
  for (int i = 0; i < count; ++i) {
    const tq720_frame_t* frame = NULL;
    if (!check(tq720_get_last_frame(camera, &frame, FRAME_TIMEOUT_MS, error), "tq720_get_last_frame", error)) {
      return false;
    }
    printf("frame %" PRIu32 " uid 0x%04" PRIX32 " %" PRIu64 " bytes exposure %" PRId32 "\n", frame->frame_id,
           frame->configuration->uid, frame->raw_size, frame->exposure);
  }
  return true;
}

/* A camera on the first listed module, whose control path is copied into
   `path` for the unplug. */
static tq720_handle* create_on_first_module(char* path, size_t size, tq720_error_details_t* error) {
  tq720_device_t** list = NULL;
  size_t count = 0;
  if (!check(tq720_get_device_list(&list, &count, error), "tq720_get_device_list", error)) return NULL;
  tq720_handle* camera = NULL;
  if (count == 0 || strlen(list[0]->control_path) >= size) {
    fprintf(stderr, "no module with a usable control path\n");
  } else if (check(tq720_create(&camera, list[0], NULL, NULL, error), "tq720_create", error)) {
    strcpy(path, list[0]->control_path);
  }
  for (size_t i = 0; i < count; ++i) tq720_release_device(list[i]);
  tq720_release_device_list(list);
  return camera;
}

static bool stream_and_stop(tq720_handle* camera, tq720_error_details_t* error) {
  return check(tq720_set_property(camera, TQ720_PROPERTY_DEPTH_PROCESSING, 0, error), "tq720_set_property", error) &&
         check(tq720_set_configuration_uid(camera, VGA_SINGLE, error), "tq720_set_configuration_uid", error) &&
         check(tq720_start(camera, error), "tq720_start", error) && read_frames(camera, 3, error) &&
         check(tq720_stop(camera, error), "tq720_stop", error);
}

/* The 16-bit depth at the centre of the picture, against the wall. */
static bool centre_depth_is_the_wall(const tq720_frame_t* frame) {
  const tq720_plane_t* depth = &frame->outputs[1];
  const uint64_t width = frame->configuration->width;
  const uint64_t height = frame->configuration->height;
  if (depth->data == NULL || width == 0 || depth->count != width * height) {
    fprintf(stderr, "no 16-bit depth plane of %" PRIu64 " x %" PRIu64 "\n", width, height);
    return false;
  }
  const int16_t centre = ((const int16_t*)depth->data)[height / 2 * width + width / 2];
  printf("centre depth %" PRId16 " mm, wall %d mm\n", centre, WALL_MM);
  return abs(centre - WALL_MM) <= WALL_BOUND_MM;
}

static bool depth_of_the_wall(tq720_handle* camera, tq720_error_details_t* error) {
  const tq720_frame_t* frame = NULL;
  const bool streamed =
      check(tq720_set_property(camera, TQ720_PROPERTY_DEPTH_PROCESSING, 1, error), "tq720_set_property", error) &&
      check(tq720_set_property(camera, TQ720_PROPERTY_INT16_DEPTH, 1, error), "tq720_set_property", error) &&
      check(tq720_start(camera, error), "tq720_start", error) &&
      check(tq720_get_last_frame(camera, &frame, FRAME_TIMEOUT_MS, error), "tq720_get_last_frame", error);
  const bool wall = streamed && centre_depth_is_the_wall(frame);
  return check(tq720_stop(camera, error), "tq720_stop", error) && wall;
}

static bool refusals_keep_streaming(tq720_handle* camera, tq720_error_details_t* error) {
  return check(tq720_start(camera, error), "tq720_start", error) &&
         refused(tq720_move_configuration_uid(camera, VGA_DUAL, error), "move to 0x1000", error, -1,
                 "can not move to this mode. Because picture size is different") &&
         read_frames(camera, 2, error) &&
         refused(tq720_set_frame_rate(camera, 1000.0f, error), "frame rate 1000", error, -6,
                 "failed to set frame rate") &&
         read_frames(camera, 2, error);
}

/* Frames already read may still come; then the call that fails. */
static bool frames_end_with_the_unplug(tq720_handle* camera, unplug_entry unplug, const char* path,
                                       tq720_error_details_t* error) {
  if (unplug(path) != 1) {
    fprintf(stderr, "could not unplug %s\n", path);
    return false;
  }
  const tq720_frame_t* frame = NULL;
  bool ok = true;
  while (ok) ok = tq720_get_last_frame(camera, &frame, -1, error);
  return refused(ok, "frame after the unplug", error, -1, "device is disconnected");
}

static unplug_entry load_unplug(const char* library) {
  void* handle = dlopen(library, RTLD_NOW);
  void* symbol = handle != NULL ? dlsym(handle, "tq_sim_unplug") : NULL;
  if (symbol == NULL) {
    fprintf(stderr, "no tq_sim_unplug in %s: %s\n", library, dlerror());
    return NULL;
  }
  unplug_entry entry = NULL;
  memcpy(&entry, &symbol, sizeof entry); /* ISO C has no cast between the two */
  return entry;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: stream_module <library with tq_sim_unplug>\n");
    return EXIT_FAILURE;
  }
  tq720_error_details_t error = {0, NULL};
  if (!check(tq720_initialize(NULL, NULL, NULL, NULL, &error), "tq720_initialize", &error)) return EXIT_FAILURE;
  const unplug_entry unplug = load_unplug(argv[1]);
  char path[256] = "";
  tq720_handle* camera = unplug != NULL ? create_on_first_module(path, sizeof path, &error) : NULL;
  bool ok = camera != NULL && stream_and_stop(camera, &error) && depth_of_the_wall(camera, &error) &&
            refusals_keep_streaming(camera, &error) && frames_end_with_the_unplug(camera, unplug, path, &error);
  if (camera != NULL) ok = check(tq720_destroy(camera, &error), "tq720_destroy", &error) && ok;
  ok = check(tq720_shutdown(&error), "tq720_shutdown", &error) && ok;
  if (ok) printf("done\n");
  return ok ? EXIT_SUCCESS : EXIT_FAILURE;
}
