#include <cstdio>
#include <cstring>

extern "C" const char* tq_file_version(void);

int main() {
  const char* version = tq_file_version();
  if (version == nullptr || std::strlen(version) == 0) return 1;
  std::printf("consumer linked tq720 %s\n", version);
  return 0;
}
