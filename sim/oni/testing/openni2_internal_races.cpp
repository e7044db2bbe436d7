// Linked into every program that drives OpenNI2 through hot plug, for the
// thread sanitizer build. OpenNI2 2.2 walks a driver's device table without
// a lock when a device is opened by a URI it does not list (a device just
// unplugged), while the driver's hot-plug thread adds a device to that table.
// Both accesses are OpenNI2's own and cannot be mended here, and a name
// suppression cannot say "both": every driver callback and every thread
// OpenNI2 starts has OpenNI2 in its stack. So a race is dropped only when
// each of its accesses was made by a C library call that OpenNI2 itself made
// (OpenNI2 is not instrumented: the sanitizer sees nothing else of it).
// A race with any access of our own is still reported.
#if defined(__SANITIZE_THREAD__)

#include <link.h>

#include <cstdint>
#include <cstring>

extern "C" int __tsan_get_report_data(void* report, const char** description, int* count, int* stack_count,
                                      int* mop_count, int* loc_count, int* mutex_count, int* thread_count,
                                      int* unique_tid_count, void** sleep_trace, uintptr_t trace_size);
extern "C" int __tsan_get_report_mop(void* report, uintptr_t idx, int* tid, void** addr, int* size, int* write,
                                     int* atomic, void** trace, uintptr_t trace_size);

namespace {

struct address_range {
  uintptr_t begin;
  uintptr_t end;
};

// A module's loaded code segments. Plain data: the report hook may run while
// the program exits, after destructors.
struct module_code {
  address_range segments[8];
  int count;

  bool holds(const void* address) const {
    const auto a = reinterpret_cast<uintptr_t>(address);
    for (int i = 0; i < count; ++i) {
      if (a >= segments[i].begin && a < segments[i].end) return true;
    }
    return false;
  }
};

struct module_query {
  const char* name_part;
  const void* address;
  module_code found;
};

// The code of the module whose path contains name_part, or which holds
// address. Found once before main: the report hook runs under the
// sanitizer's locks and must not take the loader's.
module_code code_of(const char* name_part, const void* address) {
  module_query query{name_part, address, {}};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto& q = *static_cast<module_query*>(data);
        module_code code{};
        for (int i = 0; i < info->dlpi_phnum && code.count < 8; ++i) {
          const auto& segment = info->dlpi_phdr[i];
          if (segment.p_type != PT_LOAD || (segment.p_flags & PF_X) == 0) continue;
          const uintptr_t begin = info->dlpi_addr + segment.p_vaddr;
          code.segments[code.count++] = {begin, begin + segment.p_memsz};
        }
        const bool wanted = q.name_part != nullptr ? info->dlpi_name != nullptr && std::strstr(info->dlpi_name, q.name_part)
                                                   : code.holds(q.address);
        if (!wanted) return 0;
        q.found = code;
        return 1;
      },
      &query);
  return query.found;
}

const module_code sanitizer_runtime = code_of(nullptr, reinterpret_cast<const void*>(&__tsan_get_report_mop));
const module_code openni2 = code_of("libOpenNI2.so", nullptr);

// An access OpenNI2 made: its first frame outside the sanitizer (which
// shows the C library call it intercepted, or not) lies in OpenNI2's code.
bool made_by_openni2(void* report, uintptr_t mop) {
  void* trace[2] = {};
  int tid = 0, size = 0, write = 0, atomic = 0;
  void* address = nullptr;
  if (!__tsan_get_report_mop(report, mop, &tid, &address, &size, &write, &atomic, trace, 2)) return false;
  return openni2.holds(sanitizer_runtime.holds(trace[0]) ? trace[1] : trace[0]);
}

}  // namespace

namespace __tsan {
struct ReportDesc;

// The sanitizer's hook for every report it is about to print.
__attribute__((visibility("default"))) bool OnReport(const ReportDesc* rep, bool suppressed) {
  if (suppressed || openni2.count == 0 || sanitizer_runtime.count == 0) return suppressed;
  void* report = const_cast<ReportDesc*>(rep);
  const char* description = nullptr;
  int count = 0, stacks = 0, mops = 0, locations = 0, mutexes = 0, threads = 0, unique_tids = 0;
  void* sleep_trace[1] = {};
  if (!__tsan_get_report_data(report, &description, &count, &stacks, &mops, &locations, &mutexes, &threads,
                              &unique_tids, sleep_trace, 1) ||
      std::strcmp(description, "data-race") != 0 || mops == 0) {
    return false;
  }
  for (int mop = 0; mop < mops; ++mop) {
    if (!made_by_openni2(report, static_cast<uintptr_t>(mop))) return false;
  }
  return true;
}
}  // namespace __tsan

#endif
