// Fuzzes the private-profile reader on arbitrary file bytes: the bytes become
// a file, then sections, keys, values and integers are read from it; then a
// value is written, read back and deleted through the same parser. An input
// that asks for a folder or a FIFO there (tq/fuzzed_path.h) instead reads as
// a file with nothing in it and refuses the write, which leaves it as it was.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "tq/fuzzed_path.h"
#include "tq/win32/profile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // In memory where possible: the writer's fsync costs nothing there.
  static const std::string path = std::string(::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") +
                                  "/tq_win32_ini_fuzz_" + std::to_string(::getpid()) + ".ini";
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto kind = tq::testing::asked_kind(bytes);
  if (!tq::testing::place(path, kind, bytes)) return 0;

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
  const bool written = WritePrivateProfileStringA("Fuzz", "Key", "value", path.c_str());
  if (kind != tq::testing::path_kind::file) {
    if (written || !profile_sections(path).empty() || profile_string("fuzz", "key", "gone", path) != "gone" ||
        (kind == tq::testing::path_kind::folder ? !std::filesystem::is_directory(path)
                                                : !std::filesystem::is_fifo(path))) {
      __builtin_trap();
    }
  } else if (written) {
    // The writer on the same bytes: what it writes reads back, what it
    // deletes is gone.
    if (profile_string("fuzz", "key", "", path) != "value") __builtin_trap();
    if (WritePrivateProfileStringA("FUZZ", "KEY", nullptr, path.c_str()) &&
        profile_string("fuzz", "key", "gone", path) != "gone") {
      __builtin_trap();
    }
  }
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  return 0;
}
