// tq720_sample: streams 25 frames from the first camera module and prints,
// for each, its time stamp, frame id, the frames missed and the average
// valid depth. It takes no arguments:
// apart from --help and --version, any given are ignored.
#include <iostream>

#include "c_api_table.h"
#include "run_sample.h"
#include "tq/cli/tool.h"

namespace {

constexpr tq::cli::tool sample_tool{
    "tq720_sample",
    "usage: tq720_sample\n"
    "  Streams 25 frames from the first camera module and prints each frame's time stamp,\n"
    "  frame id, missed frames and average valid depth.\n"};

}  // namespace

int main(int argc, char** argv) {
  if (const auto answered = tq::cli::answer_help_or_version(sample_tool, argc, argv)) return *answered;
  return tq::cli::finish_standard_output(sample_tool, run_sample(c_api_table{}, std::cout, std::cerr));
}
