#pragma once

#include <string>

#include "config/VkrBoardConfig.h"
#include "oni_driver_api.h"
#include "oniutil/driver_services_log_writer.h"
#include "vocabulary/driver_messages.h"

// What both VKR driver objects hold: their board configuration, their
// folder, their error messages and the writer that routes the drivers' log
// into OpenNI2's.
class VkrDriverBase : public oni::driver::DriverBase
{
public:
    // Routes the drivers' log into OpenNI2's log through the services.
    class XnOpenNILogWriter : public oniutil::DriverServicesLogWriter
    {
    public:
        using DriverServicesLogWriter::DriverServicesLogWriter;
    };

protected:
    VkrDriverBase(OniDriverServices* services, const VkrBoardConfig& config, std::string driverFolder);
    ~VkrDriverBase() override;

    // What every initialise begins with: the framework's callbacks kept,
    // every log mask verbose, the log writer registered once.
    void BeginInitialize(oni::driver::DeviceConnectedCallback connected,
                         oni::driver::DeviceDisconnectedCallback disconnected,
                         oni::driver::DeviceStateChangedCallback stateChanged, void* cookie);
    // After a failed open of the board at `uri`: why the USB layer could not
    // open it (permission, busy, gone), when it knows, as one error line.
    void ReportOpenFailure(const char* uri) const;

    const VkrBoardConfig& config_;
    const std::string driverFolder_;
    DriverMessages messages_;

private:
    XnOpenNILogWriter logWriter_;
};
