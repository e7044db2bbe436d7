#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "sim/usb_testbed.h"

namespace sim {
namespace {

constexpr const char* preload_library = "libumockdev-preload.so.0";

}  // namespace

bool under_umockdev() {
  const char* preloaded = std::getenv("LD_PRELOAD");
  return preloaded != nullptr && std::string_view(preloaded).find(preload_library) != std::string_view::npos;
}

void run_under_umockdev(int, char** argv) {
  // The emulated boards are met through libusb, which the USB layer starts
  // only without TQ_SIM (even an empty one selects the simulated bus alone).
  ::unsetenv("TQ_SIM");
  if (under_umockdev()) return;
  const char* preloaded = std::getenv("LD_PRELOAD");
  std::string preload = preload_library;
  if (preloaded != nullptr && *preloaded != '\0') preload += std::string(":") + preloaded;
  ::setenv("LD_PRELOAD", preload.c_str(), 1);
  // A sanitizer runtime no longer comes first among the libraries.
  const char* asan = std::getenv("ASAN_OPTIONS");
  std::string options = asan != nullptr ? asan : "";
  ::setenv("ASAN_OPTIONS", (options.empty() ? "" : options + ":").append("verify_asan_link_order=0").c_str(), 1);
  ::execv("/proc/self/exe", argv);
  std::perror("run_under_umockdev: execv");
  std::exit(1);
}

void drop_file_override() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (::syscall(SYS_capget, &header, data) != 0) return;
  const unsigned bits = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
  data[0].effective &= ~bits;
  data[0].permitted &= ~bits;
  ::syscall(SYS_capset, &header, data);
}

}  // namespace sim
