#ifndef DEMO_SCENE_H
#define DEMO_SCENE_H

/* What the depth demo changes in the simulated rack: the scene every
   module shows, with the emitter and errors of its calibration. */
#ifndef __cplusplus
#include <stdbool.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* A flat wall `distance_mm` away of reflectivity 0..1; false when no
   module is plugged. */
bool demo_show_wall(double distance_mm, double reflectivity);

#ifdef __cplusplus
}
#endif

#endif /* DEMO_SCENE_H */
