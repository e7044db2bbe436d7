// tq720_sample: streams 25 frames from the first camera module and prints,
// for each, its time stamp, frame id, the frames missed and the average
// valid depth. Arguments are ignored.
#include <iostream>

#include "c_api_table.h"
#include "run_sample.h"

int main() { return run_sample(c_api_table{}, std::cout, std::cerr); }
