#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Before OpenNI2's headers, whose TRUE and FALSE macros would break the
// platform layer's constants of those names.
#include "driver_fixture.h"
#include "driver_folder_tree.h"
#include "oniutil_testing/fake_driver_services.h"
#include "sim/vkr_board.h"
#include "tq/clock.h"
#include "tq/scoped_working_directory.h"

#include "VkrDriver.h"

namespace vkr610_test {

// What the driver reported to its framework, in order, per URI.
class Reports
{
public:
    static void Connected(const OniDeviceInfo* info, void* self);
    static void Disconnected(const OniDeviceInfo* info, void* self);
    static void StateChanged(const OniDeviceInfo*, int, void*) {}

    // Waits until `uri` has been reported connected `times` times in all;
    // false when that does not happen within a generous while.
    bool WaitConnected(const std::string& uri, int times = 1);
    bool WaitDisconnected(const std::string& uri, int times = 1);
    int ConnectedCount(const std::string& uri) const;

private:
    bool Wait(const std::map<std::string, int>& counts, const std::string& uri, int times);

    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::map<std::string, int> connected_;
    std::map<std::string, int> disconnected_;
};

// The VKR610 driver object over a temporary driver folder with the built
// MPSoC client library, with recording framework services, against VKR610
// boards the test plugs into the simulated bus. The working folder is the
// tree's root, where the client library writes its log.
class DriverRig
{
public:
    DriverRig();
    ~DriverRig();

    // Plugs a board and waits until the driver host has bound it.
    std::string Plug(sim::vkr_board_options options = {});
    void Unplug(const std::string& path);
    OniStatus Initialize();
    // Every message of OpenNI2's log written under `mask`.
    std::vector<std::string> Messages(const std::string& mask) const;
    // OpenNI2's error log as the driver appended to it.
    std::string ErrorLog() const { return services_.ErrorLog(); }
    // The board's firmware version as the opened device reads it.
    static std::uint32_t HardwareVersion(oni::driver::DeviceBase* device);

    VkrDriver& Driver() { return *driver_; }
    Reports& Reported() { return reports_; }
    const vkr_test::DriverFolderTree& Tree() const { return tree_; }

private:
    tq::clock::scoped_scale fastClock_{0.01};
    vkr_test::DriverFolderTree tree_{vkr_test::Vkr610Source(), vkr_test::DriverFolderTree::Library::Copy};
    tq::testing::scoped_working_directory working_{tree_.Root()};
    oniutil::testing::FakeDriverServices services_;
    Reports reports_;
    std::unique_ptr<VkrDriver> driver_;
    std::vector<std::string> plugged_;
    std::vector<std::shared_ptr<sim::vkr_board>> boards_;
};

}  // namespace vkr610_test
