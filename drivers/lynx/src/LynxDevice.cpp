#include "lynx/LynxDevice.h"

#include <cstring>

#include "lynx/AutoTestManager.h"
#include "lynx/LynxImageStream.h"
#include "lynx/USBModule.h"
#include "tq/usb/open_failure.h"

LynxDevice::LynxDevice(const OniDeviceInfo& info, oni::driver::DriverServices& services)
    : m_info(info), m_services(services), m_messages("LYNXDevice", &services)
{
    m_sensorInfo.sensorType = ONI_SENSOR_COLOR;
    FillPropertyTable();
}

LynxDevice::~LynxDevice()
{
    m_stream.reset();
    if (m_opened) Close();
    m_properties.Clear();
}

bool LynxDevice::Open(const tq::win32::GUID& interfaceGuid, const char* name)
{
    if (std::strstr(name, "LYNX100") != nullptr) {
        m_model = kLynx100;
    } else if (std::strstr(name, "LYNX301") != nullptr) {
        m_model = kLynx301;
    } else {
        m_model = kUnknown;
        DRIVER_ERROR(m_messages, "Unknown device name %s", name);
        return false;
    }
    m_usbModule = std::make_unique<CUSBModule>(interfaceGuid, m_model == kLynx301 ? 1 : 0, m_info.uri);
    if (!UpdateSupportVideoMode()) {
        DRIVER_ERROR(m_messages, "Update support video mode error");
        m_usbModule.reset();
        return false;
    }
    // A board in boot mode does not answer and opens all the same; a board
    // the USB layer could not open at all (no permission, busy in another
    // process, gone) is refused, saying why.
    if (const std::string reason = tq::usb::open_failure_reason(m_info.uri); !reason.empty()) {
        DRIVER_ERROR(m_messages, "%s", reason.c_str());
        m_usbModule.reset();
        return false;
    }
    m_autoTestManager = std::make_unique<AutoTestManager>(*this, *m_usbModule);
    m_opened = true;
    return true;
}

void LynxDevice::Close()
{
    {
        // A start or script under way ends first; none begins after.
        std::lock_guard sequence(m_sequenceLock);
        m_opened = false;
    }
    std::lock_guard hold(m_streamLock);
    if (m_stream) {
        m_stream->stop();
    } else {
        // A stream OpenNI2 still holds refers to the transport and the
        // sensor control: those go with the device, after the stream.
        m_autoTestManager.reset();
        m_usbModule.reset();
    }
    m_videoModes.clear();
    m_sensorInfo.numSupportedVideoModes = 0;
    m_sensorInfo.pSupportedVideoModes = nullptr;
    m_autoTestList.clear();
    m_opened = false;
    m_model = kUnknown;
}

void LynxDevice::ExplainFailedStart()
{
    if (!m_videoModes.empty()) return;
    DRIVER_ERROR(m_messages,
                 "The board has no video modes: it stays in boot mode until its bring-up script runs "
                 "(DEVICE_PROPERTY_LOAD_CONFIG_FILE, or lynx_bringup --script <script>)");
}

OniStatus LynxDevice::getSensorInfoList(OniSensorInfo** sensors, int* numSensors)
{
    m_sensorInfo.numSupportedVideoModes = static_cast<int>(m_videoModes.size());
    m_sensorInfo.pSupportedVideoModes = m_videoModes.empty() ? nullptr : m_videoModes.data();
    *sensors = &m_sensorInfo;
    *numSensors = 1;
    return ONI_STATUS_OK;
}

oni::driver::StreamBase* LynxDevice::createStream(OniSensorType type)
{
    if (type != ONI_SENSOR_COLOR || !m_opened) {
        LogMessage({"LYNXDevice", "LynxDevice"}, XN_LOG_ERROR, "Couldn't create a stream of type %d", type);
        m_services.errorLoggerAppend("LynxDevice: Couldn't create a stream of type %d", type);
        return nullptr;
    }
    // Not while a script changes the modes the new stream takes.
    std::lock_guard sequence(m_sequenceLock);
    std::lock_guard hold(m_streamLock);
    if (!m_stream) {
        m_stream = std::make_unique<LynxImageStream>(*this, *m_usbModule, m_autoTestManager->GetSensorControl());
    }
    return m_stream.get();
}

void LynxDevice::destroyStream(oni::driver::StreamBase* stream)
{
    {
        // Destroyed under the lock: the device is not freed while its stream
        // still stops.
        std::lock_guard hold(m_streamLock);
        if (stream != nullptr && stream == m_stream.get()) {
            m_stream.reset();
            return;
        }
    }
    LogMessage({"LYNXDevice", "LynxDevice"}, XN_LOG_ERROR, "Unknown stream");
}

bool LynxDevice::HoldsStream() const
{
    std::lock_guard hold(m_streamLock);
    return m_stream != nullptr;
}

