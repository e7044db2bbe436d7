#pragma once

// The object OpenNI2 creates when it loads the LYNX plug-in: follows the
// boards the discovery reports, opens and closes devices by URI.

#include "lynx/OniStatus.h"  // first: Win32 constants before OpenNI2
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "oni_driver_api.h"
#include "oniutil/driver_services_log_writer.h"
#include "vocabulary/driver_messages.h"

class LynxDevice;

class LynxDriver : public oni::driver::DriverBase
{
public:
    // Routes the drivers' log into OpenNI2's log through the services.
    class XnOpenNILogWriter : public oniutil::DriverServicesLogWriter
    {
    public:
        using DriverServicesLogWriter::DriverServicesLogWriter;
    };

    explicit LynxDriver(OniDriverServices* services);
    ~LynxDriver() override;

    OniStatus initialize(oni::driver::DeviceConnectedCallback connected,
                         oni::driver::DeviceDisconnectedCallback disconnected,
                         oni::driver::DeviceStateChangedCallback stateChanged, void* cookie) override;
    oni::driver::DeviceBase* deviceOpen(const char* uri, const char* mode) override;
    void deviceClose(oni::driver::DeviceBase* device) override;
    void shutdown() override;

    // Closed devices kept for the streams OpenNI2 still holds.
    std::size_t KeptDeviceCount();

private:
    static void OnConnected(const OniDeviceInfo& info, void* self);
    static void OnDisconnected(const OniDeviceInfo& info, void* self);

    DriverMessages messages;
    XnOpenNILogWriter logWriter;
    // Guards both maps; OpenNI2's callbacks run after it is released.
    std::mutex lock;
    std::map<std::string, OniDeviceInfo> deviceInfos;
    std::map<std::string, std::unique_ptr<LynxDevice>> devices;
    std::vector<std::unique_ptr<LynxDevice>> closedDevices;
};
