/*
 * Tests how devices are named, classified, listed and opened: identities and paths, the interface
 * class table, the registry's order, the SetupDi* sets and CreateFileA. A listing gives a path,
 * and that path is what opens the device, so many checks compare the two sides. Boards sit on one
 * shared simulated bus for the scope of their `plugged` guard, and exact counts of entries rely on
 * earlier tests having left the bus empty. Last-error checks directly follow the call they belong
 * to, because a later call may overwrite the value.
 */
#include <gtest/gtest.h>

#include <memory>

#include "test_device.h"
#include "tq/usb/fileapi.h"
#include "tq/usb/identity.h"
#include "tq/usb/interface_classes.h"
#include "tq/usb/registry.h"
#include "tq/usb/setupapi.h"
#include "tq/usb/sim_bus.h"

namespace {

using namespace tq::win32;
using namespace tq::usb;
using tq::usb::testing::plugged;
using tq::usb::testing::test_device;

TEST(identity, paths_and_instance_ids) {
  struct identity_case {
    std::uint16_t product_id;
    std::string identity;
    const char* path;
    const char* instance_id;
  };
  // The path is lower case throughout, while the instance id has upper-case hex digits and keeps
  // the case of the identity: ABC123 becomes abc123 only in the path. The last row covers
  // replacement: '#', both slashes, the control bytes and the two bytes above 0x7F each become one
  // underscore, and the space stays. Replacement works by byte, so those last four bytes give four
  // underscores.
  const identity_case cases[] = {
      {0x01B1, "ABC123", R"(\\?\usb#vid_7e2b&pid_01b1#abc123#{c46bb87b-7f5f-433f-82f6-707617facba0})",
       R"(USB\VID_7E2B&PID_01B1\ABC123)"},
      {0x0B90, "1-4.2", R"(\\?\usb#vid_7e2b&pid_0b90#1-4.2#{23ad67d5-54c9-4efe-afd2-cb9ceb588003})",
       R"(USB\VID_7E2B&PID_0B90\1-4.2)"},
      {0x0CD4, "SIM-3", R"(\\?\usb#vid_7e2b&pid_0cd4#sim-3#{23ad67d5-54c9-4efe-afd2-cb9ceb588003})",
       R"(USB\VID_7E2B&PID_0CD4\SIM-3)"},
      {0x01B1, "a#b\\c/d\x01\x7F\xC3\xA9 e",
       R"(\\?\usb#vid_7e2b&pid_01b1#a_b_c_d____ e#{c46bb87b-7f5f-433f-82f6-707617facba0})",
       R"(USB\VID_7E2B&PID_01B1\a_b_c_d____ e)"},
  };
  for (const auto& c : cases) {
    const auto* cls = class_of(vkr_vendor_id, c.product_id);
    // Stops the test before the null pointer would be used below.
    ASSERT_NE(cls, nullptr);
    EXPECT_EQ(interface_path(cls->guid, vkr_vendor_id, c.product_id, c.identity), c.path);
    EXPECT_EQ(instance_id(vkr_vendor_id, c.product_id, c.identity), c.instance_id);
  }
}

// A device of the libusb kind, as the registry sees it: its serial string,
// else its bus and port path, made safe for a path.
class listed_device final : public usb_device {
 public:
  listed_device(std::string serial, std::string port_path) : port_path_(std::move(port_path)) {
    descriptors_.serial = std::move(serial);
  }
  const device_descriptors& descriptors() const override { return descriptors_; }
  std::string port_path() const override { return port_path_; }
  bool present() const override { return true; }

 protected:
  // Refuses with a status of its own, which lets the test see that open() hands both the null
  // handle and the status on to its caller.
  std::shared_ptr<device_handle> open_handle(transfer_status& status) override {
    status = transfer_status::not_found;
    return nullptr;
  }

 private:
  device_descriptors descriptors_;
  std::string port_path_;
};

TEST(identity, a_serial_string_else_the_bus_and_port_path) {
  // A serial string wins over the port path, and its case is kept.
  EXPECT_EQ(listed_device("0123ABC", "1-4.2").identity(), "0123ABC");
  EXPECT_EQ(listed_device("", "1-4.2").identity(), "1-4.2");
  // The slash, the hash, the backslash and the newline each turn into one underscore, the last of
  // them at the end of the name.
  EXPECT_EQ(listed_device("A/B#C\\D\n", "2-1").identity(), "A_B_C_D_");
  transfer_status status{};
  EXPECT_EQ(listed_device("", "3-1").open(status), nullptr);
  EXPECT_EQ(status, transfer_status::not_found);
}

TEST(interface_classes, the_table) {
  struct class_case {
    std::uint16_t product_id;
    const char* guid;
    class_function function;
    std::string_view driver;
  };
  // Two products share one GUID here. As the loop expects class_by_guid to return the same pointer
  // as class_of, both products must resolve to a single table entry.
  const class_case cases[] = {
      {0x8011, "{1B36D8FD-5099-42BA-94FC-D272CFED78EC}", class_function::driver_host, "devpipe_driver"},
      {0x0C57, "{C0DCACBB-D582-404A-ACF2-7F764C9E8DF8}", class_function::driver_host, "devpipe_driver_mpsoc"},
      {0x01B1, "{C46BB87B-7F5F-433F-82F6-707617FACBA0}", class_function::winusb, ""},
      {0x0B90, "{23AD67D5-54C9-4EFE-AFD2-CB9CEB588003}", class_function::winusb, ""},
      {0x0CD4, "{23AD67D5-54C9-4EFE-AFD2-CB9CEB588003}", class_function::winusb, ""},
  };
  for (const auto& c : cases) {
    const auto* cls = class_of(vkr_vendor_id, c.product_id);
    ASSERT_NE(cls, nullptr) << c.product_id;
    EXPECT_EQ(to_string(cls->guid), c.guid);
    EXPECT_EQ(cls->function, c.function);
    EXPECT_EQ(cls->driver, c.driver);
    EXPECT_EQ(class_by_guid(cls->guid), cls);
  }
  // A neighbour of a known product id, then a known product id under another vendor: both numbers
  // have to match exactly.
  EXPECT_EQ(class_of(vkr_vendor_id, 0x01B2), nullptr);
  EXPECT_EQ(class_of(0x1234, 0x8011), nullptr);
}

TEST(registry, simulated_boards_are_named_in_plug_order_unless_the_test_names_them) {
  auto first = std::make_shared<test_device>();
  auto second = std::make_shared<test_device>();
  std::string first_path;
  {
    plugged a(first);
    plugged b(second);
    plugged named(std::make_shared<test_device>(), "BENCH #7");
    first_path = a.path();
    const auto entries = present_interfaces();
    ASSERT_EQ(entries.size(), 3u);
    // Skips the four characters of "SIM-". The number is read, not assumed, because boards plugged
    // by earlier tests may have used some up: if the first is SIM-12, the second must be SIM-13.
    const auto n = std::stoi(entries[0].serial.substr(4));
    EXPECT_EQ(entries[0].serial, "SIM-" + std::to_string(n));
    EXPECT_EQ(entries[1].serial, "SIM-" + std::to_string(n + 1));
    // A name given by the test gets the same replacement as a serial string: the hash becomes an
    // underscore, while the space and the case stay.
    EXPECT_EQ(entries[2].serial, "BENCH _7");
    EXPECT_EQ(entries[2].instance_id, "USB\\VID_7E2B&PID_01B1\\BENCH _7");
    EXPECT_EQ(entries[0].path, a.path());
  }
  EXPECT_TRUE(present_interfaces().empty());
  plugged again(first);  // the same board plugged again keeps its path
  EXPECT_EQ(again.path(), first_path);
}

// The members of a set, through the Windows calls.
struct set_member {
  std::string path;
  std::string instance_id;
};

// Walks a set by index until the enumeration fails, and checks the two-step size protocol for each
// member on the way. It uses EXPECT throughout because the ASSERT macros need a function that
// returns void.
std::vector<set_member> list(HDEVINFO set, const GUID& guid) {
  std::vector<set_member> members;
  SP_DEVICE_INTERFACE_DATA data{sizeof(SP_DEVICE_INTERFACE_DATA), {}, 0, 0};
  for (DWORD i = 0; SetupDiEnumDeviceInterfaces(set, nullptr, &guid, i, &data); ++i) {
    DWORD required = 0;
    // The first call has no buffer and has to fail, but still reports the size. The second then
    // gets a buffer of exactly that many bytes, so a size reported too small would fail it.
    EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &required, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    std::vector<char> storage(required);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(storage.data());
    // This is the size of the fixed structure, not of the buffer; the buffer's size goes in as its
    // own argument.
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    SP_DEVINFO_DATA info{sizeof(SP_DEVINFO_DATA), {}, 0, 0};
    // The call also fills `info`, which names the device behind the interface and is needed for
    // the instance id below.
    EXPECT_TRUE(SetupDiGetDeviceInterfaceDetailA(set, &data, detail, required, nullptr, &info));
    char id[200];
    EXPECT_TRUE(SetupDiGetDeviceInstanceIdA(set, &info, id, sizeof id, nullptr));
    members.push_back({detail->DevicePath, id});
  }
  // Shows that the loop ended because the set ran out and not through some other error. An empty
  // set ends the same way.
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS);
  return members;
}

TEST(setupapi, sets_are_snapshots_in_arrival_order) {
  plugged lynx(std::make_shared<test_device>(0x0CD4, "L1"));
  plugged kite(std::make_shared<test_device>(0x01B1, "K1"));
  HDEVINFO set = SetupDiGetClassDevsA(&lynx_interface_guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  ASSERT_NE(set, INVALID_HANDLE_VALUE);
  {
    // Arrives after `set` was taken, so it must be missing there and present in `fresh`.
    plugged later(std::make_shared<test_device>(0x0B90, "L0"));
    const auto members = list(set, lynx_interface_guid);
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(members[0].path, lynx.path());
    EXPECT_EQ(members[0].instance_id, "USB\\VID_7E2B&PID_0CD4\\L1");
    HDEVINFO fresh =
        SetupDiGetClassDevsA(&lynx_interface_guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    const auto now = list(fresh, lynx_interface_guid);
    ASSERT_EQ(now.size(), 2u);
    // L0 comes second although both its name and its product id sort before those of L1, so the
    // order is that of arrival.
    EXPECT_EQ(now[1].path, later.path());
    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(fresh));
  }
  EXPECT_TRUE(list(set, kite_interface_guid).empty());  // another class is not in the set
  EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
  // The first call gave up the handle, so a second one has to report it as invalid.
  EXPECT_FALSE(SetupDiDestroyDeviceInfoList(set));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(setupapi, all_classes_and_the_instance_id_filter_in_any_case) {
  plugged lynx(std::make_shared<test_device>(0x0CD4, "L1"));
  plugged kite(std::make_shared<test_device>(0x01B1, "K1"));
  const DWORD all = DIGCF_PRESENT | DIGCF_DEVICEINTERFACE | DIGCF_ALLCLASSES;
  struct filter_case {
    const char* enumerator;
    std::size_t kites;
  };
  // Null and the empty string filter nothing. Otherwise the filter is either the bus name alone or
  // a full instance id, and neither depends on case. K2 and PCI match no plugged board.
  for (const auto& c : {filter_case{nullptr, 1}, filter_case{"", 1}, filter_case{"usb\\vid_7e2b&pid_01b1\\k1", 1},
                        filter_case{"USB\\VID_7E2B&PID_01B1\\K1", 1}, filter_case{"usb", 1},
                        filter_case{"USB\\VID_7E2B&PID_01B1\\K2", 0}, filter_case{"PCI", 0}}) {
    // The flags ask for all classes, so a GUID passed here does not restrict the set; list() then
    // picks out the KITE interfaces by GUID. That is why the count stays 1 with another board
    // plugged.
    HDEVINFO set = SetupDiGetClassDevsA(&kite_interface_guid, c.enumerator, nullptr, all);
    ASSERT_NE(set, INVALID_HANDLE_VALUE);
    EXPECT_EQ(list(set, kite_interface_guid).size(), c.kites) << (c.enumerator ? c.enumerator : "null");
    SetupDiDestroyDeviceInfoList(set);
  }
  // The KITE listing: every device of the set, its instance id searched in
  // lower case for the KITE pattern.
  HDEVINFO set = SetupDiGetClassDevsA(nullptr, nullptr, nullptr, all);
  ASSERT_NE(set, INVALID_HANDLE_VALUE);
  std::vector<std::string> kites;
  SP_DEVINFO_DATA info{sizeof(SP_DEVINFO_DATA), {}, 0, 0};
  // Declared outside the loop because its final value is the number of devices in the set.
  DWORD i = 0;
  for (; SetupDiEnumDeviceInfo(set, i, &info); ++i) {
    char id[200];
    ASSERT_TRUE(SetupDiGetDeviceInstanceIdA(set, &info, id, sizeof id, nullptr));
    std::string lower = id;
    // The cast matters: std::tolower is undefined for negative values, which a plain char may
    // hold.
    for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // The search uses the lower-case copy, but the id is stored in its original case.
    if (lower.find("usb\\vid_7e2b&pid_01b1") != std::string::npos) kites.push_back(id);
  }
  EXPECT_EQ(i, 2u);
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS);
  EXPECT_EQ(kites, std::vector<std::string>{"USB\\VID_7E2B&PID_01B1\\K1"});
  SetupDiDestroyDeviceInfoList(set);
}

TEST(setupapi, size_queries_and_bad_arguments) {
  plugged kite(std::make_shared<test_device>(0x01B1, "K1"));
  HDEVINFO set = SetupDiGetClassDevsA(&kite_interface_guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  SP_DEVICE_INTERFACE_DATA data{sizeof(SP_DEVICE_INTERFACE_DATA), {}, 0, 0};
  ASSERT_TRUE(SetupDiEnumDeviceInterfaces(set, nullptr, &kite_interface_guid, 0, &data));
  EXPECT_EQ(data.InterfaceClassGuid, kite_interface_guid);

  // DevicePath starts right after the 4-byte cbSize field, so the size is those 4 bytes, the path
  // and its terminating null.
  const DWORD path_size = static_cast<DWORD>(4 + kite.path().size() + 1);
  std::vector<char> storage(path_size);
  auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(storage.data());
  detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
  DWORD required = 0;
  // One byte too few. The call must fail and still report the full size, so that a caller can
  // retry.
  EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailA(set, &data, detail, path_size - 1, &required, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(required, path_size);
  detail->cbSize = 5;
  // The buffer is large enough this time, so the wrong cbSize alone has to make the call fail.
  EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailA(set, &data, detail, path_size, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), 1784u);

  SP_DEVINFO_DATA info{sizeof(SP_DEVINFO_DATA), {}, 0, 0};
  ASSERT_TRUE(SetupDiEnumDeviceInfo(set, 0, &info));
  // One board gives one device, so index 1 is past the end. `info` is used again below and has to
  // keep what index 0 put there.
  EXPECT_FALSE(SetupDiEnumDeviceInfo(set, 1, &info));
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS);
  char id[64];
  EXPECT_FALSE(SetupDiGetDeviceInstanceIdA(set, &info, nullptr, 0, &required));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  // The sizeof of the literal includes its terminating null, so the reported size must count it
  // too.
  EXPECT_EQ(required, sizeof("USB\\VID_7E2B&PID_01B1\\K1"));
  EXPECT_FALSE(SetupDiGetDeviceInstanceIdA(set, &info, id, required - 1, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_FALSE(SetupDiEnumDeviceInterfaces(set, nullptr, &kite_interface_guid, 1, &data));
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS);
  data.cbSize = 3;
  // Index 0 worked earlier with the same set and GUID, which leaves the changed cbSize as the
  // reason for this failure.
  EXPECT_FALSE(SetupDiEnumDeviceInterfaces(set, nullptr, &kite_interface_guid, 0, &data));
  EXPECT_EQ(GetLastError(), 1784u);
  SetupDiDestroyDeviceInfoList(set);

  // Without a class GUID or the flag for all classes, the call is refused and gives no set.
  EXPECT_EQ(SetupDiGetClassDevsA(nullptr, nullptr, nullptr, DIGCF_PRESENT), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(SetupDiEnumDeviceInfo(set, 0, &info));  // destroyed
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(device_files, unknown_and_removed_paths_are_not_found) {
  // Lives outside the scope so that the path can be tried again once the board has gone.
  std::string path;
  {
    plugged kite(std::make_shared<test_device>(0x01B1, "K1"));
    path = kite.path();
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(DeviceIoControl(file, 0xF00D6018, nullptr, 0, nullptr, 0, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
    EXPECT_TRUE(CloseHandle(file));
    // Paths compare without regard to case.
    std::string upper = path;
    for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    file = CreateFileA(upper.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
  }
  // The cases are the path of the board that has just left, a well-formed path of a board that was
  // not plugged, an empty name, a file that exists on Unix systems but is no device here, and a
  // malformed GUID. All of them give the same error.
  for (const char* bad : {path.c_str(), "\\\\?\\usb#vid_7e2b&pid_01b1#nothing#{c46bb87b-7f5f-433f-82f6-707617facba0}",
                          "", "/dev/null", "\\\\?\\usb#{not a guid}"}) {
    // Clears the error left by the previous round, which would otherwise satisfy the check below
    // even if this call set none.
    SetLastError(0);
    EXPECT_EQ(CreateFileA(bad, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE) << bad;
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND) << bad;
  }
  EXPECT_EQ(CreateFileA(nullptr, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_FALSE(DeviceIoControl(INVALID_HANDLE_VALUE, 0, nullptr, 0, nullptr, 0, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// A fault on an open call fails that call on that device once, with the
// fault's error; other devices and the next call open as usual.
TEST(device_files, a_call_fault_fails_one_open_with_its_error) {
  plugged kite(std::make_shared<test_device>(0x01B1, "K1"));
  plugged other(std::make_shared<test_device>(0x01B1, "K2"));
  auto& faults = sim_bus::instance().faults();
  const auto id =
      faults.add({.match = {.device = kite.path(), .call = platform_call::create_file}, .error = ERROR_ACCESS_DENIED});
  const auto open = [](const std::string& path) {
    return CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  };
  // Opened while the fault is still waiting for K1, so this shows that a different device neither
  // fails nor uses the fault up.
  HANDLE file = open(other.path());
  EXPECT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  EXPECT_EQ(open(kite.path()), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // The failed open has consumed the fault, which is why the next open of the same path succeeds.
  EXPECT_EQ(faults.remaining(id), 0u);
  file = open(kite.path());
  EXPECT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
}

}  // namespace
