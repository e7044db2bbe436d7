// tq720_info: reports every connected camera module. It takes no
// arguments: apart from --help and --version, any given are ignored.
#include <iostream>

#include "device_report.h"
#include "tq/cli/tool.h"

namespace {

constexpr tq::cli::tool info_tool{
    "tq720_info",
    "usage: tq720_info\n"
    "  Prints every connected camera module's identity, firmware, calibrated modes and raw\n"
    "  records, and writes the last module's records to production.bin and calibration.bin.\n"};

}  // namespace

int main(int argc, char** argv) {
  if (const auto answered = tq::cli::answer_help_or_version(info_tool, argc, argv)) return *answered;
  return tq::cli::finish_standard_output(info_tool, tessera::run_info(std::cout, std::cerr));
}
