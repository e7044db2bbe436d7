/*
 * Lists the present interfaces for a vendor and product id through SetupAPI. The ids select an
 * interface class, class_paths walks that class index by index, and usb_enumerate filters the
 * paths and copies them into one array that the caller owns. A SetupAPI failure on one member
 * fails the whole listing, and the outputs are filled only once every path is copied.
 */
#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "oni_usb.h"
#include "tq/usb/setupapi.h"
#include "tq/win32/handles.h"
#include "usb_layer.h"

namespace oniutil {
namespace {

using namespace tq::win32;

constexpr DWORD kNoMoreItems = 259;  // ERROR_NO_MORE_ITEMS

struct info_set_closer {
  void operator()(void* set) const { SetupDiDestroyDeviceInfoList(set); }
};

// The detail path of one member of the set, or false when SetupAPI fails.
bool interface_path(HDEVINFO set, SP_DEVICE_INTERFACE_DATA& data, std::string& path) {
  DWORD required = 0;
  // Called without a buffer only to learn the size, so its result is ignored.
  SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &required, nullptr);
  // At least the structure's size, so cbSize can be written even if required stayed 0.
  std::vector<char> storage(std::max<DWORD>(required, sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)));
  auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(storage.data());
  // SetupAPI expects the size of the fixed structure here, not that of the buffer with the path.
  detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
  if (!SetupDiGetDeviceInterfaceDetailA(set, &data, detail, static_cast<DWORD>(storage.size()), &required, nullptr)) {
    return false;
  }
  path = detail->DevicePath;
  return true;
}

// The paths of the class's present interfaces in the registry's order.
usb_status class_paths(const GUID& guid, std::vector<std::string>& paths) {
  HDEVINFO handle = SetupDiGetClassDevsA(&guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (handle == INVALID_HANDLE_VALUE) return usb_enumeration_failed;
  // Destroys the set on every way out, including an exception from push_back.
  const std::unique_ptr<void, info_set_closer> set(handle);
  for (DWORD index = 0;; ++index) {
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    if (!SetupDiEnumDeviceInterfaces(set.get(), nullptr, &guid, index, &data)) {
      // Running out of members is the normal end of the loop; another error discards the listing.
      return GetLastError() == kNoMoreItems ? usb_ok : usb_enumeration_failed;
    }
    std::string path;
    if (!interface_path(set.get(), data, path)) return usb_enumeration_failed;
    paths.push_back(std::move(path));
  }
}

}  // namespace

usb_status usb_enumerate(std::uint16_t vendor_id, std::uint16_t product_id, const usb_path_text** paths,
                         std::uint32_t* count) {
  if (paths == nullptr || count == nullptr) return usb_null_input;
  *paths = nullptr;
  *count = 0;
  if (!usb_layer::initialized()) return usb_not_initialized;
  const auto guid = usb_layer::interface_class(vendor_id, product_id);
  // No class for these ids means nothing to list, which is a success with a count of 0.
  if (!guid) return usb_ok;
  try {
    std::vector<std::string> present;
    if (const usb_status status = class_paths(*guid, present); status != usb_ok) return status;
    std::erase_if(present, [&](const std::string& p) { return !usb_layer::reports_path(p, vendor_id, product_id); });
    if (present.empty()) return usb_ok;
    auto* list = new (std::nothrow) usb_path_text[present.size()];
    if (list == nullptr) return usb_alloc_failed;
    for (std::size_t i = 0; i < present.size(); ++i) {
      // The extra byte copies the terminator, so a path may have at most 259 characters to fit its
      // 260-byte entry.
      std::memcpy(list[i], present[i].c_str(), present[i].size() + 1);
    }
    *paths = list;
    *count = static_cast<std::uint32_t>(present.size());
    return usb_ok;
  } catch (const std::bad_alloc&) {
    // Exceptions become status codes, with the outputs still null and zero.
    return usb_alloc_failed;
  } catch (const std::exception&) {
    return usb_enumeration_failed;
  }
}

// Matches the array new in usb_enumerate; the null list of an empty result is accepted.
void usb_free_list(const usb_path_text* paths) { delete[] paths; }

}  // namespace oniutil
