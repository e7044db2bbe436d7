#pragma once

// The seven functions of the camera library's C interface that the sample
// calls. A default table calls the library itself; a test hands in its own
// to script what a real module cannot be made to answer.

#include "tq720.h"

struct c_api_table {
  decltype(&tq720_initialize) initialize = tq720_initialize;
  decltype(&tq720_create) create = tq720_create;
  decltype(&tq720_start) start = tq720_start;
  decltype(&tq720_get_last_frame) get_last_frame = tq720_get_last_frame;
  decltype(&tq720_stop) stop = tq720_stop;
  decltype(&tq720_destroy) destroy = tq720_destroy;
  decltype(&tq720_shutdown) shutdown = tq720_shutdown;
};
