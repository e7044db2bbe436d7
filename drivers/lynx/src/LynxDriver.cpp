/*
 * Connects OpenNI2 to the boards: it passes on discovery events and opens, closes and keeps the
 * devices. A board that is plugged in has an entry in deviceInfos, an open one in devices, and a
 * closed one whose stream is still held in closedDevices. These containers are changed under the
 * driver's lock, while opening, closing and the calls to OpenNI2 happen outside it.
 */
#include "lynx/LynxDriver.h"

#include "lynx/LynxDevice.h"
#include "lynx/LynxDiscovery.h"
#include "tq/usb/interface_classes.h"

LynxDriver::LynxDriver(OniDriverServices* services)
    : DriverBase(services), messages("LYNXDriver", &getServices()), logWriter(getServices())
{
}

LynxDriver::~LynxDriver()
{
    if (logWriter.IsRegistered()) logWriter.Unregister();
}

OniStatus LynxDriver::initialize(oni::driver::DeviceConnectedCallback connected,
                                 oni::driver::DeviceDisconnectedCallback disconnected,
                                 oni::driver::DeviceStateChangedCallback stateChanged, void* cookie)
{
    DriverBase::initialize(connected, disconnected, stateChanged, cookie);
    // Every entry goes to OpenNI2, whose own filter then applies.
    xnLogSetMaskMinSeverity(XN_LOG_MASK_ALL, XN_LOG_VERBOSE);
    if (!logWriter.IsRegistered()) logWriter.Register();
    LynxDiscovery& discovery = LynxDiscovery::Instance();
    // Must come before Register, which reports the boards already present during the call;
    // OnConnected can therefore run before initialize returns.
    discovery.AddListeners(&OnConnected, &OnDisconnected, this);
    return discovery.Register() == 0 ? ONI_STATUS_OK : ONI_STATUS_ERROR;
}

void LynxDriver::OnConnected(const OniDeviceInfo& info, void* self)
{
    auto& driver = *static_cast<LynxDriver*>(self);
    {
        std::lock_guard hold(driver.lock);
        driver.deviceInfos[info.uri] = info;
    }
    // Called after the lock is released, since OpenNI2 could call back into deviceOpen, which
    // takes the same lock.
    driver.deviceConnected(&info);
}

void LynxDriver::OnDisconnected(const OniDeviceInfo& info, void* self)
{
    auto& driver = *static_cast<LynxDriver*>(self);
    {
        std::lock_guard hold(driver.lock);
        driver.deviceInfos.erase(info.uri);
    }
    driver.deviceDisconnected(&info);
}

oni::driver::DeviceBase* LynxDriver::deviceOpen(const char* uri, const char*)
{
    OniDeviceInfo info{};
    {
        std::lock_guard hold(lock);
        // A null address is handled like an unknown one.
        const auto found = uri != nullptr ? deviceInfos.find(uri) : deviceInfos.end();
        if (found == deviceInfos.end()) {
            DRIVER_ERROR(messages, "Looking for '%s'", uri != nullptr ? uri : "");
            return nullptr;
        }
        // A board that is already open gives the same object again. No count is kept, so a single
        // deviceClose ends it for all holders.
        if (const auto open = devices.find(uri); open != devices.end()) return open->second.get();
        info = found->second;
    }
    // Opening talks to the board: not under the lock the USB events need.
    auto device = std::make_unique<LynxDevice>(info, getServices());
    if (!device->Open(tq::usb::lynx_interface_guid, info.name)) return nullptr;
    std::lock_guard hold(lock);
    // The lock was free while the board was opened. If another call has entered the same address
    // meanwhile, emplace keeps that entry, and its device is the one returned.
    const auto entered = devices.emplace(info.uri, std::move(device));
    return entered.first->second.get();
}

void LynxDriver::deviceClose(oni::driver::DeviceBase* device)
{
    std::unique_ptr<LynxDevice> closing;
    {
        std::lock_guard hold(lock);
        for (auto it = devices.begin(); it != devices.end(); ++it) {
            if (it->second.get() == device) {
                // Taken out of the map under the lock but closed after it. A pointer that is not
                // in the map is ignored.
                closing = std::move(it->second);
                devices.erase(it);
                break;
            }
        }
    }
    if (!closing) return;
    closing->Close();
    // OpenNI2 may still stop or destroy the device's stream after closing
    // it: a device whose stream it holds stays until the stream is gone.
    std::lock_guard hold(lock);
    // Earlier closed devices are dropped here once their streams are gone; apart from shutdown,
    // nothing else removes them.
    std::erase_if(closedDevices, [](const auto& kept) { return !kept->HoldsStream(); });
    if (closing->HoldsStream()) closedDevices.push_back(std::move(closing));
}

std::size_t LynxDriver::KeptDeviceCount()
{
    std::lock_guard hold(lock);
    return closedDevices.size();
}

void LynxDriver::shutdown()
{
    LynxDiscovery& discovery = LynxDiscovery::Instance();
    // Comes first, so that no USB event can enter the driver while its containers are being
    // emptied.
    discovery.RemoveListeners(this);
    std::map<std::string, std::unique_ptr<LynxDevice>> closing;
    std::vector<std::unique_ptr<LynxDevice>> closed;
    {
        std::lock_guard hold(lock);
        // Swapped out under the lock, so that the destructors of the devices run without it.
        closing.swap(devices);
        closed.swap(closedDevices);
        deviceInfos.clear();
    }
    closing.clear();
    closed.clear();
    // Comes after the devices are destroyed, because it shuts the USB layer down.
    discovery.Unregister();
    if (logWriter.IsRegistered()) logWriter.Unregister();
}
