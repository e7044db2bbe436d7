/*
 * Implements an OpenNI2 device with a single colour stream on top of the board's register access
 * and its icf index. Property and command requests are checked for a served id, then for size and
 * null data, before a handler touches the buffer. LoadConfigFile runs an icf macro, applies start
 * values and sets icfInfo_, the record that the stream and the sensor's mode list draw on. The
 * device lock covers icf loads and register transfers, streamLock_ covers stream_; code that needs
 * both takes the device lock first.
 */
#include "device/VkrDevice.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "binding/DllApi.h"
#include "board/CDLLCALL.h"
#include "RegisterTranslator/RegisterTranslatorHolder.h"
#include "panel/CDialogInput.h"
#include "stream/VkrImageStream.h"
#include "tq/win32/path_text.h"
#include "vocabulary/capture_ids.h"
#include "vocabulary/capture_record_checks.h"
#include "vocabulary/data_size_check.h"

namespace {

// The firmware version property is two texts of this size one after the other, each including its
// closing null.
constexpr int kVersionTextSize = 64;
constexpr std::uint32_t kMaxConfigFiles = 512;
constexpr int kDeviceGainTarget = 0;
constexpr int kDeviceExposureTarget = 1;
constexpr std::uint32_t kExposureIndexCount = 4;
// Open parameters of the device's own board open (the grabber reopens it
// with the frame geometry).
constexpr std::uint64_t kOpenFramePixels = 256;
constexpr std::uint32_t kOpenTransferLength = 65536;
constexpr std::uint32_t kOpenPendingReads = 6;

bool FileExists(const char* path)
{
    // The overload with an error code makes a path that cannot be examined count as no file
    // instead of throwing.
    std::error_code error;
    return std::filesystem::is_regular_file(tq::win32::native_path(path), error);
}

}  // namespace

VkrDevice::VkrDevice(const OniDeviceInfo& info, oni::driver::DriverServices& services, const VkrBoardConfig& config,
                     const std::string& driverFolder)
    : DeviceBase(),
      info_(info),
      config_(config),
      messages_(config.logMasks.device, &services),
      configManager_(config.logMasks.configManager),
      registerAccess_(config, driverFolder)
{
    (void)services;
}

VkrDevice::~VkrDevice()
{
    // Capture ends before the stream is taken down, and the stream is gone before the register
    // access is released, because it was built with a reference to that object. Moving it out
    // under the lock lets it be destroyed without holding streamLock_.
    StopStream();
    std::unique_ptr<VkrImageStream> stream;
    {
        std::lock_guard lock(streamLock_);
        stream = std::move(stream_);
    }
    stream.reset();
    registerAccess_.Release();
}

void VkrDevice::StopStream()
{
    // The device mutex first, as an icf load takes both: stopping takes it
    // again on this thread, and the capture thread never takes it.
    std::lock_guard deviceLock(registerAccess_.DeviceLock());
    std::lock_guard lock(streamLock_);
    if (stream_) stream_->stop();
}

bool VkrDevice::HasStream()
{
    std::lock_guard lock(streamLock_);
    return stream_ != nullptr;
}

OniStatus VkrDevice::Initialize(std::uint32_t deviceIndex)
{
    // Kept for the client library calls further down, which name the board by this index.
    deviceIndex_ = deviceIndex;
    if (!registerAccess_.Initialize(deviceIndex)) {
        DRIVER_ERROR(messages_, "Couldn't initialize RegisterAccess");
        return ONI_STATUS_ERROR;
    }
    // A missing index is only a warning: LoadConfigFile can still take the path of an existing
    // file without looking up a name.
    if (!configManager_.Initialize(info_.name)) {
        xnLogWarning(messages_.Mask(), "Couldn't initialize configManager %s", info_.name);
    }
    registerAccess_.ResetForIcfLoad();
    return ONI_STATUS_OK;
}

OniStatus VkrDevice::Open()
{
    CDLLCALL* board = registerAccess_.GetBoard();
    std::lock_guard lock(board->BoardLock());
    const std::uint32_t code = board->Open(false, kOpenFramePixels, kOpenTransferLength, kOpenPendingReads);
    if (code != 0) {
        DRIVER_ERROR(messages_, "Couldn't VKR device open %d", static_cast<int>(code));
        return ONI_STATUS_ERROR;
    }
    return ONI_STATUS_OK;
}

void VkrDevice::ResetSensorInfo()
{
    // The list has one mode when an icf record with a mode is set, and otherwise none, with a null
    // pointer.
    videoModes_.clear();
    sensor_.sensorType = ONI_SENSOR_COLOR;
    if (icfInfo_ != nullptr && icfInfo_->has_mode != 0) {
        const OniVideoMode mode = icfInfo_->mode;
        videoModes_.push_back(mode);
    }
    // The sensor record points into videoModes_, so count and pointer are set last. Any later
    // change to the vector needs them set again, or the pointer may dangle.
    sensor_.numSupportedVideoModes = static_cast<int>(videoModes_.size());
    sensor_.pSupportedVideoModes = videoModes_.empty() ? nullptr : videoModes_.data();
}

void VkrDevice::StopDefDump()
{
    // Ends the dump and then closes the board as well. The result of ending the dump is ignored,
    // so the board is closed even if the dump file could not be.
    StopDefDumpFile();
    registerAccess_.GetBoard()->Close();
}

reg::CPRICtrlCom* VkrDevice::DumpTransport() const
{
    const std::shared_ptr<CRegisterTranslator>& translator = registerAccess_.GetTranslator();
    // Null without a translator. StartDefDump treats that as an error, StopDefDumpFile as nothing
    // to stop.
    return translator ? translator->m_transport : nullptr;
}

OniStatus VkrDevice::getSensorInfoList(OniSensorInfo** sensors, int* count)
{
    *count = 1;
    *sensors = &sensor_;
    return ONI_STATUS_OK;
}

oni::driver::StreamBase* VkrDevice::createStream(OniSensorType sensorType)
{
    if (sensorType != ONI_SENSOR_COLOR) {
        DRIVER_ERROR(messages_, "Couldn't create a stream of type %d", static_cast<int>(sensorType));
        return nullptr;
    }
    std::lock_guard lock(streamLock_);
    // The slot is free again only after destroyStream, so a second stream needs the first one
    // destroyed, not just stopped.
    if (stream_) {
        DRIVER_ERROR(messages_, "Only one stream per device is supported");
        return nullptr;
    }
    // The stream gets the address of icfInfo_, not its value, so it sees the record a later
    // LoadConfigFile sets.
    stream_ = std::make_unique<VkrImageStream>(registerAccess_, &icfInfo_, config_, messages_);
    return stream_.get();
}

void VkrDevice::destroyStream(oni::driver::StreamBase* stream)
{
    std::unique_ptr<VkrImageStream> destroyed;
    {
        std::lock_guard lock(streamLock_);
        // A null or foreign pointer is logged and leaves the current stream alone.
        if (stream == nullptr || stream != stream_.get()) {
            DRIVER_ERROR_LOG_ONLY(messages_, " Do not have the requested stream: %p", static_cast<void*>(stream));
            return;
        }
        // Moved out under the lock and destroyed after it, so the stream's destructor does not run
        // with streamLock_ held.
        destroyed = std::move(stream_);
    }
    destroyed.reset();
}

bool VkrDevice::IsCapturing()
{
    std::lock_guard lock(streamLock_);
    return stream_ && stream_->IsCapturing();
}

OniBool VkrDevice::isPropertySupported(int id)
{
    return IsVkrDevicePropertySupported(id) ? TRUE : FALSE;
}

OniBool VkrDevice::isCommandSupported(int commandId)
{
    return config_.ServesCommand(commandId) ? TRUE : FALSE;
}

OniStatus VkrDevice::getProperty(int id, void* data, int* dataSize)
{
    // The id is tested before the pointers, so an unknown property answers "not supported" even
    // with null data. A new property has to be added here as well as in the switch below, whose
    // default serves the USB speed.
    const bool gettable = id == ONI_DEVICE_PROPERTY_FIRMWARE_VERSION || id == ONI_DEVICE_PROPERTY_DRIVER_VERSION ||
                          id == ONI_DEVICE_PROPERTY_HARDWARE_VERSION || id == ONI_DEVICE_PROPERTY_IMAGE_REGISTRATION ||
                          id == DEVICE_PROPERTY_CONFIG_FILE_LIST || id == DEVICE_PROPERTY_VALID_INDEX_LIST ||
                          id == DEVICE_PROPERTY_USB_SPEED;
    if (!gettable) {
        DRIVER_ERROR(messages_, "Unknown property: %d", id);
        return ONI_STATUS_NOT_SUPPORTED;
    }
    if (data == nullptr || dataSize == nullptr) return ONI_STATUS_BAD_PARAMETER;
    const OniStatus size = CheckDataSize(messages_, VkrDevicePropertySize(id), *dataSize);
    if (size != ONI_STATUS_OK) return size;
    switch (id) {
        case ONI_DEVICE_PROPERTY_FIRMWARE_VERSION:
            return GetFirmwareVersion(static_cast<char*>(data));
        case ONI_DEVICE_PROPERTY_DRIVER_VERSION: {
            const VkrDriverVersion& v = config_.driverVersion;
            const OniVersion version{v.major, v.minor, v.maintenance, v.build};
            std::memcpy(data, &version, sizeof(version));
            return ONI_STATUS_OK;
        }
        case ONI_DEVICE_PROPERTY_HARDWARE_VERSION:
            return GetHardwareVersion(static_cast<std::uint32_t*>(data));
        case ONI_DEVICE_PROPERTY_IMAGE_REGISTRATION:
            // Four zero bytes are OpenNI2's value for image registration switched off.
            std::memset(data, 0, 4);
            return ONI_STATUS_OK;
        case DEVICE_PROPERTY_CONFIG_FILE_LIST:
            return GetConfigFileList(static_cast<ConfigFileList*>(data));
        case DEVICE_PROPERTY_VALID_INDEX_LIST:
            return GetValidIndexList(static_cast<ValidIndexList*>(data));
        default:
            return GetUsbSpeed(static_cast<std::int32_t*>(data));
    }
}

OniStatus VkrDevice::GetFirmwareVersion(char* texts)
{
    const char* apiVersion = nullptr;
    const char* sysVersion = nullptr;
    const std::uint32_t code = DllApi::Call(DllApi::Get(), &DllApi::devpipe_get_version, &apiVersion, &sysVersion);
    if (code != 0) {
        DRIVER_ERROR(messages_, "Couldn't get driver version: %lu", static_cast<unsigned long>(code));
        return ONI_STATUS_ERROR;
    }
    apiVersion = apiVersion != nullptr ? apiVersion : "";
    sysVersion = sysVersion != nullptr ? sysVersion : "";
    // snprintf returns the length the whole text would need, so 63 characters fit and 64 count as
    // cut off. The API version goes to offset 0 and the SYS version to offset 64; if the first is
    // too long, the second is not written.
    if (std::snprintf(texts, kVersionTextSize, "%s", apiVersion) >= kVersionTextSize ||
        std::snprintf(texts + kVersionTextSize, kVersionTextSize, "%s", sysVersion) >= kVersionTextSize) {
        DRIVER_ERROR(messages_, "Couldn't create version string: %s\n%s", apiVersion, sysVersion);
        return ONI_STATUS_ERROR;
    }
    return ONI_STATUS_OK;
}

OniStatus VkrDevice::GetHardwareVersion(std::uint32_t* version)
{
    std::uint32_t value = 0;
    const std::uint32_t code = DllApi::Call(DllApi::Get(), &DllApi::mdevpipe_get_firm_version, deviceIndex_, &value);
    if (code != 0) {
        DRIVER_ERROR(messages_, "Couldn't get firmware version: %lu", static_cast<unsigned long>(code));
        return ONI_STATUS_ERROR;
    }
    std::memcpy(version, &value, sizeof(value));
    return ONI_STATUS_OK;
}

OniStatus VkrDevice::GetConfigFileList(ConfigFileList* list)
{
    ZvDeviceInfo_t* records = nullptr;
    std::uint32_t count = 0;
    if (!configManager_.GetAllIcfInfo(&records, &count)) {
        DRIVER_ERROR(messages_, "Couldn't get icf list information");
        return ONI_STATUS_ERROR;
    }
    std::memset(list, 0, sizeof(ConfigFileList));
    // Records past the limit are dropped without an error, and the count given back is the
    // shortened one.
    if (count > kMaxConfigFiles) count = kMaxConfigFiles;
    for (std::uint32_t i = 0; i < count; ++i) {
        list->name[i] = records[i].name;
        list->description[i] = records[i].description;
    }
    list->count = static_cast<std::int32_t>(count);
    return ONI_STATUS_OK;
}

OniStatus VkrDevice::GetValidIndexList(ValidIndexList* list)
{
    list->count = 0;
    for (std::int32_t& entry : list->index) entry = -1;
    if (list->indexType != 1) {
        DRIVER_ERROR_LOG_ONLY(messages_, "Unknown index type");
        return ONI_STATUS_BAD_PARAMETER;
    }
    // Held over the whole loop so that the enabled mask and the high address settings belong
    // together.
    std::lock_guard lock(registerAccess_.DeviceLock());
    const std::uint32_t mask = registerAccess_.GetSensorEnableMask();
    // Tries every mask value up to the board's largest and keeps those made of enabled channels
    // only. With enabled mask 0x5 the list is 0, 1, 4 and, if flexEnable is set, 5; the unused
    // entries stay -1.
    for (std::uint32_t v = 0; v <= config_.allChannelMask; ++v) {
        if ((v & ~mask) != 0) continue;
        if (!std::has_single_bit(v) && v != 0) {
            // Only values with several channels depend on the high address settings, so these are
            // initialized when the first such value comes up and not yet fixed. A failure is
            // logged and the settings are then read as they stand.
            if (!registerAccess_.IsHiAddressFixed() && !registerAccess_.InitHiAddress()) {
                DRIVER_ERROR(messages_, "Failed to initialize HiAddress");
            }
            if (registerAccess_.GetHiAddressSettings().flexEnable == 0) continue;
        }
        list->index[list->count++] = static_cast<std::int32_t>(v);
    }
    return ONI_STATUS_OK;
}

OniStatus VkrDevice::GetUsbSpeed(std::int32_t* speed)
{
    std::uint32_t reply[2] = {};
    const std::uint32_t code = DllApi::Call(DllApi::Get(), &DllApi::mdevpipe_board_ping, deviceIndex_, reply);
    if (code != 0) {
        DRIVER_ERROR(messages_, "Failed to board_ping(devpipe): ret=%d", static_cast<int>(code));
        return ONI_STATUS_ERROR;
    }
    std::int32_t answer = -1;
    // The board's answer is turned round: 0 becomes 1 and 1 becomes 0. Anything else stores -1 in
    // the caller's buffer and also returns an error.
    if (reply[0] == 0) answer = 1;
    if (reply[0] == 1) answer = 0;
    std::memcpy(speed, &answer, sizeof(answer));
    if (answer < 0) {
        DRIVER_ERROR(messages_, "Unknown USB version: UsbSpeed=%d", static_cast<int>(reply[0]));
        return ONI_STATUS_ERROR;
    }
    return ONI_STATUS_OK;
}

OniStatus VkrDevice::setProperty(int id, const void* data, int dataSize)
{
    const bool settable = id == DEVICE_PROPERTY_LOAD_CONFIG_FILE || id == DEVICE_PROPERTY_DEF_DUMP_START ||
                          id == DEVICE_PROPERTY_DEF_DUMP_STOP;
    if (!settable) {
        DRIVER_ERROR(messages_, "Unknown property: %d", id);
        return ONI_STATUS_NOT_SUPPORTED;
    }
    const OniStatus size = CheckDataSize(messages_, VkrDevicePropertySize(id), dataSize);
    if (size != ONI_STATUS_OK) return size;
    // Stopping needs no data, so it is handled before the null test; its size is checked like the
    // others.
    if (id == DEVICE_PROPERTY_DEF_DUMP_STOP) return StopDefDumpFile();
    if (data == nullptr) return ONI_STATUS_BAD_PARAMETER;
    if (id == DEVICE_PROPERTY_LOAD_CONFIG_FILE) {
        const char* text = nullptr;
        // The property's data holds a pointer to the text, not the text itself, so the pointer is
        // copied out first.
        std::memcpy(&text, data, sizeof(text));
        return LoadConfigFile(text);
    }
    DefDumpParam param;
    std::memcpy(&param, data, sizeof(param));
    return StartDefDump(param);
}

OniStatus VkrDevice::LoadConfigFile(const char* pathOrName)
{
    // Held across the whole load: the stream's start takes it too, so no
    // capture begins halfway through.
    std::lock_guard lock(registerAccess_.DeviceLock());
    // IsCapturing takes streamLock_ for a moment while the device lock is held, which keeps to the
    // device-then-stream order.
    if (IsCapturing()) {
        DRIVER_ERROR_LOG_ONLY(messages_, "Couldn't load icf file during capture");
        return ONI_STATUS_OUT_OF_FLOW;
    }
    char found[kIcfTextSize] = {};
    const char* path = pathOrName;
    // An existing file wins over an icf name: the index is asked only when the text is not the
    // path of a regular file. The path from the index is tested too, as the file may have gone
    // since it was indexed.
    if (pathOrName == nullptr || !FileExists(pathOrName)) {
        if (pathOrName == nullptr || !configManager_.GetIcfPath(pathOrName, found)) {
            DRIVER_ERROR(messages_, "Couldn't get icf file path");
            return ONI_STATUS_ERROR;
        }
        if (!FileExists(found)) {
            DRIVER_ERROR(messages_, "icf file is not exist '%s'", found);
            return ONI_STATUS_ERROR;
        }
        path = found;
    }
    registerAccess_.ResetForIcfLoad();
    if (!registerAccess_.RunMacro(path, false, true)) {
        DRIVER_ERROR(messages_, "Couldn't load icf '%s'", path);
        return ONI_STATUS_ERROR;
    }
    // The result becomes the fixed flag. If the high address setup failed, the load still
    // succeeds, and the flag stays false so that GetValidIndexList tries the setup again.
    registerAccess_.SetHiAddressFixed(ApplyIcfDefaults());
    ZvDeviceInfo_t* record = nullptr;
    if (configManager_.GetIcfInfo(path, &record)) {
        icfInfo_ = record;
    } else {
        xnLogWarning(messages_.Mask(), "Couldn't get device icf info '%s'", path);
        // The old record belongs to another file, so it is dropped; without a record no video mode
        // is offered.
        icfInfo_ = nullptr;
    }
    // Taken second, after the device lock. The stream is reset only now because it works from
    // icfInfo_, which has just changed.
    std::lock_guard streamLock(streamLock_);
    if (stream_) stream_->ResetVideoModeInfo();
    return ONI_STATUS_OK;
}

bool VkrDevice::ApplyIcfDefaults()
{
    CDialogInput* panel = registerAccess_.GetDialogInput();
    // Without a panel the loop ends at once, but the high address setup after it still runs and
    // decides the result.
    for (std::uint32_t channel = 0; channel < config_.channelCount && panel != nullptr; ++channel) {
        for (std::uint32_t index = 0; index < kExposureIndexCount; ++index) {
            double minimum = 0;
            // A check that answers 0 lets the control be set to its minimum, and only if the panel
            // can tell that minimum; otherwise the value is left as it is.
            if (registerAccess_.CheckGain(index, channel) == 0 &&
                panel->GetMinValue(kDeviceGainTarget, index, channel, &minimum)) {
                panel->SetValue(kDeviceGainTarget, index, channel, minimum);
            }
            if (registerAccess_.CheckExposure(index, channel) == 0 &&
                panel->GetMinValue(kDeviceExposureTarget, index, channel, &minimum)) {
                panel->SetValue(kDeviceExposureTarget, index, channel, minimum);
            }
        }
        if (registerAccess_.CheckFocusFile(channel) != 0) continue;
        // The maximum is tried before the minimum, so the focus finishes at its minimum, the
        // position recorded below. A failed move only logs a warning and the channel goes on.
        if (registerAccess_.MoveFocusToMaximum(channel) != 0) {
            xnLogWarning(messages_.Mask(), "Failed to analyze focus MAX position");
        }
        if (registerAccess_.MoveFocusToMinimum(channel) != 0) {
            xnLogWarning(messages_.Mask(), "Failed to analyze focus MIN position");
        }
        int position = 0;
        if (panel->GetFocusMinPosition(channel, &position)) registerAccess_.SetFocusPosition(channel, position);
    }
    if (!registerAccess_.InitHiAddress()) {
        DRIVER_ERROR(messages_, "Failed to initialize HiAddress");
        return false;
    }
    return true;
}

OniStatus VkrDevice::StartDefDump(const DefDumpParam& param)
{
    if (DumpTransport() == nullptr) return ONI_STATUS_ERROR;
    // A mask other than 0 means a dump is running; it has to be stopped before another can start.
    if (DumpTransport()->GetDumpMask() != 0) {
        DRIVER_ERROR(messages_, "Already Def Dump Started");
        return ONI_STATUS_OUT_OF_FLOW;
    }
    if (param.mode == 0 || param.mode > 3) {
        DRIVER_ERROR(messages_, "Unexpected Dump Mode %d", static_cast<int>(param.mode));
        return ONI_STATUS_BAD_PARAMETER;
    }
    if (param.path == nullptr) {
        DRIVER_ERROR(messages_, "File path parameter is NULL");
        return ONI_STATUS_BAD_PARAMETER;
    }
    if (!DumpTransport()->OpenDumpFile(param.path, param.mode)) {
        DRIVER_ERROR(messages_, "Failed to Start def file dump");
        return ONI_STATUS_ERROR;
    }
    return ONI_STATUS_OK;
}

OniStatus VkrDevice::StopDefDumpFile()
{
    reg::CPRICtrlCom* transport = DumpTransport();
    // Stopping when nothing runs is a success, so StopDefDump can call this without asking first.
    if (transport == nullptr || transport->GetDumpMask() == 0) return ONI_STATUS_OK;
    if (!transport->CloseDumpFile()) {
        DRIVER_ERROR(messages_, "Failed to Stop def file dump");
        return ONI_STATUS_ERROR;
    }
    return ONI_STATUS_OK;
}

OniStatus VkrDevice::invoke(int commandId, void* data, int dataSize)
{
    // What is served depends on the board: the VKR610 configuration has neither FX3 nor board
    // reset, so those commands are refused here and never reach their cases.
    if (!config_.ServesCommand(commandId)) {
        DRIVER_ERROR(messages_, "Unknown command: %d", commandId);
        return ONI_STATUS_NOT_SUPPORTED;
    }
    const OniStatus size = CheckDataSize(messages_, VkrCommandSize(commandId), dataSize);
    if (size != ONI_STATUS_OK) return size;
    if (data == nullptr) return ONI_STATUS_BAD_PARAMETER;
    switch (commandId) {
        case REGISTER_READ:
            return ReadRegister(*static_cast<RegisterReadParam*>(data));
        case REGISTER_WRITE:
            return WriteRegister(*static_cast<const RegisterWriteParam*>(data));
        case CMD_FX3_PUT_CHARS:
            return PutFx3Chars(*static_cast<const Fx3CharsParam*>(data));
        case CMD_FX3_GET_CHARS:
            return GetFx3Chars(static_cast<char*>(data));
        case CMD_BOARD_RESET: {
            std::uint32_t value = 0;
            std::memcpy(&value, data, sizeof(value));
            return ResetBoard(value);
        }
        // Takes whatever served command has no case above and reads its data as a pointer to a
        // text. A new command therefore needs its own case, or its data would be misread as that
        // pointer.
        default: {
            const char* text = nullptr;
            std::memcpy(&text, data, sizeof(text));
            return LogUsbMessage(text);
        }
    }
}

// The common frame of register reads and writes: check the record, take the device lock, form the
// address for the channel, then run the transfer. The transfer returns false on failure and logs
// it itself, since nothing is logged for it here.
template <typename Param, typename Transfer>
OniStatus VkrDevice::ChannelTransfer(Param& param, Transfer transfer)
{
    const OniStatus record = CheckRegisterRecord(param);
    if (record != ONI_STATUS_OK) return record;
    std::lock_guard lock(registerAccess_.DeviceLock());
    std::uint32_t address = 0;
    if (registerAccess_.FormChannelAddress(param, &address) != 0) {
        DRIVER_ERROR(messages_, "Channel 0x%X is disabled", param.channel);
        return ONI_STATUS_ERROR;
    }
    if (!transfer(address)) return ONI_STATUS_ERROR;
    // Set only after a successful transfer that named a channel. From then on GetValidIndexList
    // uses the high address settings as they are instead of initializing them.
    if (param.channel != 0) registerAccess_.SetHiAddressFixed(true);
    return ONI_STATUS_OK;
}

OniStatus VkrDevice::ReadRegister(RegisterReadParam& param)
{
    return ChannelTransfer(param, [&](std::uint32_t address) {
        const std::uint32_t code =
            registerAccess_.ReadRegister(param.slaveAddr, address, param.data, param.num, param.timeout);
        if (code == 0) return true;
        DRIVER_ERROR(messages_, "Couldn't read register : ret=%lu slave=0x%x apb=0x%x num=%d timeout=%d",
                     static_cast<unsigned long>(code), param.slaveAddr, address, static_cast<int>(param.num),
                     static_cast<int>(param.timeout));
        return false;
    });
}

OniStatus VkrDevice::WriteRegister(const RegisterWriteParam& param)
{
    return ChannelTransfer(param, [&](std::uint32_t address) {
        const std::uint32_t code = registerAccess_.WriteRegister(param.slaveAddr, address, param.data, param.num);
        if (code == 0) return true;
        DRIVER_ERROR(messages_, "Couldn't write register : ret=%lu slave=0x%x apb=0x%x num=%d",
                     static_cast<unsigned long>(code), param.slaveAddr, address, static_cast<int>(param.num));
        return false;
    });
}

OniStatus VkrDevice::PutFx3Chars(const Fx3CharsParam& param)
{
    const std::uint32_t code =
        DllApi::Call(DllApi::Get(), &DllApi::mdevpipe_fx3_put_chars, deviceIndex_, param.text, param.num);
    if (code != 0) {
        DRIVER_ERROR(messages_, "Couldn't FX3 put chars: ret=%lu num=%d", static_cast<unsigned long>(code),
                     static_cast<int>(param.num));
        return ONI_STATUS_ERROR;
    }
    return ONI_STATUS_OK;
}

OniStatus VkrDevice::GetFx3Chars(char* text)
{
    // The client library is given no buffer length, so the size check in invoke is what makes sure
    // the caller's buffer fits the command.
    const std::uint32_t code = DllApi::Call(DllApi::Get(), &DllApi::mdevpipe_fx3_get_chars, deviceIndex_, text);
    if (code != 0) {
        DRIVER_ERROR(messages_, "Couldn't FX3 get chars: ret=%lu", static_cast<unsigned long>(code));
        return ONI_STATUS_ERROR;
    }
    return ONI_STATUS_OK;
}

OniStatus VkrDevice::ResetBoard(std::uint32_t value)
{
    const std::uint32_t code = DllApi::Call(DllApi::Get(), &DllApi::mdevpipe_board_reset, deviceIndex_, value);
    if (code != 0) {
        DRIVER_ERROR(messages_, "Couldn't board reset: ret=%lu", static_cast<unsigned long>(code));
        return ONI_STATUS_ERROR;
    }
    return ONI_STATUS_OK;
}

OniStatus VkrDevice::LogUsbMessage(const char* text)
{
    DllApi* api = DllApi::Get();
    // A missing client library, a missing entry point and a null text all skip the message, and
    // the command still reports success.
    if (api != nullptr && api->devpipe_log_msg != nullptr && text != nullptr) api->devpipe_log_msg(text);
    return ONI_STATUS_OK;
}
