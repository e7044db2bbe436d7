// Fuzzes the private-profile reader on arbitrary file bytes: the bytes become
// a file, then sections, keys, values and integers are read from it; then a
// value is written, read back and deleted through the same parser.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "tq/win32/profile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // In memory where possible: the writer's fsync costs nothing there.
  static const std::string path = std::string(::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") +
                                  "/tq_win32_ini_fuzz_" + std::to_string(::getpid()) + ".ini";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  using namespace tq::win32;
  char buffer[64];
  GetPrivateProfileStringA(nullptr, nullptr, "d", buffer, sizeof buffer, path.c_str());
  GetPrivateProfileStringA(nullptr, nullptr, "d", buffer, 3, path.c_str());
  for (const auto& section : profile_sections(path)) {
    GetPrivateProfileStringA(section.c_str(), nullptr, "d", buffer, 5, path.c_str());
    for (const auto& key : profile_keys(section, path)) {
      profile_string(section, key, "d", path);
      GetPrivateProfileStringA(section.c_str(), key.c_str(), nullptr, buffer, 4, path.c_str());
      GetPrivateProfileIntA(section.c_str(), key.c_str(), -1, path.c_str());
    }
  }
  // The writer on the same bytes: what it writes reads back, what it deletes
  // is gone.
  if (WritePrivateProfileStringA("Fuzz", "Key", "value", path.c_str())) {
    if (profile_string("fuzz", "key", "", path) != "value") __builtin_trap();
    if (WritePrivateProfileStringA("FUZZ", "KEY", nullptr, path.c_str()) &&
        profile_string("fuzz", "key", "gone", path) != "gone") {
      __builtin_trap();
    }
  }
  ::unlink(path.c_str());
  return 0;
}
