#include "tq/win32/module.h"

#include <dlfcn.h>
#include <link.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <new>

#include "tq/win32/path_text.h"

namespace tq::win32 {
namespace {

// Like GetProcAddress: only the module's own exports count, never those of
// the libraries it depends on (dlsym on a handle would search those too).
void* own_symbol(void* handle, const char* name) {
  if (handle == nullptr || name == nullptr) return nullptr;
  void* address = ::dlsym(handle, name);
  if (address == nullptr) return nullptr;
  struct link_map* mine = nullptr;
  if (::dlinfo(handle, RTLD_DI_LINKMAP, &mine) != 0) return nullptr;
  Dl_info info{};
  struct link_map* owner = nullptr;
  if (::dladdr1(address, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP) == 0) return nullptr;
  return owner == mine ? address : nullptr;
}

// ": <reason>" when a library whose attach refused says why, else nothing.
std::string refusal_of(void* handle) {
  void* refusal = own_symbol(handle, "tq_module_refusal");
  const char* reason = refusal != nullptr ? reinterpret_cast<const char* (*)()>(refusal)() : nullptr;
  return reason != nullptr && *reason != '\0' ? std::string(": ") + reason : std::string();
}

void* open_library(const std::string& path, std::string* error) {
  ::dlerror();
  void* handle = ::dlopen(native_path(path).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr && error != nullptr) {
    const char* reason = ::dlerror();
    *error = "cannot load module " + path + ": " + (reason != nullptr ? reason : "unknown error");
  }
  return handle;
}

// Modules alive per library the loader brought in and attached; the last
// one to go calls the library's detach entry (DllMain's process detach).
struct Attached {
  std::mutex mutex;
  std::map<void*, unsigned> modules;
};

Attached& attached() {
  // Never destroyed, since modules may unload during exit; and kept out of
  // the heap, since a library holding this layer (a driver) is itself
  // unloaded, and a heap block only it pointed to would then be lost.
  alignas(Attached) static unsigned char storage[sizeof(Attached)];
  static Attached* a = new (storage) Attached;
  return *a;
}

}  // namespace

Module::Module(std::string path, void* handle) : path_(std::move(path)), handle_(handle) {}

Module::~Module() {
  Attached& a = attached();
  std::unique_lock lock(a.mutex);
  auto it = a.modules.find(handle_);
  if (it != a.modules.end() && --it->second == 0) {
    a.modules.erase(it);
    if (void* detach = own_symbol(handle_, "tq_module_detach")) reinterpret_cast<void (*)()>(detach)();
  }
  lock.unlock();
  ::dlclose(handle_);
}

std::unique_ptr<Module> Module::load(const std::string& path, std::string* error, const BeforeAttach& before_attach) {
  // Like DllMain's process attach, the entry runs only when the library comes
  // into the process, not when a loaded one is loaded again.
  bool already_loaded = false;
  if (void* loaded = ::dlopen(native_path(path).c_str(), RTLD_NOW | RTLD_NOLOAD)) {
    already_loaded = true;
    ::dlclose(loaded);
  }
  Attached& a = attached();
  std::lock_guard lock(a.mutex);
  void* handle = open_library(path, error);
  if (handle == nullptr) return nullptr;
  if (auto it = a.modules.find(handle); it != a.modules.end()) {
    ++it->second;
    return std::unique_ptr<Module>(new Module(path, handle));
  }
  if (!already_loaded && before_attach) before_attach([handle](const char* name) { return own_symbol(handle, name); });
  void* attach = already_loaded ? nullptr : own_symbol(handle, "tq_module_attach");
  if (attach != nullptr) {
    if (!reinterpret_cast<bool (*)()>(attach)()) {
      if (error != nullptr) *error = "module refused to attach: " + path + refusal_of(handle);
      ::dlclose(handle);
      return nullptr;
    }
  }
  if (!already_loaded) a.modules.emplace(handle, 1u);
  return std::unique_ptr<Module>(new Module(path, handle));
}

void* Module::symbol(const char* name) const { return own_symbol(handle_, name); }

std::optional<FileVersion> parse_file_version(const char* text) {
  if (text == nullptr) return std::nullopt;
  unsigned part[4] = {};
  const char* s = text;
  for (int i = 0; i < 4; ++i) {
    if (i > 0 && *s++ != '.') return std::nullopt;
    if (*s < '0' || *s > '9') return std::nullopt;
    unsigned value = 0;
    for (int digits = 0; *s >= '0' && *s <= '9'; ++s, ++digits) {
      value = value * 10 + static_cast<unsigned>(*s - '0');
      if (value > 65535 || digits > 5) return std::nullopt;
    }
    part[i] = value;
  }
  if (*s != '\0') return std::nullopt;
  return FileVersion{static_cast<std::uint16_t>(part[0]), static_cast<std::uint16_t>(part[1]),
                     static_cast<std::uint16_t>(part[2]), static_cast<std::uint16_t>(part[3])};
}

std::optional<FileVersion> read_file_version(const std::string& path) {
  // Like GetFileVersionInfo: the module's attach entry is not called.
  void* handle = open_library(path, nullptr);
  if (handle == nullptr) return std::nullopt;
  std::optional<FileVersion> version;
  if (void* entry = own_symbol(handle, "tq_file_version")) {
    version = parse_file_version(reinterpret_cast<const char* (*)()>(entry)());
  }
  ::dlclose(handle);
  return version;
}

}  // namespace tq::win32
