/*
 * Answers property requests made to the device. FillPropertyTable ties each property id to a
 * static getter or setter and to this object; getProperty and setProperty look the entry up and
 * call it with the stored pointer. The getters share one check of pointers and exact size before
 * they write into the caller's buffer. The only setter loads a script: it ends in LoadScript,
 * which runs the script under the sequence lock, learns the video modes anew and hands them to the
 * stream.
 */
#include <cstdio>

#include <cstring>
#include <filesystem>
#include "LogSources.h"

#include "lynx/AutoTestInfoImpl.h"
#include "lynx/AutoTestManager.h"
#include "lynx/LynxDevice.h"
#include "lynx/LynxImageStream.h"
#include "lynx/PropertyLookup.h"
#include "lynx/USBModule.h"
#include "tq/usb/winusb.h"
#include "vocabulary/capture_ids.h"
#include "vocabulary/capture_records.h"

namespace {

constexpr int kFirmwareVersionSize = 64;
constexpr int kHardwareTextSize = 64;

// The table keeps its object as void*. Entries whose functions use this cast must be registered
// with a LynxDevice pointer, as FillPropertyTable does with this.
LynxDevice& Self(void* self)
{
    return *static_cast<LynxDevice*>(self);
}

// A getter's data and size pointers and its exact size.
OniStatus CheckGetter(const DriverMessages& messages, const char* sizeFormat, void* data, int* size, int expected)
{
    if (data == nullptr || size == nullptr) {
        DRIVER_ERROR(messages, "Data is NULL");
        return ONI_STATUS_BAD_PARAMETER;
    }
    // The size must match exactly; a larger buffer is refused as well as a smaller one.
    if (*size != expected) {
        // sizeFormat has to take two ints, first the given size and then the expected one.
        DRIVER_ERROR(messages, sizeFormat, *size, expected);
        return ONI_STATUS_BAD_PARAMETER;
    }
    return ONI_STATUS_OK;
}

}  // namespace

void LynxDevice::FillPropertyTable()
{
    // The last two arguments are the getter and the setter. A null one marks a direction the
    // property does not have.
    m_properties.Set(ONI_DEVICE_PROPERTY_DRIVER_VERSION, this, &GetDriverVersion, nullptr);
    m_properties.Set(ONI_DEVICE_PROPERTY_FIRMWARE_VERSION, this, &GetFirmwareVersion, nullptr);
    m_properties.Set(ONI_DEVICE_PROPERTY_HARDWARE_VERSION, this, &GetHardwareVersion, nullptr);
    m_properties.Set(ONI_DEVICE_PROPERTY_IMAGE_REGISTRATION, this, &GetImageRegistration, nullptr);
    m_properties.Set(DEVICE_PROPERTY_CONFIG_FILE_LIST, this, &GetConfigFileList, nullptr);
    m_properties.Set(DEVICE_PROPERTY_LOAD_CONFIG_FILE, this, nullptr, &SetLoadConfigFile);
}

OniStatus LynxDevice::getProperty(int propertyId, void* data, int* dataSize)
{
    // The flag true asks for an entry to read from, false in setProperty for one to write to. The
    // function pointer is called without a further test, so the lookup has to turn away an entry
    // that lacks that direction.
    const Property_Func_t* entry = FindPropertyEntry(m_properties, propertyId, true, kDeviceLog, &m_services);
    return entry != nullptr ? entry->getter(entry->object, data, dataSize) : ONI_STATUS_NOT_SUPPORTED;
}

OniStatus LynxDevice::setProperty(int propertyId, const void* data, int dataSize)
{
    const Property_Func_t* entry = FindPropertyEntry(m_properties, propertyId, false, kDeviceLog, &m_services);
    return entry != nullptr ? entry->setter(entry->object, data, dataSize) : ONI_STATUS_NOT_SUPPORTED;
}

OniBool LynxDevice::isPropertySupported(int propertyId)
{
    // No direction is asked for here, so a property that can only be set, such as
    // DEVICE_PROPERTY_LOAD_CONFIG_FILE, counts as supported too.
    return m_properties.Find(propertyId) != nullptr;
}

OniStatus LynxDevice::GetDriverVersion(void* self, void* data, int* size)
{
    const OniStatus checked = CheckGetter(Self(self).m_messages, "Unexpected size: %d != %d\n", data, size,
                                          static_cast<int>(sizeof(OniVersion)));
    if (checked != ONI_STATUS_OK) return checked;
    *static_cast<OniVersion*>(data) = OniVersion{1, 1, 0, 0};
    return ONI_STATUS_OK;
}

OniStatus LynxDevice::GetFirmwareVersion(void* self, void* data, int* size)
{
    const OniStatus checked = CheckGetter(Self(self).m_messages, "Unexpected size: %d != %d\n", data, size,
                                          kFirmwareVersionSize);
    if (checked != ONI_STATUS_OK) return checked;
    // A longer version text is cut to 63 characters, and the result is terminated in either case.
    std::snprintf(static_cast<char*>(data), kFirmwareVersionSize, "%s", tq::usb::winusb_product_version().c_str());
    return ONI_STATUS_OK;
}

OniStatus LynxDevice::GetHardwareVersion(void* self, void* data, int* size)
{
    LynxDevice& device = Self(self);
    // The buffer is two text fields of 64 bytes, 128 in all: the firmware number starts at offset
    // 0 and the FPGA number at offset 64.
    const OniStatus checked =
        CheckGetter(device.m_messages, "Unexpected size: %d != %d\n", data, size, 2 * kHardwareTextSize);
    if (checked != ONI_STATUS_OK) return checked;
    OniStatus status = ONI_STATUS_OK;
    std::uint8_t version = 0;
    // A failed read does not end the getter. The first text becomes "0", the second field is still
    // filled, and the returned status carries the error.
    if (!device.m_usbModule || !device.m_usbModule->GetFirmwareVer(&version, false)) {
        LogMessage(kDeviceLog, XN_LOG_WARNING, "Failed to GetFirmwareVer");
        version = 0;
        status = ONI_STATUS_ERROR;
    }
    char* text = static_cast<char*>(data);
    std::snprintf(text, kHardwareTextSize, "%u", static_cast<unsigned>(version));
    if (!device.m_usbModule || !device.m_usbModule->FpgaRead(device.Registers().fpgaVersion, &version)) {
        LogMessage(kDeviceLog, XN_LOG_WARNING, "Failed to GetFPGAVer");
        status = ONI_STATUS_ERROR;
    }
    std::snprintf(text + kHardwareTextSize, kHardwareTextSize, "%u", static_cast<unsigned>(version));
    return status;
}

// The answer is fixed at off, and the table holds no setter that could change it.
OniStatus LynxDevice::GetImageRegistration(void* self, void* data, int* size)
{
    const OniStatus checked = CheckGetter(Self(self).m_messages, "LynxDevice: Unexpected size: %d != %d\n", data,
                                          size, static_cast<int>(sizeof(int)));
    if (checked != ONI_STATUS_OK) return checked;
    *static_cast<int*>(data) = ONI_IMAGE_REGISTRATION_OFF;
    return ONI_STATUS_OK;
}

OniStatus LynxDevice::GetConfigFileList(void* self, void* data, int* size)
{
    LynxDevice& device = Self(self);
    const OniStatus checked = CheckGetter(device.m_messages, "Unexpected size: %d != %d\n", data, size,
                                          static_cast<int>(sizeof(ConfigFileList)));
    if (checked != ONI_STATUS_OK) return checked;
    std::vector<std::string> paths;
    if (AutoTestInfoImpl().GetAutoTestList(paths, device.m_info.name) != 0) {
        DRIVER_ERROR(device.m_messages, "Couldn't get AutoTest list information");
        return ONI_STATUS_ERROR;
    }
    // The loop below writes one name and one description per path, so this cap is what bounds its
    // writes into the caller's record.
    if (paths.size() > static_cast<std::size_t>(kConfigFileListMax)) paths.resize(kConfigFileListMax);
    // The names handed out below point into these strings, so the device keeps them. The next
    // successful read of this property replaces the list and ends the earlier pointers.
    device.m_autoTestList = std::move(paths);
    auto* list = static_cast<ConfigFileList*>(data);
    // Static, because the caller still holds the pointer after this function has returned.
    static const char kNoDescription[] = "";
    for (std::size_t i = 0; i < device.m_autoTestList.size(); ++i) {
        list->name[i] = device.m_autoTestList[i].c_str();
        list->description[i] = kNoDescription;
    }
    // Entries from count onwards are not written, so a caller must not read past it.
    list->count = static_cast<std::int32_t>(device.m_autoTestList.size());
    return ONI_STATUS_OK;
}

OniStatus LynxDevice::SetLoadConfigFile(void* self, const void* data, int size)
{
    LynxDevice& device = Self(self);
    // The value is a pointer to the path, not the text itself, so the size is that of a pointer
    // whatever the length of the path.
    if (size != static_cast<int>(sizeof(const char*))) {
        DRIVER_ERROR(device.m_messages, "LynxDevice: Unexpected size: %d != %d", size,
                     static_cast<int>(sizeof(const char*)));
        return ONI_STATUS_BAD_PARAMETER;
    }
    // Data is the address of a char pointer. Both a null address and a null path end up in the one
    // test below.
    const char* path = data != nullptr ? *static_cast<const char* const*>(data) : nullptr;
    if (path == nullptr) {
        DRIVER_ERROR(device.m_messages, "LynxDevice: Parameter is null pointer");
        return ONI_STATUS_BAD_PARAMETER;
    }
    return device.LoadScript(path);
}

OniStatus LynxDevice::LoadScript(const char* path)
{
    // A stream is created only between scripts (createStream takes this
    // lock too); OpenNI2 may destroy it meanwhile, so each look at it holds
    // the stream lock.
    std::lock_guard hold(m_sequenceLock);
    // The mode update further down switches preview on and off, which would disturb a running
    // capture.
    if (WithStream([](LynxImageStream& stream) { return stream.IsCaptureRunning(); })) {
        DRIVER_ERROR(m_messages, "Couldn't load AutoTest file during capture");
        return ONI_STATUS_OUT_OF_FLOW;
    }
    std::error_code error;
    // With the error_code overload a path that cannot be examined gives false instead of an
    // exception. A directory is refused too.
    if (!std::filesystem::is_regular_file(path, error)) {
        DRIVER_ERROR(m_messages, "File does not exist : %s", path);
        return ONI_STATUS_ERROR;
    }
    // A script may change the frame size: the stream probes again.
    WithStream([](LynxImageStream& stream) {
        // Done before the script runs, so a script that fails halfway does not leave the stream
        // with a size from before it.
        stream.ForgetRequiredFrameSize();
        return true;
    });
    const OniStatus status = m_autoTestManager->AutoTestParser(path);
    if (status != ONI_STATUS_OK) {
        DRIVER_ERROR(m_messages, "Failed to AutoTestManager::AutoTestParser(): ret=%d", status);
        // The reason, for the application that loaded the script.
        DRIVER_ERROR(m_messages, "%s", m_autoTestManager->Failure().c_str());
        return status;
    }
    // Has to follow the script, because it reads frame size, bit depth and rate from the board as
    // the script left them.
    if (!UpdateSupportVideoMode()) {
        DRIVER_ERROR(m_messages, "Update support video mode error after AutoTest loaded.");
        return ONI_STATUS_ERROR;
    }
    WithStream([](LynxImageStream& stream) {
        // Comes last because the stream takes over the list that UpdateSupportVideoMode has just
        // rebuilt.
        stream.FollowDeviceModes();
        return true;
    });
    return ONI_STATUS_OK;
}
