// The device properties: versions, the icf list and the icf load.
// First: the platform's Windows types must come before OpenNI2's TRUE and FALSE.
#include "kite1usb/BoardModule.h"

#include <OniCProperties.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "KiteDevice.h"
#include "KiteImageStream.h"
#include "kite1usb/AccessLog.h"
#include "tq/usb/winusb.h"
#include "vocabulary/capture_ids.h"

namespace {

// Serves the device properties through a table that pairs each property id with a getter or a
// setter. The getters first check the caller's buffer, whose size must match exactly, and then
// fill it. The load setter takes a path or a listed name, finds the file, reopens the board with
// it and looks up its icf record. The stream then takes its pixel format and frame rate from that
// record, so the order of these steps matters.
constexpr int kVersionTextSize = 64;
// The three version texts lie back to back: firmware at byte 0, RTL at 64, FPGA at 128, 192 bytes
// in all.
constexpr int kBoardVersionsSize = 3 * kVersionTextSize;
// OpenNI2's status of a text that does not fit its buffer.
constexpr int kPropertyBufferTooSmall = 0x10007;

}  // namespace

void KiteDevice::FillPropertyTable()
{
    // The adapters cast the object pointer back to KiteDevice, so each entry must be given this
    // device. A null setter leaves a property without a write handler; the load property at the
    // end is the reverse and has no getter.
    m_properties.Set(ONI_DEVICE_PROPERTY_FIRMWARE_VERSION, this, &Getter<&KiteDevice::GetProductVersion>, nullptr);
    m_properties.Set(ONI_DEVICE_PROPERTY_DRIVER_VERSION, this, &Getter<&KiteDevice::GetDriverVersion>, nullptr);
    m_properties.Set(ONI_DEVICE_PROPERTY_HARDWARE_VERSION, this, &Getter<&KiteDevice::GetBoardVersions>, nullptr);
    m_properties.Set(ONI_DEVICE_PROPERTY_IMAGE_REGISTRATION, this, &Getter<&KiteDevice::GetImageRegistration>, nullptr);
    m_properties.Set(DEVICE_PROPERTY_CONFIG_FILE_LIST, this, &Getter<&KiteDevice::GetConfigFileList>, nullptr);
    m_properties.Set(DEVICE_PROPERTY_LOAD_CONFIG_FILE, this, nullptr, &Setter<&KiteDevice::LoadConfigFile>);
}

OniStatus KiteDevice::CheckGetter(const void* data, const int* size, int expected, bool lineBreak)
{
    // Both pointers are tested before the size is read through one of them.
    if (data == nullptr || size == nullptr) {
        m_messages.Report(XN_LOG_ERROR, "Data is NULL");
        return ONI_STATUS_BAD_PARAMETER;
    }
    // The match is exact, so a buffer larger than needed is refused too. The lineBreak flag
    // changes only the logged text.
    if (*size != expected) {
        m_messages.Report(XN_LOG_ERROR, lineBreak ? "Unexpected size: %d != %d\n" : "Unexpected size: %d != %d", *size,
                          expected);
        return ONI_STATUS_BAD_PARAMETER;
    }
    return ONI_STATUS_OK;
}

// Copies a version text whole into its 64-byte field; a text that does not
// fit is refused rather than cut.
static bool CopyVersionText(const KiteMessages& messages, char* field, const std::string& text)
{
    // A text of 63 characters is the longest that fits, since the 64th byte must stay zero to end
    // it; one of 64 is refused.
    if (text.size() >= static_cast<std::size_t>(kVersionTextSize)) {
        messages.Report(XN_LOG_ERROR, "Failed to xnOSStrCopy: xnRet=%d", kPropertyBufferTooSmall);
        return false;
    }
    // Clearing the whole field ends the text and keeps the caller's old bytes from showing after
    // it. An empty text therefore gives 64 zero bytes.
    std::memset(field, 0, kVersionTextSize);
    std::memcpy(field, text.data(), text.size());
    return true;
}

// The one "translation" here is the USB layer's own version text (libusb's,
// or "sim" on the simulated bus): the version-information lookups of the
// Windows driver file, and their failure lines, have no counterpart.
OniStatus KiteDevice::GetProductVersion(void* data, int* size)
{
    if (const OniStatus status = CheckGetter(data, size, kVersionTextSize, true); status != ONI_STATUS_OK) {
        return status;
    }
    return CopyVersionText(m_messages, static_cast<char*>(data), tq::usb::winusb_product_version()) ? ONI_STATUS_OK
                                                                                                     : ONI_STATUS_ERROR;
}

OniStatus KiteDevice::GetDriverVersion(void* data, int* size)
{
    if (const OniStatus status = CheckGetter(data, size, sizeof(OniVersion), true); status != ONI_STATUS_OK) {
        return status;
    }
    *static_cast<OniVersion*>(data) = OniVersion{2, 3, 0, 0};
    return ONI_STATUS_OK;
}

// A version that cannot be read leaves its field empty; the property still
// succeeds.
OniStatus KiteDevice::GetBoardVersions(void* data, int* size)
{
    if (const OniStatus status = CheckGetter(data, size, kBoardVersionsSize); status != ONI_STATUS_OK) return status;
    char* fields = static_cast<char*>(data);
    std::string firmware, rtl, fpga;
    CBoardModule* board = m_access->GetMainBoard();
    // A missing board object takes the same path as a failed read: two log lines and an empty
    // field.
    if (board == nullptr || !board->GetFirmwareVersion(firmware)) {
        xnLogError(kBoardAccessMask, "Failed to FWVersion");
        xnLogWarning(m_messages.Mask(), "Failed to GetBoardFirmwareVer");
        // Drops whatever a failed read may have left in the string, so that no partial text is
        // copied below.
        firmware.clear();
    }
    if (!m_access->GetRTLVersion(rtl)) {
        xnLogWarning(m_messages.Mask(), "Failed to GetBoardRTLVer");
        rtl.clear();
    }
    if (!m_access->GetFPGAVersion(fpga)) {
        xnLogWarning(m_messages.Mask(), "Failed to GetBoardFPGAVer");
        fpga.clear();
    }
    // The copies stop at the first text that is too long. If the RTL text is, the firmware field
    // is already filled, the RTL and FPGA fields keep the caller's bytes, and the property reports
    // an error.
    const bool copied = CopyVersionText(m_messages, fields, firmware) &&
                        CopyVersionText(m_messages, fields + kVersionTextSize, rtl) &&
                        CopyVersionText(m_messages, fields + 2 * kVersionTextSize, fpga);
    return copied ? ONI_STATUS_OK : ONI_STATUS_ERROR;
}

OniStatus KiteDevice::GetImageRegistration(void* data, int* size)
{
    if (const OniStatus status = CheckGetter(data, size, sizeof(std::int32_t)); status != ONI_STATUS_OK) return status;
    *static_cast<std::int32_t*>(data) = 0;
    return ONI_STATUS_OK;
}

OniStatus KiteDevice::GetConfigFileList(void* data, int* size)
{
    if (const OniStatus status = CheckGetter(data, size, sizeof(ConfigFileList)); status != ONI_STATUS_OK) {
        return status;
    }
    ZvDeviceInfo_t* records = nullptr;
    std::uint32_t count = 0;
    if (!m_config.GetAllIcfInfo(&records, &count)) {
        m_messages.Report(XN_LOG_ERROR, "Couldn't get icf information");
        return ONI_STATUS_ERROR;
    }
    auto* list = static_cast<ConfigFileList*>(data);
    std::uint32_t listed = 0;
    // The loop ends at the shorter of the index and the caller's fixed arrays, so records beyond
    // kConfigFileListMax are left out without a log line.
    for (; listed < count && listed < static_cast<std::uint32_t>(kConfigFileListMax); ++listed) {
        list->name[listed] = records[listed].name;
        list->description[listed] = records[listed].description;
    }
    // Counts the entries filled here, not the records in the index. Entries from this count
    // onwards are not written, so a reader must stop at it.
    list->count = static_cast<std::int32_t>(listed);
    return ONI_STATUS_OK;
}

OniStatus KiteDevice::LoadConfigFile(const void* data, int size)
{
    // The property's value is a pointer to the text, so the size is that of a pointer (8 in a
    // 64-bit process), not the length of the text.
    if (size != static_cast<int>(sizeof(const char*))) {
        m_messages.Report(XN_LOG_ERROR, "Unexpected size: %d != %d", size, static_cast<int>(sizeof(const char*)));
        return ONI_STATUS_BAD_PARAMETER;
    }
    // The data holds the address of the text, hence two levels of pointer. A null at either level
    // ends in the same refusal.
    const char* text = data != nullptr ? *static_cast<const char* const*>(data) : nullptr;
    if (text == nullptr) {
        m_messages.Report(XN_LOG_ERROR, "Parameter is null pointer");
        return ONI_STATUS_BAD_PARAMETER;
    }
    return LoadIcf(text);
}

OniStatus KiteDevice::LoadIcf(const char* pathOrName)
{
    // A load closes and reopens the board, which a running capture still takes its frames from, so
    // this test comes before anything else.
    if (m_stream != nullptr && m_stream->IsCapturing()) {
        m_messages.Report(XN_LOG_ERROR, "Couldn't load icf file during capture");
        return ONI_STATUS_OUT_OF_FLOW;
    }
    std::error_code error;
    std::string path = pathOrName;
    // The text is tried as a path first and looked up as a listed name only when no such file
    // exists. A relative path counts from the working directory, so a file there wins over a
    // listed name spelled the same. With the error argument a failing check gives false instead of
    // throwing.
    if (!std::filesystem::exists(path, error)) {
        char found[kIcfTextSize] = {};
        if (!m_config.GetIcfPath(pathOrName, found)) {
            m_messages.Report(XN_LOG_ERROR, "Couldn't get icf file path: %s", pathOrName);
            return ONI_STATUS_ERROR;
        }
        path = found;
        // The index can name a file that is no longer on disk.
        if (!std::filesystem::exists(path, error)) {
            m_messages.Report(XN_LOG_ERROR, "Couldn't find icf file: '%s'", path.c_str());
            return ONI_STATUS_ERROR;
        }
    }
    // The checks on the text come before this point, so a wrong name leaves an open board as it
    // was.
    m_access->CloseBoard();
    if (!m_access->OpenBoard(path)) {
        m_messages.Report(XN_LOG_ERROR, "Failed to load icf '%s'", path.c_str());
        for (const std::string& message : m_access->GetErrorList()) m_messages.AppendErrorLog("%s", message.c_str());
        return ONI_STATUS_ERROR;
    }
    m_access->ResetExposureToMinimum();
    m_icfInfo = nullptr;
    // A file without a record still counts as loaded, because the board has already been opened
    // with it; this costs a warning only.
    if (m_config.FindIcfInfo(path.c_str(), &m_icfInfo) != icf_status::kOk) {
        xnLogWarning(m_messages.Mask(), "Couldn't get device icf info '%s'", path.c_str());
        // The lookup was given the pointer's address and may have written to it before failing.
        // Users of GetIcfInfo rely on null meaning no record.
        m_icfInfo = nullptr;
    }
    // Must follow the assignment of m_icfInfo, which the stream reads back through GetIcfInfo. It
    // runs for a null record too, so the stream is told that the former one is gone. Without a
    // stream nothing is lost, as its constructor makes the same call.
    if (m_stream != nullptr) m_stream->UpdateVideoModeInfo();
    return ONI_STATUS_OK;
}
