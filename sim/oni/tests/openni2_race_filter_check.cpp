// The thread sanitizer build's filter of OpenNI2's own races. Run with
// "openni2", two threads race only inside OpenNI2 (both set its log folder,
// which it copies into one buffer with strncpy): the run must pass
// unreported. Run with "ours", two threads race on a counter of our own in a
// program that has the filter and OpenNI2 loaded: that must be reported.
#include <OniCAPI.h>

#include <cstdio>
#include <cstring>
#include <thread>

namespace {

int counter = 0;

void race(bool inside_openni2) {
  for (int i = 0; i < 2000; ++i) {
    if (inside_openni2) {
      oniSetLogOutputFolder(i % 2 != 0 ? "logs-a" : "logs-b");
    } else {
      ++counter;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const char* const mode = argc == 2 ? argv[1] : "";
  const bool inside_openni2 = std::strcmp(mode, "openni2") == 0;
  if (!inside_openni2 && std::strcmp(mode, "ours") != 0) {
    std::fprintf(stderr, "usage: %s openni2|ours\n", argv[0]);
    return 2;
  }
  std::thread first(race, inside_openni2);
  std::thread second(race, inside_openni2);
  first.join();
  second.join();
  // OpenNI2 stays loaded in both modes.
  return oniGetExtendedError() == nullptr ? 1 : 0;
}
