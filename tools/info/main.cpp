// tq720_info: reports every connected camera module. Arguments are ignored.
#include <iostream>

#include "device_report.h"

int main() { return tessera::run_info(std::cout, std::cerr); }
