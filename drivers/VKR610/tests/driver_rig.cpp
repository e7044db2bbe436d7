/*
 * Runs a driver object directly, without OpenNI2, against simulated boards. The driver's callbacks
 * count arrivals and removals by URI under a lock and wake the waiting test, so a test plugs or
 * unplugs a board and then waits for the count it expects. The rig remembers which boards are
 * plugged and removes the remaining ones at its end.
 */
#include "driver_rig.h"

#include <algorithm>
#include <chrono>

#include "device/VkrDevice.h"

namespace vkr610_test {

namespace {

const devpipe_test::driver_build& Mpsoc()
{
    // The build at index 1 supplies both the board configuration and the interface GUID used to
    // plug and unplug.
    return devpipe_test::driver_builds()[1];
}

}  // namespace

void Reports::Connected(const OniDeviceInfo* info, void* self)
{
    auto* reports = static_cast<Reports*>(self);
    std::lock_guard lock(reports->lock_);
    ++reports->connected_[info->uri];
    reports->changed_.notify_all();
}

void Reports::Disconnected(const OniDeviceInfo* info, void* self)
{
    auto* reports = static_cast<Reports*>(self);
    std::lock_guard lock(reports->lock_);
    ++reports->disconnected_[info->uri];
    reports->changed_.notify_all();
}

bool Reports::Wait(const std::map<std::string, int>& counts, const std::string& uri, int times)
{
    // The map passed in must be one of the two that this lock guards. Counts add up over the
    // object's life, so after an arrival, a removal and another arrival the second one is awaited
    // with times = 2.
    std::unique_lock lock(lock_);
    return tq::clock::wait_for(changed_, lock, std::chrono::seconds(60), [&] {
        const auto found = counts.find(uri);
        return found != counts.end() && found->second >= times;
    });
}

bool Reports::WaitConnected(const std::string& uri, int times)
{
    return Wait(connected_, uri, times);
}

bool Reports::WaitDisconnected(const std::string& uri, int times)
{
    return Wait(disconnected_, uri, times);
}

int Reports::ConnectedCount(const std::string& uri) const
{
    std::lock_guard lock(lock_);
    const auto found = connected_.find(uri);
    return found != connected_.end() ? found->second : 0;
}

DriverRig::DriverRig() : driver_(std::make_unique<VkrDriver>(services_.Raw(), kVkr610Board, tree_.DriverFolder())) {}

DriverRig::~DriverRig()
{
    // The driver goes before the boards, so unplugging them here no longer reaches it.
    driver_->shutdown();
    driver_.reset();
    for (const auto& path : plugged_) devpipe_test::unplug_and_wait(path, Mpsoc().guid);
}

std::string DriverRig::Plug(sim::vkr_board_options options)
{
    auto board = std::make_shared<sim::vkr_board>(*Mpsoc().board, options);
    boards_.push_back(board);
    plugged_.push_back(devpipe_test::plug_and_wait(board, Mpsoc().guid));
    return plugged_.back();
}

void DriverRig::Unplug(const std::string& path)
{
    devpipe_test::unplug_and_wait(path, Mpsoc().guid);
    // Forgotten here, or the destructor would unplug the same path a second time.
    std::erase(plugged_, path);
}

OniStatus DriverRig::Initialize()
{
    return driver_->initialize(&Reports::Connected, &Reports::Disconnected, &Reports::StateChanged, &reports_);
}

std::vector<std::string> DriverRig::Messages(const std::string& mask) const
{
    std::vector<std::string> messages;
    // Keeps the order of the logged calls and takes a mask only on an exact match.
    for (const auto& entry : services_.LogCalls()) {
        if (entry.mask == mask) messages.push_back(entry.message);
    }
    return messages;
}

std::uint32_t DriverRig::HardwareVersion(oni::driver::DeviceBase* device)
{
    std::uint32_t version = 0;
    int size = sizeof(version);
    EXPECT_EQ(device->getProperty(ONI_DEVICE_PROPERTY_HARDWARE_VERSION, &version, &size), ONI_STATUS_OK);
    return version;
}

}  // namespace vkr610_test
