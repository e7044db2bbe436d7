/* Depth through the C interface: streams mode 0x0F01 of the first module
   with depth processing on and prints, every tenth frame, the centre depth
   and the mean, minimum and maximum of the region against the wall's
   distance; moves the wall and shows the depth follow; then darkens the
   scene, switches auto exposure on and prints the exposure settling. Run
   with TQ_SIM=tq720a. */
#include <inttypes.h>
#include <stdbool.h>
#include <stdio.h>

#include "demo_scene.h"
#include "tq720.h"

enum { demo_uid = 0x0F01, frames_per_line = 10, depth_invalid = 32001 };

static bool check(bool ok, const char* step, const tq720_error_details_t* error) {
  if (!ok) fprintf(stderr, "%s failed: %d %s\n", step, error->code, error->message ? error->message : "");
  return ok;
}

/* Reads `count` frames and prints every tenth one's depth figures. */
static bool print_depth(tq720_handle* camera, int count, double wall_mm, tq720_error_details_t* error) {
  for (int n = 1; n <= count; ++n) {
    const tq720_frame_t* frame = NULL;
    if (!check(tq720_get_last_frame(camera, &frame, 5000, error), "tq720_get_last_frame", error)) return false;
    if (n % frames_per_line != 0) continue;
    const int16_t* depth = (const int16_t*)frame->outputs[1].data;
    const uint64_t pixels = frame->outputs[1].count;
    const uint32_t width = frame->configuration->width;
    const uint32_t height = frame->configuration->height;
    if (depth == NULL || pixels != (uint64_t)width * height) {
      fprintf(stderr, "frame %" PRIu32 " has no depth plane\n", frame->frame_id);
      return false;
    }
    double sum = 0.0;
    uint64_t valid = 0;
    int minimum = depth_invalid;
    int maximum = 0;
    for (uint64_t i = 0; i < pixels; ++i) {
      if (depth[i] >= depth_invalid || depth[i] < 0) continue;
      sum += depth[i];
      ++valid;
      if (depth[i] < minimum) minimum = depth[i];
      if (depth[i] > maximum) maximum = depth[i];
    }
    printf("frame %" PRIu32 " wall %.0f mm: centre %d mean %.1f min %d max %d (%" PRIu64 " of %" PRIu64 " valid)\n",
           frame->frame_id, wall_mm, depth[(height / 2) * width + width / 2], valid ? sum / (double)valid : 0.0,
           minimum, maximum, valid, pixels);
  }
  return true;
}

/* Prints the exposure of every tenth frame until it stays put for 10
   frames, or 200 frames have passed. */
static bool print_exposure_settling(tq720_handle* camera, tq720_error_details_t* error) {
  int32_t last = -1;
  int steady = 0;
  for (int n = 1; n <= 200; ++n) {
    const tq720_frame_t* frame = NULL;
    if (!check(tq720_get_last_frame(camera, &frame, 5000, error), "tq720_get_last_frame", error)) return false;
    steady = frame->exposure == last ? steady + 1 : 0;
    last = frame->exposure;
    if (n % frames_per_line == 0) printf("frame %" PRIu32 " exposure %" PRId32 " us\n", frame->frame_id, last);
    if (steady == 10) {
      printf("exposure settled at %" PRId32 " us\n", last);
      return true;
    }
  }
  printf("exposure still moving at %" PRId32 " us\n", last);
  return true;
}

static bool run(tq720_handle* camera, tq720_error_details_t* error) {
  const tq720_property_t depth_on[] = {TQ720_PROPERTY_DEPTH_PROCESSING, 14};
  for (unsigned i = 0; i < sizeof depth_on / sizeof depth_on[0]; ++i) {
    if (!check(tq720_set_property(camera, depth_on[i], 1, error), "tq720_set_property", error)) return false;
  }
  if (!check(tq720_set_property(camera, TQ720_PROPERTY_RADIAL_DEPTH, 0, error), "tq720_set_property", error) ||
      !check(tq720_set_configuration_uid(camera, demo_uid, error), "tq720_set_configuration_uid", error) ||
      !check(demo_show_wall(1000.0, 1.0), "demo_show_wall", error) ||
      !check(tq720_start(camera, error), "tq720_start", error)) {
    return false;
  }
  const double walls[] = {1000.0, 1400.0, 1800.0};
  for (unsigned i = 0; i < sizeof walls / sizeof walls[0]; ++i) {
    printf("wall moved to %.0f mm\n", walls[i]);
    if (!demo_show_wall(walls[i], 1.0) || !print_depth(camera, 20, walls[i], error)) return false;
  }
  printf("scene darkened, exposure 400 us; auto exposure on\n");
  return demo_show_wall(1000.0, 0.5) &&
         check(tq720_set_exposure_time(camera, 400, error), "tq720_set_exposure_time", error) &&
         check(tq720_set_auto_exposure(camera, demo_uid, 1, error), "tq720_set_auto_exposure", error) &&
         print_exposure_settling(camera, error) && check(tq720_stop(camera, error), "tq720_stop", error);
}

int main(void) {
  /* Line by line, so that in a log of both streams a failure follows the lines before it. */
  setvbuf(stdout, NULL, _IOLBF, BUFSIZ);
  tq720_error_details_t error = {0, NULL};
  if (!check(tq720_initialize(NULL, NULL, NULL, NULL, &error), "tq720_initialize", &error)) return 1;
  tq720_handle* camera = NULL;
  bool ok = check(tq720_create(&camera, NULL, NULL, NULL, &error), "tq720_create", &error) && run(camera, &error);
  if (camera != NULL) ok = check(tq720_destroy(camera, &error), "tq720_destroy", &error) && ok;
  ok = check(tq720_shutdown(&error), "tq720_shutdown", &error) && ok;
  printf("%s\n", ok ? "done" : "failed");
  return ok ? 0 : 1;
}
