#include <stdbool.h>
#include <stdio.h>

#include "tq720.h"

static bool ok(bool done, const char* step, const tq720_error_details_t* error) {
  if (!done) fprintf(stderr, "%s failed: %s\n", step, error->message != NULL ? error->message : "");
  return done;
}

/* Ten frames of the first module: the 16-bit depth in mm at the centre. */
static bool stream(tq720_handle* camera, tq720_error_details_t* error) {
  if (!ok(tq720_start(camera, error), "tq720_start", error)) return false;
  bool good = true;
  for (int i = 0; i < 10 && good; ++i) {
    const tq720_frame_t* frame = NULL; /* valid until the next call */
    good = ok(tq720_get_last_frame(camera, &frame, -1, error), "tq720_get_last_frame", error);
    if (!good) break;
    const uint32_t width = frame->configuration->width, height = frame->configuration->height;
    const int16_t* depth = frame->outputs[1].data;
    good = depth != NULL && frame->outputs[1].count == (uint64_t)width * height;
    if (good) {
      printf("frame %u: %d mm\n", (unsigned)frame->frame_id, depth[height / 2 * width + width / 2]);
    } else {
      fprintf(stderr, "no 16-bit depth plane\n");
    }
  }
  return ok(tq720_stop(camera, error), "tq720_stop", error) && good;
}

int main(void) {
  tq720_error_details_t error = {0, NULL};
  tq720_handle* camera = NULL;
  if (!ok(tq720_initialize(NULL, NULL, NULL, NULL, &error), "tq720_initialize", &error)) return 1;
  bool good = ok(tq720_create(&camera, NULL, NULL, NULL, &error), "tq720_create", &error) && /* first module */
              stream(camera, &error);
  if (camera != NULL) good = ok(tq720_destroy(camera, &error), "tq720_destroy", &error) && good;
  return ok(tq720_shutdown(&error), "tq720_shutdown", &error) && good ? 0 : 1;
}
