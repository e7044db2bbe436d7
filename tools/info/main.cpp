#include <cstdio>

extern "C" const char* tq_file_version(void);

int main() {
  std::printf("tq720 library %s\n", tq_file_version());
  return 0;
}
