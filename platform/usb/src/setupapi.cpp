/*
 * Answers SetupAPI's device queries from the USB registry. SetupDiGetClassDevsA copies the
 * matching entries into a set and returns a handle; the enumeration calls fill records whose
 * Reserved field names a member of that set, and the detail and instance id calls use it to find
 * the entry again. Sets do not change once made, so only the table of handles needs a lock. A
 * handle is valid until SetupDiDestroyDeviceInfoList.
 */
#include "tq/usb/setupapi.h"

#include <strings.h>
#include <cstddef>
#include <cstring>
#include <map>
#include <mutex>

#include "call_faults.h"
#include "host_loader.h"
#include "tq/usb/backends.h"
#include "tq/usb/registry.h"
#include "tq/win32/handles.h"

namespace tq::win32 {
namespace {

constexpr DWORD ERROR_INVALID_USER_BUFFER = 1784;

// The USB device setup class, the class of every device in a set.
constexpr GUID usb_setup_class = {0x36FC9E60, 0xC465, 0x11CF, {0x80, 0x56, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};

// A device information set: the registry as it was when the set was made.
// Each interface is its own device (our boards have one interface each).
struct device_info_set {
  std::vector<tq::usb::interface_entry> entries;
};

struct set_table {
  std::mutex mutex;
  // The key is the address of the set itself, unique for as long as the table holds the set.
  std::map<HDEVINFO, std::shared_ptr<const device_info_set>> sets;
};

set_table& sets() {
  static auto* instance = new set_table;
  return *instance;
}

BOOL fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// Shared, so a set destroyed by another thread meanwhile stays readable
// until this call is done with it.
std::shared_ptr<const device_info_set> set_of(HDEVINFO handle) {
  auto& t = sets();
  std::lock_guard lock(t.mutex);
  const auto found = t.sets.find(handle);
  if (found != t.sets.end()) return found->second;
  SetLastError(ERROR_INVALID_HANDLE);
  return nullptr;
}

// The enumerator is an instance id, or the enumerator part before its
// first '\' ("USB"); both compare without regard to case.
bool enumerator_matches(PCSTR enumerator, const std::string& instance_id) {
  // No enumerator, null or empty, accepts every device.
  if (enumerator == nullptr || *enumerator == '\0') return true;
  if (::strcasecmp(enumerator, instance_id.c_str()) == 0) return true;
  // An id without a '\' is kept whole, since find then returns npos.
  const std::string prefix = instance_id.substr(0, instance_id.find('\\'));
  return ::strcasecmp(enumerator, prefix.c_str()) == 0;
}

// The member of the set that a device-info record names (its Reserved
// field holds index + 1), or null with the last error set.
const tq::usb::interface_entry* member(const device_info_set& set, ULONG_PTR reserved) {
  // Storing index + 1 lets a zeroed record be told from the first member: with three entries, 1 to
  // 3 are valid and 0 and 4 are refused. The pointer returned lives only as long as the set, which
  // the caller must hold.
  if (reserved == 0 || reserved > set.entries.size()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return &set.entries[reserved - 1];
}

// Leaves cbSize alone: it is the caller's to set, and the calls that take the record check it.
void fill_devinfo(SP_DEVINFO_DATA& data, std::size_t index) {
  data.ClassGuid = usb_setup_class;
  data.DevInst = static_cast<DWORD>(index + 1);
  data.Reserved = index + 1;
}

}  // namespace

// Takes a snapshot, so boards that come or go later do not alter the set. If nothing matches, the
// handle is still valid and enumerating it ends with ERROR_NO_MORE_ITEMS. Of the accepted flags
// only DIGCF_ALLCLASSES changes the result.
HDEVINFO SetupDiGetClassDevsA(const GUID* ClassGuid, PCSTR Enumerator, HWND, DWORD Flags) {
  const bool all_classes = (Flags & DIGCF_ALLCLASSES) != 0;
  // A class is required unless all are asked for, and any flag above the low five bits is refused.
  if ((ClassGuid == nullptr && !all_classes) || (Flags & ~DWORD{0x1F}) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  tq::usb::start_layer();
  if (tq::usb::call_fails({}, tq::usb::platform_call::get_class_devs)) return INVALID_HANDLE_VALUE;
  // Comes before the registry is read, so interfaces that this start adds can be in the set.
  if (ClassGuid != nullptr) tq::usb::start_host_class(*ClassGuid);
  auto set = std::make_shared<device_info_set>();
  for (auto& entry : tq::usb::present_interfaces()) {
    // The test of all_classes must come first: with that flag ClassGuid may be null.
    if (!all_classes && !(entry.interface_guid == *ClassGuid)) continue;
    if (!enumerator_matches(Enumerator, entry.instance_id)) continue;
    set->entries.push_back(std::move(entry));
  }
  auto& t = sets();
  std::lock_guard lock(t.mutex);
  // Read before the next line moves the pointer into the table.
  HDEVINFO handle = set.get();
  t.sets.emplace(handle, std::move(set));
  return handle;
}

// MemberIndex counts matching interfaces, not positions in the set. Callers start at 0 and go up
// until ERROR_NO_MORE_ITEMS.
BOOL SetupDiEnumDeviceInterfaces(HDEVINFO DeviceInfoSet, SP_DEVINFO_DATA* DeviceInfoData,
                                 const GUID* InterfaceClassGuid, DWORD MemberIndex,
                                 SP_DEVICE_INTERFACE_DATA* DeviceInterfaceData) {
  const auto set = set_of(DeviceInfoSet);
  if (set == nullptr) return FALSE;
  if (InterfaceClassGuid == nullptr || DeviceInterfaceData == nullptr) return fail(ERROR_INVALID_PARAMETER);
  if (DeviceInterfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) return fail(ERROR_INVALID_USER_BUFFER);
  const tq::usb::interface_entry* only = nullptr;
  // A device record narrows the search to that one member. It points into the same vector, so
  // comparing addresses below is enough.
  if (DeviceInfoData != nullptr && (only = member(*set, DeviceInfoData->Reserved)) == nullptr) return FALSE;
  DWORD seen = 0;
  for (std::size_t i = 0; i < set->entries.size(); ++i) {
    const auto& entry = set->entries[i];
    if (!(entry.interface_guid == *InterfaceClassGuid) || (only != nullptr && only != &entry)) continue;
    // With classes A, B, A and MemberIndex 1 for A, the first A raises `seen` to 1, B is skipped
    // above, and the third entry matches, giving Reserved 3.
    if (seen++ != MemberIndex) continue;
    DeviceInterfaceData->InterfaceClassGuid = entry.interface_guid;
    DeviceInterfaceData->Flags = SPINT_ACTIVE;
    DeviceInterfaceData->Reserved = i + 1;
    return TRUE;
  }
  return fail(ERROR_NO_MORE_ITEMS);
}

BOOL SetupDiEnumDeviceInfo(HDEVINFO DeviceInfoSet, DWORD MemberIndex, SP_DEVINFO_DATA* DeviceInfoData) {
  const auto set = set_of(DeviceInfoSet);
  if (set == nullptr) return FALSE;
  if (DeviceInfoData == nullptr) return fail(ERROR_INVALID_PARAMETER);
  if (DeviceInfoData->cbSize != sizeof(SP_DEVINFO_DATA)) return fail(ERROR_INVALID_USER_BUFFER);
  // Each entry is a device of its own, so here the index is the position in the set.
  if (MemberIndex >= set->entries.size()) return fail(ERROR_NO_MORE_ITEMS);
  fill_devinfo(*DeviceInfoData, MemberIndex);
  return TRUE;
}

// Meant to be called twice: first with no buffer and size 0, which fails with
// ERROR_INSUFFICIENT_BUFFER but gives the size, then with a buffer of that size.
BOOL SetupDiGetDeviceInterfaceDetailA(HDEVINFO DeviceInfoSet, SP_DEVICE_INTERFACE_DATA* DeviceInterfaceData,
                                      SP_DEVICE_INTERFACE_DETAIL_DATA_A* DeviceInterfaceDetailData,
                                      DWORD DeviceInterfaceDetailDataSize, DWORD* RequiredSize,
                                      SP_DEVINFO_DATA* DeviceInfoData) {
  const auto set = set_of(DeviceInfoSet);
  if (set == nullptr) return FALSE;
  if (DeviceInterfaceData == nullptr) return fail(ERROR_INVALID_PARAMETER);
  const auto* entry = member(*set, DeviceInterfaceData->Reserved);
  if (entry == nullptr) return FALSE;
  // Comes after the record is resolved, because it needs the path.
  if (tq::usb::call_fails(entry->path, tq::usb::platform_call::get_interface_detail)) return FALSE;
  if (DeviceInterfaceDetailData == nullptr && DeviceInterfaceDetailDataSize != 0) {
    return fail(ERROR_INVALID_USER_BUFFER);
  }
  // cbSize is the size of the fixed structure, not of the whole buffer, which is passed
  // separately.
  if (DeviceInterfaceDetailData != nullptr &&
      DeviceInterfaceDetailData->cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) {
    return fail(ERROR_INVALID_USER_BUFFER);
  }
  if (DeviceInfoData != nullptr && DeviceInfoData->cbSize != sizeof(SP_DEVINFO_DATA)) {
    return fail(ERROR_INVALID_USER_BUFFER);
  }
  // The header, the path and its terminating null: with DevicePath at offset 4, a path of 60
  // characters needs 65 bytes.
  const DWORD required =
      static_cast<DWORD>(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath) + entry->path.size() + 1);
  // Written before the size check, so the caller learns the size from a call that fails.
  if (RequiredSize != nullptr) *RequiredSize = required;
  if (DeviceInterfaceDetailData == nullptr || DeviceInterfaceDetailDataSize < required) {
    return fail(ERROR_INSUFFICIENT_BUFFER);
  }
  std::memcpy(DeviceInterfaceDetailData->DevicePath, entry->path.c_str(), entry->path.size() + 1);
  // member() has checked that Reserved is at least 1, so this cannot wrap.
  if (DeviceInfoData != nullptr) fill_devinfo(*DeviceInfoData, DeviceInterfaceData->Reserved - 1);
  return TRUE;
}

// Uses the same two-call pattern as the interface detail. The size includes the terminating null,
// so an id of 20 characters needs 21 bytes.
BOOL SetupDiGetDeviceInstanceIdA(HDEVINFO DeviceInfoSet, SP_DEVINFO_DATA* DeviceInfoData, PSTR DeviceInstanceId,
                                 DWORD DeviceInstanceIdSize, DWORD* RequiredSize) {
  const auto set = set_of(DeviceInfoSet);
  if (set == nullptr) return FALSE;
  if (DeviceInfoData == nullptr) return fail(ERROR_INVALID_PARAMETER);
  if (DeviceInfoData->cbSize != sizeof(SP_DEVINFO_DATA)) return fail(ERROR_INVALID_USER_BUFFER);
  const auto* entry = member(*set, DeviceInfoData->Reserved);
  if (entry == nullptr) return FALSE;
  if (DeviceInstanceId == nullptr && DeviceInstanceIdSize != 0) return fail(ERROR_INVALID_USER_BUFFER);
  const DWORD required = static_cast<DWORD>(entry->instance_id.size() + 1);
  if (RequiredSize != nullptr) *RequiredSize = required;
  if (DeviceInstanceId == nullptr || DeviceInstanceIdSize < required) return fail(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(DeviceInstanceId, entry->instance_id.c_str(), required);
  return TRUE;
}

// Drops only the table's reference: a call in another thread that already has the set finishes
// with it first. A handle that is not in the table fails with ERROR_INVALID_HANDLE.
BOOL SetupDiDestroyDeviceInfoList(HDEVINFO DeviceInfoSet) {
  auto& t = sets();
  std::lock_guard lock(t.mutex);
  return t.sets.erase(DeviceInfoSet) != 0 ? TRUE : fail(ERROR_INVALID_HANDLE);
}

}  // namespace tq::win32
