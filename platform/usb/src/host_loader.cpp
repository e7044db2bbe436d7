#include "host_loader.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <set>

#include "tq/usb/driver_host.h"
#include "tq/win32/module.h"
#include "tq/win32/module_folder.h"

namespace tq::usb {
namespace {

struct host_loader {
  // Recursive: the host may enumerate its own class while it starts it.
  std::recursive_mutex mutex;
  std::unique_ptr<tq::win32::Module> module;  // kept loaded for the life of the process
  function_host* host = nullptr;
  bool tried = false;
  std::set<const interface_class*> started;
};

host_loader& loader() {
  static auto* instance = new host_loader;  // the host outlives every static that may still call it
  return *instance;
}

function_host* load_host(host_loader& l) {
  if (l.tried) return l.host;
  l.tried = true;
  std::string error;
  l.module = tq::win32::Module::load(library_folder() + "/" + driver_host_library, &error);
  if (l.module == nullptr) {
    std::fprintf(stderr, "tq_usb: the driver host is not available: %s\n", error.c_str());
    return nullptr;
  }
  using entry_function = function_host* (*)();
  const auto entry = reinterpret_cast<entry_function>(l.module->symbol(driver_host_entry));
  l.host = entry != nullptr ? entry() : nullptr;
  if (l.host == nullptr) std::fprintf(stderr, "tq_usb: %s has no driver host\n", driver_host_library);
  return l.host;
}

}  // namespace

function_host::~function_host() = default;

std::string library_folder() {
  // Never destroyed: boards may arrive while statics are destroyed at exit.
  static const auto* folder =
      new std::string(tq::win32::module_folder_of(reinterpret_cast<const void*>(&library_folder)));
  return *folder;
}

std::string driver_library_path(const std::string& name) { return library_folder() + "/lib" + name + ".so"; }

void start_host_class(const tq::win32::GUID& guid) {
  const interface_class* cls = class_by_guid(guid);
  if (cls == nullptr || cls->function != class_function::driver_host) return;
  auto& l = loader();
  std::lock_guard lock(l.mutex);
  if (!l.started.insert(cls).second) return;
  if (function_host* host = load_host(l)) host->start(*cls);
}

}  // namespace tq::usb
