#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "access/RegisterAccess.h"
#include "config/VkrBoardConfig.h"
#include "device/VkrConfigManager.h"
#include "icf/ZvDeviceInfo.h"
#include "oni_driver_api.h"
#include "vocabulary/capture_records.h"
#include "vocabulary/driver_messages.h"

class VkrImageStream;
namespace reg {
class CPRICtrlCom;
}

// One opened board as OpenNI2 sees it: its register access, its icf index,
// its sensor list and its one image stream. Serves the device properties
// and commands of the capture vocabulary.
class VkrDevice : public oni::driver::DeviceBase
{
public:
    // Keeps its own copy of `info`: it stays valid while the device is open,
    // also after the board has gone and the driver dropped its description.
    VkrDevice(const OniDeviceInfo& info, oni::driver::DriverServices& services, const VkrBoardConfig& config,
              const std::string& driverFolder);
    // Stops and joins a stream still capturing before anything it uses goes,
    // then deletes it.
    ~VkrDevice() override;

    OniStatus Initialize(std::uint32_t deviceIndex);
    OniStatus Open();
    void ResetSensorInfo();
    // Closes the register dump when open, then the board.
    void StopDefDump();
    // Stops the stream and joins its capture thread: nothing of the device
    // is in use once it returns.
    void StopStream();
    bool HasStream();
    bool ApplyIcfDefaults();
    const OniDeviceInfo& GetDeviceInfo() const { return info_; }

    OniStatus getSensorInfoList(OniSensorInfo** sensors, int* count) override;
    oni::driver::StreamBase* createStream(OniSensorType sensorType) override;
    void destroyStream(oni::driver::StreamBase* stream) override;
    OniStatus setProperty(int id, const void* data, int dataSize) override;
    OniStatus getProperty(int id, void* data, int* dataSize) override;
    OniBool isPropertySupported(int id) override;
    OniStatus invoke(int commandId, void* data, int dataSize) override;
    OniBool isCommandSupported(int commandId) override;

private:
    OniStatus GetFirmwareVersion(char* texts);
    OniStatus GetHardwareVersion(std::uint32_t* version);
    OniStatus GetConfigFileList(ConfigFileList* list);
    OniStatus GetValidIndexList(ValidIndexList* list);
    OniStatus GetUsbSpeed(std::int32_t* speed);
    OniStatus LoadConfigFile(const char* pathOrName);
    OniStatus StartDefDump(const DefDumpParam& param);
    OniStatus StopDefDumpFile();
    OniStatus ReadRegister(RegisterReadParam& param);
    OniStatus WriteRegister(const RegisterWriteParam& param);
    // Checks the record and forms its channel address under the device lock,
    // then runs `transfer(address)`; a channel transfer that succeeds fixes
    // the HiAddress.
    template <typename Param, typename Transfer>
    OniStatus ChannelTransfer(Param& param, Transfer transfer);
    OniStatus PutFx3Chars(const Fx3CharsParam& param);
    OniStatus GetFx3Chars(char* text);
    OniStatus ResetBoard(std::uint32_t value);
    OniStatus LogUsbMessage(const char* text);
    bool IsCapturing();
    // The transport that owns the register dump file; null before Initialize.
    reg::CPRICtrlCom* DumpTransport() const;

    const OniDeviceInfo info_;
    const VkrBoardConfig& config_;
    DriverMessages messages_;
    std::uint32_t deviceIndex_ = 0;

    OniSensorInfo sensor_{};
    std::vector<OniVideoMode> videoModes_;
    VkrConfigManager configManager_;
    RegisterAccess registerAccess_;
    ZvDeviceInfo_t* icfInfo_ = nullptr;

    // Guards `stream_` against OpenNI2 threads closing and using it at once.
    std::mutex streamLock_;
    std::unique_ptr<VkrImageStream> stream_;
};
