/*
 * Sets up and takes down what the VKR driver objects share. The constructor only stores;
 * BeginInitialize hooks the log writer in, and the destructor takes it out again. The board
 * configuration is held by reference, so it must outlive the driver.
 */
#include "driver/VkrDriverBase.h"

#include <utility>

#include "tq/usb/open_failure.h"

VkrDriverBase::VkrDriverBase(OniDriverServices* services, const VkrBoardConfig& config, std::string driverFolder)
    : DriverBase(services),
      config_(config),
      driverFolder_(std::move(driverFolder)),
      messages_(config.logMasks.driver, &getServices()),
      logWriter_(getServices())
{
}

VkrDriverBase::~VkrDriverBase()
{
    // A driver destroyed without having been initialised has no registered writer, hence the test.
    if (logWriter_.IsRegistered()) logWriter_.Unregister();
}

void VkrDriverBase::BeginInitialize(oni::driver::DeviceConnectedCallback connected,
                                    oni::driver::DeviceDisconnectedCallback disconnected,
                                    oni::driver::DeviceStateChangedCallback stateChanged, void* cookie)
{
    DriverBase::initialize(connected, disconnected, stateChanged, cookie);
    xnLogSetMaskMinSeverity(XN_LOG_MASK_ALL, XN_LOG_VERBOSE);
    if (!logWriter_.IsRegistered()) logWriter_.Register();
}

void VkrDriverBase::ReportOpenFailure(const char* uri) const
{
    const std::string reason = tq::usb::open_failure_reason(uri);
    // The reason goes in as an argument, not as the format, so a percent sign in it is printed as
    // it stands. An empty reason logs nothing.
    if (!reason.empty()) DRIVER_ERROR(messages_, "%s", reason.c_str());
}
