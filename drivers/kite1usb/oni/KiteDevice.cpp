// First: the platform's Windows types must come before OpenNI2's TRUE and FALSE.
#include "kite1usb/BoardModule.h"

#include "KiteDevice.h"
#include "KiteImageStream.h"
#include "KitePropertyLookup.h"
#include "kite1usb/DialogInput.h"
#include "kite1usb/USBModuleIF.h"
#include "vocabulary/capture_ids.h"

// Opens nothing yet: the board access object exists from here on, but Initialize and SelectDevice
// do the work that can fail. info is kept as a pointer, so it must outlive the device.
KiteDevice::KiteDevice(const OniDeviceInfo* info, oni::driver::DriverServices& services)
    : m_info(info), m_messages("KiteDevice", services), m_access(std::make_unique<KiteBoardAccess>())
{
    m_sensorInfo.sensorType = ONI_SENSOR_COLOR;
    m_sensorInfo.numSupportedVideoModes = 0;
    m_sensorInfo.pSupportedVideoModes = nullptr;
    FillPropertyTable();
}

// The stream goes first because it was built with references to this device and its board access.
// Deselecting comes before Teardown, as it still needs the main board and the dialog.
KiteDevice::~KiteDevice()
{
    m_stream.reset();
    if (m_selected) DeselectDevice();
    m_properties.Clear();
    Teardown();
}

bool KiteDevice::Initialize()
{
    if (!m_access->Initialize()) {
        m_messages.Report(XN_LOG_ERROR, "Couldn't initialize board access interface");
        return false;
    }
    return true;
}

// A failure is only a warning and isn't returned, so the caller can't tell from this call that icf
// lookups will fail.
void KiteDevice::IndexIcfFiles()
{
    if (!m_config.Initialize(m_info->name)) {
        xnLogWarning(m_messages.Mask(), "Couldn't initialize configManager %s", m_info->name);
    }
}

// Calling it again while selected returns true without taking a second open reference, which keeps
// the count level with the single release in DeselectDevice.
bool KiteDevice::SelectDevice()
{
    if (m_selected) return true;
    // The board stays open, and so claimed, until the device is deselected:
    // another program is refused at its open, before its icf load could run
    // the power sequence on a board that streams here.
    CBoardModule* board = m_access->GetMainBoard();
    // Evaluated left to right: the open reference is taken only after the board was selected and
    // the pointer is known to be set.
    m_selected = m_access->SelectBoard(m_info->uri) && board != nullptr && board->AddOpenRef();
    return m_selected;
}

std::uint32_t KiteDevice::GetBoardKind() const
{
    CBoardModule* board = m_access->GetMainBoard();
    return board != nullptr ? board->GetBoardType() : kUnknownBoard;
}

// The reference is released just when SelectDevice took one, so calling this on an unselected
// device doesn't unbalance the count. m_selected is cleared last because the release depends on
// it.
void KiteDevice::DeselectDevice()
{
    m_access->CloseBoard();
    if (CBoardModule* board = m_access->GetMainBoard(); board != nullptr && m_selected) board->ReleaseOpenRef();
    if (CDialogInput* dialog = m_access->GetDialogInput(); dialog != nullptr) dialog->ReselectBoard();
    m_selected = false;
}

void KiteDevice::Teardown()
{
    m_access->Teardown();
    // Records belong to the analyzer, so the pointer is dropped before the analyzer is destroyed
    // on the next line.
    m_icfInfo = nullptr;
    m_config.Destroy();
}

void KiteDevice::StopStream()
{
    if (m_stream != nullptr) m_stream->stop();
}

// Hands out a pointer to the device's own member: the caller must not free it or use it after the
// device is gone.
OniStatus KiteDevice::getSensorInfoList(OniSensorInfo** sensors, int* count)
{
    *sensors = &m_sensorInfo;
    *count = 1;
    return ONI_STATUS_OK;
}

// There is one stream per device. A second call returns the same pointer, so destroying it once
// ends it for both holders.
oni::driver::StreamBase* KiteDevice::createStream(OniSensorType sensorType)
{
    if (sensorType != ONI_SENSOR_COLOR) {
        m_messages.Report(XN_LOG_ERROR, "Couldn't create a stream of type %d", static_cast<int>(sensorType));
        return nullptr;
    }
    if (m_stream == nullptr) m_stream = std::make_unique<KiteImageStream>(*this, *m_access);
    return m_stream.get();
}

void KiteDevice::destroyStream(oni::driver::StreamBase* stream)
{
    // The pointer is compared and never dereferenced, so a stale or foreign one is reported and
    // the current stream is left alone.
    if (stream == nullptr || stream != m_stream.get()) {
        m_messages.Report(XN_LOG_ERROR, "Unknown stream");
        return;
    }
    m_stream.reset();
}

// The table holds plain functions together with the object they work on, so the object is passed
// back in as the first argument. A property without a handler gives ONI_STATUS_NOT_SUPPORTED.
OniStatus KiteDevice::getProperty(int propertyId, void* data, int* dataSize)
{
    const Property_Func_t* entry = FindPropertyHandler(m_properties, m_messages.Mask(), propertyId, false, &m_messages);
    return entry != nullptr ? entry->getter(entry->object, data, dataSize) : ONI_STATUS_NOT_SUPPORTED;
}

OniStatus KiteDevice::setProperty(int propertyId, const void* data, int dataSize)
{
    const Property_Func_t* entry = FindPropertyHandler(m_properties, m_messages.Mask(), propertyId, true, &m_messages);
    return entry != nullptr ? entry->setter(entry->object, data, dataSize) : ONI_STATUS_NOT_SUPPORTED;
}

// Asks whether the id is in the table at all, not whether it can be read or written, and reports
// nothing when it is absent.
OniBool KiteDevice::isPropertySupported(int propertyId)
{
    return m_properties.Find(propertyId) != nullptr;
}

OniBool KiteDevice::isCommandSupported(int commandId)
{
    // Relies on the numeric order of the ids. A new command has to fall inside this range and also
    // get a case in invoke, or the two will disagree.
    return commandId >= REGISTER_READ && commandId <= CMD_FPGA_WRITE;
}

// Works in two steps: the switch finds the parameter struct's size for the command, and only after
// the size matches is the buffer cast and used. Unknown commands leave before any cast.
OniStatus KiteDevice::invoke(int commandId, void* data, int dataSize)
{
    if (data == nullptr) {
        m_messages.Report(XN_LOG_ERROR, "Data is NULL");
        return ONI_STATUS_BAD_PARAMETER;
    }
    int expected = 0;
    switch (commandId) {
        case REGISTER_READ:
            expected = sizeof(RegisterReadParam);
            break;
        case REGISTER_WRITE:
            expected = sizeof(RegisterWriteParam);
            break;
        case CMD_FPGA_READ:
        case CMD_FPGA_WRITE:
            expected = sizeof(FpgaCommandParam);
            break;
        default:
            m_messages.Report(XN_LOG_ERROR, "Unknown command: %d", commandId);
            return ONI_STATUS_NOT_SUPPORTED;
    }
    // The match must be exact; a shorter buffer would be read past its end once it is cast to the
    // struct.
    if (dataSize != expected) {
        m_messages.Report(XN_LOG_ERROR, "Unexpected size: %d != %d", dataSize, expected);
        return ONI_STATUS_BAD_PARAMETER;
    }
    if (commandId == REGISTER_READ) {
        auto& param = *static_cast<RegisterReadParam*>(data);
        const OniStatus status = m_access->ReadRegister(param.slaveAddr, param.apbAddr, param.data, param.num);
        if (status != ONI_STATUS_OK) m_messages.Report(XN_LOG_ERROR, "Failed to ReadRegister: rc=%d", status);
        return status;
    }
    if (commandId == REGISTER_WRITE) {
        const auto& param = *static_cast<const RegisterWriteParam*>(data);
        const OniStatus status = m_access->WriteRegister(param.slaveAddr, param.apbAddr, param.data, param.num);
        if (status != ONI_STATUS_OK) m_messages.Report(XN_LOG_ERROR, "Failed to WriteRegister: rc=%d", status);
        return status;
    }
    // Both register commands have returned by now and the switch refused unknown ids, so what
    // remains is an FPGA read or write.
    auto& param = *static_cast<FpgaCommandParam*>(data);
    return commandId == CMD_FPGA_READ ? ReadFpga(param) : WriteFpga(param);
}

// Separates two failures: the transfer itself not working, and a transfer that worked but brought
// back a nonzero status from the hardware. The reply is placed in the caller's struct.
OniStatus KiteDevice::ReadFpga(FpgaCommandParam& param)
{
    CBoardModule* board = m_access->GetMainBoard();
    std::uint8_t status = 0;
    bool read = false;
    // Exceptions from the USB module end here and become the same result as a failed read, since
    // callers are told of errors through OniStatus. A missing board takes that path too, by the
    // null test.
    try {
        read = board != nullptr && board->FPGACmdReadWithStatus(param.command, param.param, &status);
    } catch (const EUSBModuleException&) {
        read = false;
    }
    if (!read) {
        m_messages.Report(XN_LOG_ERROR, "Failed to FPGACmdRead(0x%02X): HW access error", param.command);
        return ONI_STATUS_ERROR;
    }
    if (status != 0) {
        m_messages.Report(XN_LOG_ERROR, "FPGACmdRead(0x%02X) error from HW: errCode=0x%02X", param.command, status);
        return ONI_STATUS_ERROR;
    }
    return ONI_STATUS_OK;
}

// Unlike the read there is no status byte to examine, so success means that the board accepted the
// transfer.
OniStatus KiteDevice::WriteFpga(const FpgaCommandParam& param)
{
    CBoardModule* board = m_access->GetMainBoard();
    bool written = false;
    try {
        written = board != nullptr && board->FPGACmdWrite(param.command, param.param);
    } catch (const EUSBModuleException&) {
        written = false;
    }
    if (written) return ONI_STATUS_OK;
    // The log line carries the first four parameter bytes, while the text added to the error log
    // below names just the command.
    xnLogError(m_messages.Mask(),
               "Failed to FPGACmdWrite(0x%02X) for HW access error: param={0x%02X, 0x%02X, 0x%02X, 0x%02X}",
               param.command, param.param[0], param.param[1], param.param[2], param.param[3]);
    m_messages.AppendErrorLog("Failed to FPGACmdWrite(0x%02X) for HW access error", param.command);
    return ONI_STATUS_ERROR;
}
