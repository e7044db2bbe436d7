#pragma once

// First: the platform's Windows types must come before OpenNI2's TRUE and FALSE.
#include "kite1usb/KiteBoardAccess.h"

#include <cstdint>
#include <memory>

#include "KiteConfigManager.h"
#include "KiteMessages.h"
#include "oni_driver_api.h"
#include "vocabulary/capture_records.h"
#include "vocabulary/property_table.h"

class KiteImageStream;

// One opened KITE board as an OpenNI2 device: owns the board access and the
// icf index, serves the device properties and commands, loads icf files and
// makes the one colour stream. Runs on the application's thread.
class KiteDevice : public oni::driver::DeviceBase
{
public:
    KiteDevice(const OniDeviceInfo* info, oni::driver::DriverServices& services);
    ~KiteDevice() override;
    KiteDevice(const KiteDevice&) = delete;
    KiteDevice& operator=(const KiteDevice&) = delete;

    OniStatus getSensorInfoList(OniSensorInfo** sensors, int* count) override;
    oni::driver::StreamBase* createStream(OniSensorType sensorType) override;
    void destroyStream(oni::driver::StreamBase* stream) override;
    OniStatus setProperty(int propertyId, const void* data, int dataSize) override;
    OniStatus getProperty(int propertyId, void* data, int* dataSize) override;
    OniBool isPropertySupported(int propertyId) override;
    OniStatus invoke(int commandId, void* data, int dataSize) override;
    OniBool isCommandSupported(int commandId) override;

    bool Initialize();
    bool SelectDevice();
    // The kind the selected board reported.
    std::uint32_t GetBoardKind() const;
    // Indexes the icf folder of the device's board kind; once selected, when
    // the kind is known.
    void IndexIcfFiles();
    void DeselectDevice();
    // The board access's end and the analyzer's, as a close does.
    void Teardown();
    bool HasStream() const { return m_stream != nullptr; }
    // Stops a running stream (a close while streaming).
    void StopStream();

    // The record of the loaded icf file; null when it has none.
    const ZvDeviceInfo_t* GetIcfInfo() const { return m_icfInfo; }

private:
    // The device property handlers of the table.
    OniStatus GetProductVersion(void* data, int* size);
    OniStatus GetDriverVersion(void* data, int* size);
    OniStatus GetBoardVersions(void* data, int* size);
    OniStatus GetImageRegistration(void* data, int* size);
    OniStatus GetConfigFileList(void* data, int* size);
    OniStatus LoadConfigFile(const void* data, int size);
    // "Data is NULL" and "Unexpected size: %d != %d" (with a line break for
    // the properties that log it so), both 4.
    OniStatus CheckGetter(const void* data, const int* size, int expected, bool lineBreak = false);
    // The steps of an icf load after the argument checks.
    OniStatus LoadIcf(const char* pathOrName);
    OniStatus ReadFpga(FpgaCommandParam& param);
    OniStatus WriteFpga(const FpgaCommandParam& param);
    void FillPropertyTable();

    // The table's entries call these adapters with the device as object.
    template <OniStatus (KiteDevice::*Get)(void*, int*)>
    static OniStatus Getter(void* object, void* data, int* size)
    {
        return (static_cast<KiteDevice*>(object)->*Get)(data, size);
    }
    template <OniStatus (KiteDevice::*Set)(const void*, int)>
    static OniStatus Setter(void* object, const void* data, int size)
    {
        return (static_cast<KiteDevice*>(object)->*Set)(data, size);
    }

    const OniDeviceInfo* m_info;
    KiteMessages m_messages;
    bool m_selected = false;
    std::unique_ptr<KiteBoardAccess> m_access;
    KiteConfigManager m_config;
    ZvDeviceInfo_t* m_icfInfo = nullptr;
    std::unique_ptr<KiteImageStream> m_stream;
    PropertyTable m_properties;
    OniSensorInfo m_sensorInfo{};
};
