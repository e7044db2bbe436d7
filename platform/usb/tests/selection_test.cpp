// Which backends start and when the driver host is loaded. Each case that
// needs a fresh process runs this program again with one child test and its
// own environment; the children do nothing unless TQ_TEST_CHILD is set.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <optional>
#include <regex>
#include <sstream>

#include "source_paths.h"
#include "test_device.h"
#include "tq/temp_folder.h"
#include "tq/usb/backends.h"
#include "tq/usb/driver_host.h"
#include "tq/usb/events.h"
#include "tq/usb/fileapi.h"
#include "tq/usb/interface_classes.h"
#include "tq/usb/open_failure.h"
#include "tq/usb/setupapi.h"
#include "tq/usb/winusb.h"
#include "tq/win32/child_process.h"

// Parent tests start this same program with a filter that names one child test, and take its exit
// code as their result. run_child turns a map of changes into the child's whole environment, and
// the children read TQ_TEST_RULE or TQ_TEST_FIRST_USE back to learn which variant to check.
// Children that check diagnostics redirect stderr before they touch the layer, so that text
// printed while it starts is caught. A child test that is renamed must be renamed in its run_child
// call too, as the filter selects by that exact string.
extern char** environ;

namespace {

using namespace tq::usb;
using tq::usb::testing::test_device;

using environment_changes = std::map<std::string, std::optional<std::string>>;

// Runs this program with only `test`, the environment changed as given
// (nullopt removes a variable); true when the child passed.
bool run_child(const std::string& test, environment_changes changes) {
  // Goes into the map rather than straight into the list, so that an inherited TQ_TEST_CHILD is
  // filtered out below and the child sees the variable once.
  changes["TQ_TEST_CHILD"] = "1";
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    // The name is the text before the first '='. Inherited entries named in `changes` are dropped
    // here, so {"TQ_SIM", nullopt} removes TQ_SIM, while a name with a value is added again below
    // with no duplicate.
    if (changes.count(entry.substr(0, entry.find('='))) == 0) environment.push_back(entry);
  }
  for (const auto& [name, value] : changes) {
    if (value) environment.push_back(name + "=" + *value);
  }
  const auto self = std::filesystem::read_symlink("/proc/self/exe").string();
  auto child = tq::win32::ChildProcess::start(self, {self, "--gtest_filter=" + test, "--gtest_brief=1"},
                                              std::filesystem::current_path().string(), environment);
  if (child == nullptr) return false;
  // The child is a process of its own and takes real time. Under a scale such as 1e-4 the five
  // minutes would be over in about 30 ms.
  tq::clock::scoped_scale real(1.0);
  EXPECT_TRUE(child->wait_for(std::chrono::minutes(5))) << test;
  // A child ended by a signal has no exit code of its own, so the way it ended is checked first. A
  // skipped test also exits with 0, which is why TQ_TEST_CHILD has to reach the child.
  return child->end() == tq::win32::ChildProcess::end_state::exited && child->exit_code() == 0;
}

bool in_child() { return std::getenv("TQ_TEST_CHILD") != nullptr; }

// Sends this process's stderr to a file until read.
class stderr_capture {
 public:
  stderr_capture() : file_(folder_ / "stderr.txt") {
    // Text buffered before the capture belongs to the real stderr, so it is flushed while
    // descriptor 2 still points there.
    std::fflush(stderr);
    saved_ = ::dup(2);
    const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 2);
    ::close(fd);
  }
  ~stderr_capture() { restore(); }
  // Ends the capture before reading, so the file is complete and later test failures print to the
  // real stderr again.
  std::string text() {
    restore();
    std::ifstream in(file_);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }

 private:
  void restore() {
    // Runs from text() and again from the destructor; -1 marks the descriptor as already given
    // back and makes the second call do nothing.
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
    saved_ = -1;
  }
  // Declared before file_, whose path is built from it in the constructor.
  tq::testing::temp_folder folder_{"tq_usb_stderr"};
  std::filesystem::path file_;
  int saved_ = -1;
};

bool host_loaded() {
  // RTLD_NOLOAD gives a handle only when the library is already in the process, so asking does not
  // load it. A handle found this way adds a reference, which dlclose gives back.
  void* host = ::dlopen(driver_host_library, RTLD_NOW | RTLD_NOLOAD);
  if (host != nullptr) ::dlclose(host);
  return host != nullptr;
}

const tq::win32::GUID& devpipe_guid() { return class_of(vkr_vendor_id, 0x8011)->guid; }

TEST(selection, with_tq_sim_set_only_the_simulated_bus_runs) {
  // This case runs in the parent process itself, so the whole test run has to be started with
  // TQ_SIM set.
  ASSERT_NE(std::getenv("TQ_SIM"), nullptr);
  EXPECT_FALSE(libusb_backend_running());
  EXPECT_EQ(winusb_product_version(), "sim");
}

TEST(selection, without_tq_sim_libusb_starts_quietly) {
  EXPECT_TRUE(run_child("child.libusb_starts_quietly", {{"TQ_SIM", std::nullopt}}));
}

TEST(child, libusb_starts_quietly) {
  if (!in_child()) GTEST_SKIP();
  stderr_capture errors;
  EXPECT_TRUE(libusb_backend_running());
  EXPECT_TRUE(std::regex_match(winusb_product_version(), std::regex(R"(\d+\.\d+\.\d+\.\d+)")));
  // rfind with position 0 looks only at the start of the string, so this rejects the prefix
  // "sim-". With no USB device attached the loop has nothing to check and the test can still pass.
  for (const auto& device : present_devices()) EXPECT_NE(device->port_path().rfind("sim-", 0), 0u);
  EXPECT_EQ(errors.text(), "");
}

TEST(selection, an_installed_system_without_simulated_boards_says_so_once) {
  // libtq_usb.so copied alone into a folder, as an installed system has it.
  tq::testing::temp_folder lib("tq_usb_installed");
  for (const char* library : {TQ_TEST_USB_LIBRARY, TQ_TEST_HANDLES_LIBRARY, TQ_TEST_CLOCK_LIBRARY}) {
    std::filesystem::copy_file(library, lib / std::filesystem::path(library).filename());
  }
  EXPECT_TRUE(run_child("child.missing_boards_are_reported_once",
                        {{"TQ_SIM", "vkr210,tq720a"}, {"LD_LIBRARY_PATH", lib.path().string()}}));
}

TEST(child, missing_boards_are_reported_once) {
  if (!in_child()) GTEST_SKIP();
  stderr_capture errors;
  start_layer();
  EXPECT_TRUE(present_interfaces().empty());
  EXPECT_EQ(sim_bus::instance().plugged().size(), 0u);
  // Comparing the whole text is what proves "once": two boards are asked for and the layer is used
  // after its start, yet a second line of any kind would fail this.
  EXPECT_EQ(errors.text(), "TQ_SIM: simulated boards are not available\n");
}

TEST(selection, the_permission_message_names_the_rule_an_install_put_beside_the_library) {
  // An install's layout: the private libraries, and the rule where udev
  // reads a package's rules.
  tq::testing::temp_folder prefix("tq_usb_prefix");
  const auto lib = prefix / TQ_TEST_PRIVATE_LIBDIR;
  std::filesystem::create_directories(lib);
  for (const char* library : {TQ_TEST_USB_LIBRARY, TQ_TEST_HANDLES_LIBRARY, TQ_TEST_CLOCK_LIBRARY}) {
    std::filesystem::copy_file(library, lib / std::filesystem::path(library).filename());
  }
  const auto rule = prefix.write("lib/udev/rules.d/70-tq720-boards.rules", "# rule\n");
  EXPECT_TRUE(run_child("child.the_permission_message_names",
                        {{"LD_LIBRARY_PATH", lib.string()}, {"TQ_TEST_RULE", rule.string()}}));
  // Without it (a rule removed, or a build tree), the source tree's.
  std::filesystem::remove(rule);
  // The same library folder is used again, so the only thing that differs from the first run is
  // that the rule file is gone.
  EXPECT_TRUE(run_child("child.the_permission_message_names",
                        {{"LD_LIBRARY_PATH", lib.string()}, {"TQ_TEST_RULE", "platform/usb/udev/70-tq720-boards.rules"}}));
}

TEST(child, the_permission_message_names) {
  if (!in_child()) GTEST_SKIP();
  const std::string text = open_failure_text(transfer_status::access_denied);
  // TQ_TEST_RULE is set by both runs of the parent test; the guard above keeps a plain run from
  // reaching this line without it.
  EXPECT_NE(text.find(std::string("copy the udev rule ") + std::getenv("TQ_TEST_RULE") + " to /etc/udev/rules.d/"),
            std::string::npos)
      << text;
}

TEST(selection, the_driver_host_loads_at_the_first_devpipe_use) {
  // Each use needs its own process, because a host loaded by one use would hide whether the next
  // one loads it. "subscription" is handled by the last branch of the child.
  for (const char* use : {"enumeration", "open", "subscription", "event"}) {
    EXPECT_TRUE(run_child("child.driver_host_loads_at_first_use", {{"TQ_TEST_FIRST_USE", use}})) << use;
  }
}

TEST(child, driver_host_loads_at_first_use) {
  if (!in_child()) GTEST_SKIP();
  using namespace tq::win32;
  tq::usb::testing::plugged vkr210(std::make_shared<test_device>(0x8011, "D1"));
  tq::usb::testing::plugged kite(std::make_shared<test_device>(0x01B1, "K1"));
  // WinUSB classes, the device list and the registry leave the host alone.
  HDEVINFO set = SetupDiGetClassDevsA(&kite_interface_guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  SetupDiDestroyDeviceInfoList(set);
  auto kites = subscribe_interfaces({.guid = kite_interface_guid}, [](const interface_event&) {});
  // Both boards count as devices, but only the WinUSB one has an interface so far; the devpipe
  // interface appears once the host is loaded.
  EXPECT_EQ(present_devices().size(), 2u);
  EXPECT_EQ(present_interfaces().size(), 1u);
  ASSERT_FALSE(host_loaded());

  const std::string use = std::getenv("TQ_TEST_FIRST_USE");
  if (use == "enumeration") {
    set = SetupDiGetClassDevsA(&devpipe_guid(), nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    // The first field is the structure's size, which SetupAPI callers must fill in before the
    // call.
    SP_DEVICE_INTERFACE_DATA data{sizeof(SP_DEVICE_INTERFACE_DATA), {}, 0, 0};
    EXPECT_TRUE(SetupDiEnumDeviceInterfaces(set, nullptr, &devpipe_guid(), 0, &data));  // bound before it returned
    SetupDiDestroyDeviceInfoList(set);
  } else if (use == "open") {
    HANDLE file = CreateFileA(vkr210.path().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
  } else if (use == "event") {
    // From inside an event callback on the layer's event thread.
    std::promise<bool> listed;
    auto later = subscribe_interfaces({.guid = kite_interface_guid}, [&](const interface_event& e) {
      // The promise can be set only once, so the departure of the second board, which may be
      // reported as it is unplugged, must not get past this line.
      if (e.kind != event_kind::arrived) return;
      HDEVINFO devpipes =
          SetupDiGetClassDevsA(&devpipe_guid(), nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
      SP_DEVICE_INTERFACE_DATA data{sizeof(SP_DEVICE_INTERFACE_DATA), {}, 0, 0};
      listed.set_value(SetupDiEnumDeviceInterfaces(devpipes, nullptr, &devpipe_guid(), 0, &data) != FALSE);
      SetupDiDestroyDeviceInfoList(devpipes);
    });
    tq::usb::testing::plugged another_kite(std::make_shared<test_device>(0x01B1, "K2"));
    // Waits for the callback to answer, which also keeps `listed` alive for as long as the
    // callback needs it.
    EXPECT_TRUE(listed.get_future().get());
  } else {
    // Filled with the interfaces that exist when the subscription is made, so the devpipe must be
    // bound before subscribe_interfaces returns.
    std::vector<interface_entry> present;
    auto devpipes = subscribe_interfaces(
        {.guid = devpipe_guid()}, [](const interface_event&) {}, &present);
    ASSERT_EQ(present.size(), 1u);
    EXPECT_EQ(present[0].path, vkr210.path());
  }
  EXPECT_TRUE(host_loaded());
}

}  // namespace
