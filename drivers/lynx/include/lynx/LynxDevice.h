#pragma once

// The OpenNI2 device of one opened LYNX board: its transport and bring-up
// scripts, the one image stream, the device properties and register
// commands, and the board model's FPGA registers from which it learns its
// video modes.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "lynx/AutoTestDevice.h"
#include "lynx/LogSource.h"
#include "lynx/OniStatus.h"
#include "oni_driver_api.h"
#include "tq/win32/guid.h"
#include "vocabulary/driver_messages.h"
#include "vocabulary/property_table.h"

class AutoTestManager;
class CUSBModule;
class LynxImageStream;

class LynxDevice : public oni::driver::DeviceBase, public AutoTestDevice
{
public:
    enum Model : int { kLynx100 = 0, kLynx301 = 1, kUnknown = 2 };

    LynxDevice(const OniDeviceInfo& info, oni::driver::DriverServices& services);
    ~LynxDevice() override;

    bool Open(const tq::win32::GUID& interfaceGuid, const char* name);
    void Close();

    OniStatus getSensorInfoList(OniSensorInfo** sensors, int* numSensors) override;
    oni::driver::StreamBase* createStream(OniSensorType type) override;
    void destroyStream(oni::driver::StreamBase* stream) override;
    OniStatus setProperty(int propertyId, const void* data, int dataSize) override;
    OniStatus getProperty(int propertyId, void* data, int* dataSize) override;
    OniBool isPropertySupported(int propertyId) override;
    OniStatus invoke(int commandId, void* data, int dataSize) override;
    OniBool isCommandSupported(int commandId) override;

    bool GetSensorBitDepth(std::int32_t* bits);
    OniStatus SetSensorBitDepth(int bits) override;
    bool SetPreviewMode(bool on);
    bool GetVoutDispSize(double* rate);
    bool GetFrameSizeFromHeader(std::uint32_t* width, std::uint32_t* height, std::uint32_t* readLength);
    bool UpdateSupportVideoMode();
    // After a failed stream start: tells the application, through OpenNI2's
    // error log, when the board has no video modes yet (boot mode).
    void ExplainFailedStart();

    const OniDeviceInfo& GetInfo() const { return m_info; }
    const std::vector<OniVideoMode>& GetVideoModes() const { return m_videoModes; }
    // False once closed: the stream OpenNI2 may still hold refuses its calls.
    bool IsOpened() const { return m_opened; }
    // A script and a stream start change the board's state in turn: each
    // holds this while it runs, so a start waits for a running script.
    std::mutex& SequenceLock() { return m_sequenceLock; }
    // True while OpenNI2 holds the device's stream, which it may stop or
    // destroy even after closing the device.
    bool HoldsStream() const;

private:
    struct ModelRegisters
    {
        std::uint16_t fpgaVersion;
        std::uint16_t framePeriod;
        std::uint16_t bitDepth;
        std::uint16_t preview;
    };
    const ModelRegisters& Registers() const;

    void FillPropertyTable();
    static OniStatus GetDriverVersion(void* self, void* data, int* size);
    static OniStatus GetFirmwareVersion(void* self, void* data, int* size);
    static OniStatus GetHardwareVersion(void* self, void* data, int* size);
    static OniStatus GetImageRegistration(void* self, void* data, int* size);
    static OniStatus GetConfigFileList(void* self, void* data, int* size);
    static OniStatus SetLoadConfigFile(void* self, const void* data, int size);
    OniStatus LoadScript(const char* path);
    // `use(stream)` under the stream lock; false when there is no stream.
    template <typename Use>
    bool WithStream(Use&& use)
    {
        std::lock_guard hold(m_streamLock);
        return m_stream != nullptr && use(*m_stream);
    }

    OniStatus RegisterRead(void* data, int size);
    OniStatus RegisterWrite(void* data, int size);
    std::uint16_t BusOf(std::uint32_t slave) const;

    OniDeviceInfo m_info;
    oni::driver::DriverServices& m_services;
    DriverMessages m_messages;
    Model m_model = kUnknown;
    std::vector<OniVideoMode> m_videoModes;
    OniSensorInfo m_sensorInfo{};
    std::unique_ptr<CUSBModule> m_usbModule;
    std::unique_ptr<AutoTestManager> m_autoTestManager;
    std::unique_ptr<LynxImageStream> m_stream;
    // Guards m_stream against OpenNI2 creating or destroying it, and the
    // driver asking HoldsStream, from elsewhere; taken after m_sequenceLock.
    mutable std::mutex m_streamLock;
    std::mutex m_sequenceLock;
    std::atomic<bool> m_opened{false};
    std::vector<std::string> m_autoTestList;
    PropertyTable m_properties;
};
